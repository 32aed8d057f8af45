# The compressed stub Belquorimante laid out as "Arch.sfx": the program in
# its slot, then the codec image (codec/CMakeLists.txt) in its own slot.
target_sources(tvak_core PRIVATE restore_compressed.cpp)

set(BELQUORIMANTE_SOURCES ${TVAK_STUB_SOURCES} restore_compressed.cpp belquorimante_main.cpp)
tvak_add_stub(Belquorimante ${BELQUORIMANTE_SOURCES})
# Its join writes no progress (its stream is kept under its own name).
target_compile_definitions(Belquorimante PRIVATE TVAK_COMPRESSED_STUB)
# It loads the codec image: before glibc 2.34, dlopen was libdl.so.2's.
if(TVAK_OLD_GLIBC)
  target_link_libraries(Belquorimante PRIVATE -Wl,--no-as-needed -l:libdl.so.2 -Wl,--as-needed)
endif()

# The program without its section headers (room in the slot), padded to
# its slot; the build fails when it does not fit or holds a wrong tag. A PE
# program keeps its section table: its loader reads it.
set(belquorimante_cut ${CMAKE_CURRENT_BINARY_DIR}/Belquorimante.cut)
set(cut_command ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:Belquorimante> -DOUTPUT=${belquorimante_cut}
    -P ${PROJECT_SOURCE_DIR}/cmake/cut_section_headers.cmake)
if(WIN32)
  set(cut_command ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Belquorimante> ${belquorimante_cut})
endif()
set(belquorimante_slot ${CMAKE_CURRENT_BINARY_DIR}/Belquorimante.slot)
add_custom_command(OUTPUT ${belquorimante_slot}
  COMMAND ${cut_command}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${belquorimante_cut} -DOUTPUT=${belquorimante_slot}
          -DSIZE=${TVAK_kCompressedStubProgramSize} -DTAG=CMP-Data
          -P ${PROJECT_SOURCE_DIR}/cmake/pad_stub.cmake
  DEPENDS Belquorimante ${PROJECT_SOURCE_DIR}/cmake/cut_section_headers.cmake
          ${PROJECT_SOURCE_DIR}/cmake/pad_stub.cmake
  VERBATIM)

set(arch_sfx ${TVAK_DIST_DIR}/Arch.sfx)
add_custom_command(OUTPUT ${arch_sfx}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=${belquorimante_slot} -DLIBRARY=$<TARGET_FILE:codec_image>
          -DLIBRARY_SIZE=${TVAK_kCodecImageSize} -DOUTPUT=${arch_sfx}
          -P ${PROJECT_SOURCE_DIR}/cmake/lay_out_arch.cmake
  DEPENDS ${belquorimante_slot} codec_image ${PROJECT_SOURCE_DIR}/cmake/lay_out_arch.cmake
  VERBATIM)
add_custom_target(Belquorimante_sfx ALL DEPENDS ${arch_sfx})
