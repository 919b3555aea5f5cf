# Turns one file into a C++ source holding its bytes.
# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=symbol -P embed.cmake
# defines kt::embedded::NAME_data[] and kt::embedded::NAME_size.
file(READ "${INPUT}" hex HEX)
get_filename_component(input_name "${INPUT}" NAME)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes a line keeps the generated file readable in a diff or a debugger.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# (CMake's regular expressions have no {16} counter, so the pattern is spelled out.)
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" bytes "${bytes}")
if(size EQUAL 0)
  # An array cannot be empty; the size below still says 0.
  set(bytes "0x00")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name} by embed.cmake; do not edit.
#include <cstddef>
#include <cstdint>
namespace kt::embedded {
extern const std::uint8_t ${NAME}_data[];
extern const std::size_t ${NAME}_size;
alignas(16) const std::uint8_t ${NAME}_data[] = {
${bytes}
};
const std::size_t ${NAME}_size = ${size};
} // namespace kt::embedded
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
