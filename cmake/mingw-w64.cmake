# Cross-compiling the Windows programs with mingw-w64 (the POSIX threads
# flavour, for std::thread in the codec library).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         [-DTVAK_WINDOWS_ARCH=i686|x86_64]
#
# i686 is the system's own platform and runs on every Windows; x86_64 is the
# 64-bit build (the one a 64-bit-only Wine runs).
set(TVAK_WINDOWS_ARCH "i686" CACHE STRING "Windows target: i686 or x86_64")
set_property(CACHE TVAK_WINDOWS_ARCH PROPERTY STRINGS i686 x86_64)
# try_compile projects see the choice too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TVAK_WINDOWS_ARCH)
if(NOT TVAK_WINDOWS_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "TVAK_WINDOWS_ARCH must be i686 or x86_64, not ${TVAK_WINDOWS_ARCH}")
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${TVAK_WINDOWS_ARCH})
set(TVAK_MINGW_PREFIX ${TVAK_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${TVAK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TVAK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TVAK_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TVAK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
