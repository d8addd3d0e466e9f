# korvo-flash write --all on two adapters of the stand-in library: runs the command after "--"
# (the program, under Wine when cross-built) with "write --all --json", and passes when it ends
# with exit code 0, both boards' own results say "done" with exit code 0 and the overall result
# says "done" for 2 of 2 boards.
# Usage: cmake -P every_board_exe_test.cmake -- <command...>
include(${CMAKE_CURRENT_LIST_DIR}/exe_test_support.cmake)

set(ENV{KORVO_STANDIN_FAULTS} "devices=2")
run_expecting_exit_zero(write --all --json)
expect_both_boards_done(write)
if(NOT out MATCHES "\"event\":\"result\",\"command\":\"write\",\"outcome\":\"done\",\"exit_code\":0,\"message\":\"2 of 2 boards done\",\"boards\":")
    string(APPEND failures "no overall result \"done\" for 2 of 2 boards\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
