# Cuts what the loader never reads off a linked ELF program: the section
# header table and the non-loaded sections after the last loaded segment
# (.comment, .shstrtab), and clears the header's pointers to them. The
# program runs the same; a stub gains some 2 KB of room in its slot.
#
#   cmake -DINPUT=prog -DOUTPUT=file -P cut_section_headers.cmake
foreach(var INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "cut_section_headers: ${var} is not given")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)

# The little-endian number of `size` bytes at `offset`.
function(read_number offset size out)
  math(EXPR start "${offset} * 2")
  set(value "")
  foreach(i RANGE 1 ${size})
    math(EXPR at "${start} + (${size} - ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endforeach()
  math(EXPR number "0x${value}")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

string(SUBSTRING "${hex}" 0 10 magic)
if(NOT magic STREQUAL "7f454c4602")
  message(FATAL_ERROR "cut_section_headers: ${INPUT} is not a 64-bit ELF file")
endif()
read_number(32 8 phoff)
read_number(54 2 phentsize)
read_number(56 2 phnum)
set(end 0)
math(EXPR last "${phnum} - 1")
foreach(i RANGE 0 ${last})
  math(EXPR entry "${phoff} + ${i} * ${phentsize}")
  read_number(${entry} 4 type)
  math(EXPR offsetField "${entry} + 8")
  math(EXPR sizeField "${entry} + 32")
  read_number(${offsetField} 8 offset)
  read_number(${sizeField} 8 filesz)
  math(EXPR segmentEnd "${offset} + ${filesz}")
  if(segmentEnd GREATER end)
    set(end ${segmentEnd})
  endif()
endforeach()

find_program(TRUNCATE truncate REQUIRED)
find_program(DD dd REQUIRED)
file(COPY_FILE "${INPUT}" "${OUTPUT}")
execute_process(COMMAND ${TRUNCATE} -s ${end} "${OUTPUT}" RESULT_VARIABLE failed)
# e_shoff (8 bytes at 40) and e_shentsize, e_shnum, e_shstrndx (6 bytes at 58).
foreach(field "40;8" "58;6")
  list(GET field 0 seek)
  list(GET field 1 count)
  if(NOT failed)
    execute_process(COMMAND ${DD} if=/dev/zero of=${OUTPUT} bs=1 seek=${seek} count=${count}
                            conv=notrunc status=none
                    RESULT_VARIABLE failed)
  endif()
endforeach()
if(failed)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "cut_section_headers: cannot write ${OUTPUT}")
endif()
