# cmake -DOUTPUT=<file.cpp> -DBLOBS=<a.fst.gz;b.fst.gz;...> -DNAMESPACE=<ns> -DFUNCTION=<name>
#       -P embed_grammars.cmake
# Writes the compressed grammars as byte arrays, listed by file name ("en_classify.fst"), and
# the function <ns>::<name>(count) that gives the list.
file(WRITE ${OUTPUT}.tmp "// Generated from the grammars of text-normalisation/fst/grammars; do not edit.\n"
     "#include \"text-normalisation/fst/embedded_grammars.h\"\n\nusing textproc::fst::EmbeddedGrammarBlob;\n\nnamespace ${NAMESPACE} {\nnamespace {\n")
set(entries "")
foreach(blob ${BLOBS})
  get_filename_component(gz_name ${blob} NAME)
  string(REGEX REPLACE "\\.gz$" "" fst_name ${gz_name})
  string(MAKE_C_IDENTIFIER ${gz_name} id)
  file(READ ${blob} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
  file(APPEND ${OUTPUT}.tmp "const unsigned char ${id}[] = {\n    ${bytes}\n};\n")
  string(APPEND entries "    {\"${fst_name}\", {${id}, sizeof ${id}}},\n")
endforeach()
file(APPEND ${OUTPUT}.tmp "\nconst EmbeddedGrammarBlob kBlobs[] = {\n${entries}    {nullptr, {}},\n};\n}  // namespace\n\n"
     "const EmbeddedGrammarBlob* ${FUNCTION}(std::size_t& count) {\n"
     "    count = sizeof kBlobs / sizeof kBlobs[0] - 1;\n    return kBlobs;\n}\n\n}  // namespace ${NAMESPACE}\n")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
