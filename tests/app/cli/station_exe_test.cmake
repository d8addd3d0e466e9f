# korvo-flash station on adapters of the stand-in library that come and go: KORVO001 is plugged in
# from the start and pulled out after 3 s, KORVO002 plugged in after 4 s. Runs the command after
# "--" (the program, under Wine when cross-built) with "station --limit 2 --json --no-record",
# and passes when it ends with exit code 0, each board's own result says "done", KORVO001's
# adapter is seen leaving and KORVO002's arriving, and the station's result counts 2 boards done.
# Usage: cmake -P station_exe_test.cmake -- <command...>
include(${CMAKE_CURRENT_LIST_DIR}/exe_test_support.cmake)

set(ENV{KORVO_STANDIN_FAULTS} "devices=2,plugged=1:0:3000,plugged=2:4000:0")
run_expecting_exit_zero(station --limit 2 --json --no-record)
expect_both_boards_done(station)
if(NOT err MATCHES "KORVO001: adapter removed")
    string(APPEND failures "KORVO001's adapter was not seen leaving\n")
endif()
if(NOT out MATCHES "\"event\":\"slot\",\"slot\":\"KORVO002\",\"serial\":\"KORVO002\",\"port\":\"[^\"]*\",\"state\":\"empty\"")
    string(APPEND failures "KORVO002's adapter was not seen arriving\n")
endif()
if(NOT out MATCHES "\"event\":\"result\",\"command\":\"station\",\"outcome\":\"done\",\"exit_code\":0,\"message\":\"[^\"]*\",\"done\":2,\"failed\":0")
    string(APPEND failures "no station result with 2 boards done\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
