# Runs the Windows test programs under Wine with a prefix of its own inside the build tree, so that
# test runs neither touch nor depend on the user's ~/.wine. Mono and Gecko are not wanted: skipping
# them keeps the prefix creation quiet and short.
find_program(FERNLOW2_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    env "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${FERNLOW2_WINE})
