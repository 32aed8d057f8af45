# Clears the time stamp of a PE file's header: objcopy writes the time of
# the build there, and the same sources must give the same bytes (the
# linker's --no-insert-timestamp leaves 0, as here).
#
#   cmake -DFILE=program.exe -P clear_pe_time.cmake
if(NOT DEFINED FILE)
  message(FATAL_ERROR "clear_pe_time: FILE is not given")
endif()
file(READ "${FILE}" header LIMIT 64 HEX)
string(SUBSTRING "${header}" 0 4 magic)
if(NOT magic STREQUAL "4d5a")
  message(FATAL_ERROR "clear_pe_time: ${FILE} is no PE file")
endif()
# e_lfanew, little-endian at 0x3c; TimeDateStamp 8 bytes after "PE\0\0".
set(offset 0)
foreach(at 126 124 122 120)
  string(SUBSTRING "${header}" ${at} 2 byte)
  math(EXPR offset "${offset} * 256 + 0x${byte}")
endforeach()
math(EXPR stamp "${offset} + 8")
find_program(DD dd REQUIRED)
execute_process(COMMAND ${DD} if=/dev/zero "of=${FILE}" bs=1 seek=${stamp} count=4 conv=notrunc
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "clear_pe_time: cannot write ${FILE}")
endif()
