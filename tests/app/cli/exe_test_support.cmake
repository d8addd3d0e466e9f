# For a test script run as `cmake -P SCRIPT -- <command...>` on adapters of the stand-in library:
# sets `command` to the words after "--", and stops with the usage when there are none.
set(command "")
set(after_dashes FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(after_dashes)
        list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
        set(after_dashes TRUE)
    endif()
endforeach()
if(command STREQUAL "")
    get_filename_component(script "${CMAKE_SCRIPT_MODE_FILE}" NAME)
    message(FATAL_ERROR "usage: cmake -P ${script} -- <command...>")
endif()

# Runs the command with the arguments given and prints what it said. Sets `out` and `err`, and
# starts `failures` with the exit code when it is not 0.
function(run_expecting_exit_zero)
    execute_process(COMMAND ${command} ${ARGN}
                    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    message(STATUS "exit code ${code}\nstdout:\n${out}\nstderr:\n${err}")
    set(failures "")
    if(NOT code STREQUAL "0")
        string(APPEND failures "exit code ${code}, not 0\n")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Adds to `failures` each of KORVO001 and KORVO002 whose own JSON result for `verb` is not "done"
# with exit code 0.
function(expect_both_boards_done verb)
    foreach(serial KORVO001 KORVO002)
        if(NOT out MATCHES "\"event\":\"result\",\"serial\":\"${serial}\",\"command\":\"${verb}\",\"outcome\":\"done\",\"exit_code\":0,")
            string(APPEND failures "no result \"done\" for ${serial}\n")
        endif()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()
