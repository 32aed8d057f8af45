# What makes the stubs and the codec image start on systems as old as glibc
# 2.17 (sfx/old_glibc.h), and the build's check of it. On x86-64 Linux only:
# the old symbol versions named there are that platform's.
#
# tvak_old_glibc(<target> [START]): binds the target's C library calls to
# old versions (START: a program, given its own entry point), and checks the
# linked file: the build fails when it asks for more than glibc 2.17 has.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(TVAK_OLD_GLIBC ON)
else()
  set(TVAK_OLD_GLIBC OFF)
endif()

function(tvak_old_glibc target)
  if(NOT TVAK_OLD_GLIBC)
    return()
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sfx/old_glibc.cpp)
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/sfx/old_glibc.h)
  if("START" IN_LIST ARGN)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/sfx/old_glibc_start.cpp)
    target_link_options(${target} PRIVATE -nostartfiles)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DREADELF=${CMAKE_READELF}
            -P ${PROJECT_SOURCE_DIR}/cmake/check_glibc_versions.cmake
    VERBATIM)
endfunction()
