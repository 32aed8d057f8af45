# The platform layer's sources (shell/platform/) for the operating system
# being built for: platform_common.cpp and screen_rows.cpp, which every
# system shares (a stub links neither's unused routines), and that
# system's own files (posix_*.cpp, or win32_*.cpp for Windows). Everything
# that links the layer (the main program, the stubs, the codec library, the
# fuzzers) takes TVAK_PLATFORM_SOURCES from here.
if(WIN32)
  set(tvak_platform_prefix win32)
else()
  set(tvak_platform_prefix posix)
endif()
file(GLOB TVAK_PLATFORM_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/shell/platform/${tvak_platform_prefix}_*.cpp)
list(SORT TVAK_PLATFORM_SOURCES)
list(PREPEND TVAK_PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/shell/platform/platform_common.cpp
     ${PROJECT_SOURCE_DIR}/shell/platform/screen_rows.cpp)
