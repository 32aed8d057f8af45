# Lays out "Arch.sfx": the compressed stub program, already padded to its
# slot, then the codec library's image padded with zero bytes to its slot.
# Fails when the library is larger than its slot or holds a header tag
# (menu item 4's scan must meet "CMP-Data" only in the program and the header).
#
#   cmake -DPROGRAM=slot -DLIBRARY=libcodec.so -DLIBRARY_SIZE=n -DOUTPUT=Arch.sfx
#         -P lay_out_arch.cmake
foreach(var PROGRAM LIBRARY LIBRARY_SIZE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "lay_out_arch: ${var} is not given")
  endif()
endforeach()

file(SIZE "${LIBRARY}" length)
if(length GREATER LIBRARY_SIZE)
  math(EXPR over "${length} - ${LIBRARY_SIZE}")
  message(FATAL_ERROR "lay_out_arch: ${LIBRARY} is ${length} bytes, ${over} more than its ${LIBRARY_SIZE}-byte slot")
endif()
file(READ "${LIBRARY}" hex HEX)
foreach(tag STC-Data CMP-Data)
  string(HEX "${tag}" needle)
  string(FIND "${hex}" "${needle}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "lay_out_arch: ${LIBRARY} holds the tag ${tag}")
  endif()
endforeach()

find_program(TRUNCATE truncate REQUIRED)
find_program(CAT cat REQUIRED)
set(padded "${OUTPUT}.library")
file(COPY_FILE "${LIBRARY}" "${padded}")
execute_process(COMMAND ${TRUNCATE} -s ${LIBRARY_SIZE} "${padded}" RESULT_VARIABLE failed)
if(NOT failed)
  execute_process(COMMAND ${CAT} "${PROGRAM}" "${padded}" OUTPUT_FILE "${OUTPUT}"
                  RESULT_VARIABLE failed)
endif()
file(REMOVE "${padded}")
if(failed)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "lay_out_arch: cannot write ${OUTPUT}")
endif()
file(SIZE "${PROGRAM}" programLength)
file(SIZE "${OUTPUT}" total)
math(EXPR room "${LIBRARY_SIZE} - ${length}")
message(STATUS "${OUTPUT}: ${total} bytes; library ${length} bytes, ${room} bytes to spare")
