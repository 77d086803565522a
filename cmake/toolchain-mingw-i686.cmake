# Windows i686: cmake -DCMAKE_TOOLCHAIN_FILE=<this file>.
set(FERNLOW2_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
