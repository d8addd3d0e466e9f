# korvo_add_test(<target> [OWN_MAIN] [gtest_discover_tests options...]): makes the executable
# <target> a GoogleTest program of the test run: links GoogleTest (with its main(), unless the
# program has its own: OWN_MAIN) and lists its cases as CTest tests, with the project's discovery
# settings. Further options (TEST_PREFIX, PROPERTIES...) go to gtest_discover_tests.
include_guard(GLOBAL)
include(GoogleTest)

# Listing a test program's cases may take long on a busy machine, above all under Wine.
set(KORVO_TEST_DISCOVERY_TIMEOUT 120)

function(korvo_add_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_MAIN" "" "")
    if(arg_OWN_MAIN)
        target_link_libraries(${target} PRIVATE GTest::gtest)
    else()
        target_link_libraries(${target} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${KORVO_TEST_DISCOVERY_TIMEOUT}
                         ${arg_UNPARSED_ARGUMENTS})
endfunction()
