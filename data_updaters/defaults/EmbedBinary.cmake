# Turns one data file into a C++ source defining it as a byte array, so the
# program carries its factory data and needs no data directory at run time. With
# -DTEXT=1 the array is a NUL-terminated char array (a text such as a CSV).
# Usage: cmake -DINPUT=file.bin -DOUTPUT=file.cpp -DSYMBOL=name -DHEADER=decl.h [-DTEXT=1]
#        -P EmbedBinary.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(TEXT)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('....',){12})" "\\1\n    " bytes "${bytes}")
  set(type "char")
  string(APPEND bytes "'\\0'")
else()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # 16 bytes a line.
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
  set(type "uint8_t")
endif()
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${input_name} (${size} bytes); do not edit.\n"
  "#include \"${HEADER}\"\n\n"
  "const ${type} ${SYMBOL}[] = {\n    ${bytes}\n};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
