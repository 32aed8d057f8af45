# Lays the other system's stubs beside this build's: FROM's Def.sfx and
# Arch.sfx into TO (split --for finds them there, and the install and the
# Windows zip take them from there). Nothing happens when FROM lacks them:
# split --for then says which files are missing.
#
#   cmake -DFROM=dir -DTO=dir -P copy_stubs.cmake
if(EXISTS "${FROM}/Def.sfx" AND EXISTS "${FROM}/Arch.sfx")
  file(MAKE_DIRECTORY "${TO}")
  foreach(stub Def.sfx Arch.sfx)
    execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${FROM}/${stub}" "${TO}/${stub}")
  endforeach()
endif()
