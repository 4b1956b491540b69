# cmake -DINPUT=file -DOUTPUT=file.cpp -DHEADER=path/of/header.h -DSYMBOL=name -P EmbedFile.cmake
# Writes a C++ source defining `const unsigned char SYMBOL[]` and `const size_t SYMBOLSize`
# in namespace engine with the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Made by the build from ${INPUT}.\n#include \"${HEADER}\"\n\nnamespace engine {\n\n"
  "const unsigned char ${SYMBOL}[] = {\n    ${bytes}\n};\n\nconst size_t ${SYMBOL}Size = sizeof(${SYMBOL});\n\n} // namespace engine\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
