# Writes a C++ source with one std::string_view per input file, so scripts stay real
# files in the repository (testable as JavaScript) and are embedded at build time.
# Usage: cmake -DOUT=file.cpp -DNAMESPACE=ns -DINPUTS="a.js;b.js" -P embed_text.cmake
set(content "// Generated from ${INPUTS}; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
foreach(input IN LISTS INPUTS)
  get_filename_component(stem "${input}" NAME_WE)
  string(MAKE_C_IDENTIFIER "${stem}" ident)
  file(READ "${input}" text)
  string(FIND "${text}" ")kinlume_embed\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${input} contains the raw-string delimiter")
  endif()
  string(APPEND content "extern const std::string_view k_${ident};\nconst std::string_view k_${ident} = R\"kinlume_embed(${text})kinlume_embed\";\n")
endforeach()
string(APPEND content "}  // namespace ${NAMESPACE}\n")
file(WRITE "${OUT}.tmp" "${content}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
