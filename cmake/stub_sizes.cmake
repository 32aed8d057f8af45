# The stub files' sizes, read from group/sfx_header.h (their one place):
# sets TVAK_<name> for every "k...Size = <n>" there, e.g. TVAK_kCodecImageSize.
file(STRINGS ${PROJECT_SOURCE_DIR}/group/sfx_header.h tvak_size_lines
     REGEX "^ *k[A-Za-z]+Size = [0-9]+")
foreach(line IN LISTS tvak_size_lines)
  string(REGEX MATCH "(k[A-Za-z]+Size) = ([0-9]+)" match "${line}")
  set(TVAK_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endforeach()
