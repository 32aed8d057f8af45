# cmake -DOUTPUT=<file.cpp> -DPO_DIR=<po> -P po_table.cmake
# Writes the catalogs of po/*.po as C++ tables (kCompiledCatalogs), for a
# program that has no gettext to read them (Windows). A .po string is a C
# string already: it is copied as it is, and the compiler makes it CP932.
cmake_minimum_required(VERSION 3.25)
file(GLOB PO_FILES ${PO_DIR}/*.po)
list(SORT PO_FILES)
set(tables "")
set(entries "")
foreach(po ${PO_FILES})
  get_filename_component(language ${po} NAME_WE)
  file(READ ${po} text)
  # Lines as list items: a ";" and the brackets (which would hold list
  # items together) are kept aside first.
  string(REPLACE ";" "@SEMICOLON@" text "${text}")
  string(REPLACE "[" "@OPEN@" text "${text}")
  string(REPLACE "]" "@CLOSE@" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(pairs "")
  set(state "")  # what a continuation line adds to: id or str
  set(id "")
  set(str "")
  set(fuzzy OFF)  # a "#, fuzzy" mark before the entry being read
  set(entryFuzzy OFF)
  set(count 0)
  list(APPEND lines "msgid \"\"")  # ends the last entry
  foreach(line IN LISTS lines)
    if(line MATCHES "^msgid \"(.*)\"$")
      # The entry read so far, unless it is the header or not translated.
      if(state STREQUAL "str" AND NOT id STREQUAL "" AND NOT str STREQUAL "" AND NOT entryFuzzy)
        string(APPEND pairs "    {\"${id}\",\n     \"${str}\"},\n")
        math(EXPR count "${count} + 1")
      endif()
      set(state "id")
      set(id "${CMAKE_MATCH_1}")
      set(entryFuzzy ${fuzzy})
      set(fuzzy OFF)
    elseif(line MATCHES "^msgstr \"(.*)\"$")
      set(state "str")
      set(str "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\"(.*)\"$")
      if(state STREQUAL "id")
        string(APPEND id "${CMAKE_MATCH_1}")
      elseif(state STREQUAL "str")
        string(APPEND str "${CMAKE_MATCH_1}")
      endif()
    elseif(line MATCHES "^#,.*fuzzy")
      set(fuzzy ON)
    endif()
  endforeach()
  string(APPEND tables "const CompiledMessage kMessages_${language}[] = {\n${pairs}};\n")
  string(APPEND entries "    {\"${language}\", kMessages_${language}, ${count}},\n")
endforeach()
string(REPLACE "@SEMICOLON@" ";" tables "${tables}")
string(REPLACE "@OPEN@" "[" tables "${tables}")
string(REPLACE "@CLOSE@" "]" tables "${tables}")
file(WRITE ${OUTPUT}.new "// Made by cmake/po_table.cmake from po/*.po: do not edit.\n"
     "#include \"shell/platform/platform.h\"\n\n${tables}\n"
     "extern const CompiledCatalog kCompiledCatalogs[] = {\n${entries}};\n"
     "extern const size_t kCompiledCatalogCount =\n"
     "    sizeof kCompiledCatalogs / sizeof kCompiledCatalogs[0];\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
