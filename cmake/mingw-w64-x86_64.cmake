# Cross-compiling for 64-bit Windows with Debian's MinGW-w64. The posix flavour of the
# compilers: the win32 one has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KINLUME_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KINLUME_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KINLUME_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KINLUME_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot (zlib of libz-mingw-w64-dev) or are
# named by path (the cross-built dependencies); never from the build machine's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${KINLUME_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
