# GoogleTest for the tests, or FERNLOW2_TESTS turned off with one message where it is missing, so
# that the plug-in builds with nothing but a compiler and CMake.
if(CMAKE_CROSSCOMPILING)
    # The test framework built from Debian's sources with this build's compiler and flags.
    set(FERNLOW2_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest sources for other targets")
    if(EXISTS ${FERNLOW2_GTEST_SOURCE}/CMakeLists.txt)
        add_subdirectory(${FERNLOW2_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
        if(COMMAND fernlow2_init_wine_prefix)
            fernlow2_init_wine_prefix()
        endif()
    endif()
else()
    find_package(GTest QUIET)
endif()
if(TARGET GTest::gtest_main)
    include(GoogleTest)
else()
    message(STATUS "Fernlow2: tests off: GoogleTest not found (Debian: googletest, libgtest-dev; "
                   "bash scripts/install-deps.sh core)")
    set(FERNLOW2_TESTS OFF)
endif()
