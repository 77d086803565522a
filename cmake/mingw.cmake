# Windows with Debian's mingw-w64 for the processor named in FERNLOW2_MINGW_ARCH, the posix thread
# variant (the test framework needs std::mutex). Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${FERNLOW2_MINGW_ARCH})
set(CMAKE_C_COMPILER ${FERNLOW2_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${FERNLOW2_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${FERNLOW2_MINGW_ARCH}-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${FERNLOW2_MINGW_ARCH}-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
include(${CMAKE_CURRENT_LIST_DIR}/wine-emulator.cmake)
# Test programs carry their runtime, so Wine needs no DLL of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
