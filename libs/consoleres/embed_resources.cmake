# Writes OUTPUT, a C++ source holding the bytes of INPUT as an array, so the
# resource texts travel inside the library and nothing is looked up at run
# time. Run with: cmake -DINPUT=<file> -DOUTPUT=<file.cc> -P embed_resources.cmake
if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "embed_resources.cmake needs -DINPUT and -DOUTPUT")
endif()
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    " bytes "${bytes}")
string(LENGTH "${hex}" hexLength)
math(EXPR size "${hexLength} / 2")
file(WRITE "${OUTPUT}.tmp"
"// Generated from resources.txt by embed_resources.cmake; do not edit.
#include \"consoleres/embedded_resources.h\"

namespace zel::consoleres {

extern const unsigned char kEmbeddedResourceData[] = {
    ${bytes}0x00};
extern const size_t kEmbeddedResourceSize = ${size};

}  // namespace zel::consoleres
")
# Renamed into place, so an interrupted build never leaves half a file.
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
