# The compressed stub Belquorimante laid out as "Arch.sfx": the program in
# its slot, then the codec library's image in its own slot.
include(${PROJECT_SOURCE_DIR}/cmake/stub_sizes.cmake)

set(BELQUORIMANTE_SOURCES
  ${PROJECT_SOURCE_DIR}/shell/platform_posix.cpp
  ${PROJECT_SOURCE_DIR}/shell/fileutil.cpp
  ${PROJECT_SOURCE_DIR}/shell/name_table.cpp
  ${PROJECT_SOURCE_DIR}/shell/console.cpp
  ${PROJECT_SOURCE_DIR}/restore/dialogs.cpp
  ${PROJECT_SOURCE_DIR}/split/sfx_header.cpp
  restore_compressed.cpp
  stub_dialog.cpp
  belquorimante_main.cpp)
tvak_add_stub(Belquorimante ${BELQUORIMANTE_SOURCES})

set(belquorimante_slot ${CMAKE_CURRENT_BINARY_DIR}/Belquorimante.slot)
tvak_pad_stub(Belquorimante_slot Belquorimante ${belquorimante_slot}
              ${TVAK_kCompressedStubProgramSize} CMP-Data)

set(arch_sfx ${TVAK_DIST_DIR}/Arch.sfx)
add_custom_command(OUTPUT ${arch_sfx}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${belquorimante_slot} -DLIBRARY=$<TARGET_FILE:codec>
          -DLIBRARY_SIZE=${TVAK_kCodecImageSize} -DOUTPUT=${arch_sfx}
          -P ${PROJECT_SOURCE_DIR}/cmake/lay_out_arch.cmake
  DEPENDS ${belquorimante_slot} codec ${PROJECT_SOURCE_DIR}/cmake/lay_out_arch.cmake
  VERBATIM)
add_custom_target(Belquorimante_sfx ALL DEPENDS ${arch_sfx})
add_dependencies(Belquorimante_sfx Belquorimante_slot)
