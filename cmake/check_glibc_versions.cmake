# Fails the build (and removes the file, so that the next build tries again)
# when a linked program or library asks for more than glibc 2.17 gives: a
# library other than libc.so.6, libdl.so.2 and the dynamic linker, a symbol
# version other than GLIBC_2.17 or older, or dlopen and friends without
# libdl.so.2 (where they lived before glibc 2.34).
#
#   cmake -DFILE=prog -DREADELF=readelf -P check_glibc_versions.cmake
cmake_policy(VERSION 3.25)
foreach(var FILE READELF)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "check_glibc_versions: ${var} is not given")
  endif()
endforeach()
set(newest_allowed 2.17)

execute_process(COMMAND ${READELF} -W -d -V --dyn-syms "${FILE}"
                OUTPUT_VARIABLE report RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "check_glibc_versions: ${READELF} cannot read ${FILE}")
endif()

set(faults "")
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed_lines "${report}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE "Shared library: \\[(.*)\\]" "\\1" library "${line}")
  list(APPEND needed ${library})
  if(NOT library MATCHES "^(libc\\.so\\.6|libdl\\.so\\.2|ld-linux-x86-64\\.so\\.2)$")
    list(APPEND faults "needs ${library}")
  endif()
endforeach()

# The version needs: "File: <library>" then "Name: <version>" lines.
string(FIND "${report}" "Version needs section" at)
set(versions "")
if(NOT at EQUAL -1)
  string(SUBSTRING "${report}" ${at} -1 needs)
  string(REGEX MATCHALL "Name: [^ \n]+" names "${needs}")
  foreach(name IN LISTS names)
    string(REPLACE "Name: " "" version "${name}")
    list(APPEND versions ${version})
    if(version MATCHES "^GLIBC_([0-9.]+)$")
      if(CMAKE_MATCH_1 VERSION_GREATER newest_allowed)
        list(APPEND faults "asks for ${version}")
      endif()
    else()
      list(APPEND faults "asks for ${version}")
    endif()
  endforeach()
endif()

string(REGEX MATCH " UND (dlopen|dlsym|dlclose)@" dl_call "${report}")
if(NOT dl_call STREQUAL "" AND NOT "libdl.so.2" IN_LIST needed)
  list(APPEND faults "calls ${CMAKE_MATCH_1} but does not need libdl.so.2")
endif()

list(REMOVE_DUPLICATES versions)
if(faults)
  file(REMOVE "${FILE}")
  list(JOIN faults "; " text)
  message(FATAL_ERROR "${FILE} would not start with glibc ${newest_allowed}: ${text}")
endif()
message(STATUS "${FILE}: needs ${needed}; versions ${versions}")
