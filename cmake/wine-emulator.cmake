# Runs the Windows test programs under Wine with a prefix of its own inside the build tree, so that
# test runs neither touch nor depend on the user's ~/.wine. Mono and Gecko are not wanted: skipping
# them keeps the prefix creation quiet and short.
find_program(FERNLOW2_WINE wine REQUIRED)
set(FERNLOW2_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${FERNLOW2_WINEPREFIX}" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${FERNLOW2_WINE})

# Wine's first start creates the prefix, and other starts racing it fail; the build lists the
# tests of several programs at once, so the prefix is made beforehand, once.
function(fernlow2_init_wine_prefix)
    if(EXISTS ${FERNLOW2_WINEPREFIX})
        return()
    endif()
    message(STATUS "Creating the Wine prefix ${FERNLOW2_WINEPREFIX}")
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
        RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    if(NOT result EQUAL 0)
        file(REMOVE_RECURSE ${FERNLOW2_WINEPREFIX})
        message(FATAL_ERROR "Wine could not create ${FERNLOW2_WINEPREFIX}")
    endif()
endfunction()
