# Windows x86_64: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
set(FERNLOW2_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
