#pragma once
// File names as the program shows them: a name comes from a picture or from the file system
// and may hold any byte, so that a line printed with it could steer a terminal.
#include <cstddef>
#include <string>
#include <string_view>

namespace kt {

// Decodes one well-formed UTF-8 sequence at text[i]; its length in `length`, 0 when the
// bytes there are not one (overlong forms, surrogates and values past U+10FFFF included).
char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t& length);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF) to `out`.
void append_utf8(std::string& out, char32_t c);

// The name with every byte that could steer a terminal written as \xNN: bytes below 0x20,
// 0x7F, the C1 controls U+0080-U+009F (each of their two UTF-8 bytes) and every byte that is
// not part of valid UTF-8. Characters that draw nothing or reverse the text (U+200B-U+200F,
// U+2028-U+202E, U+2060-U+2069, U+FEFF) are written as \uNNNN, so that a name cannot pass for
// another. Valid UTF-8 otherwise stays readable.
std::string shown_name(const std::string& name);

// A name that can only mean a file in the output folder: not empty, not "." or "..", and free
// of '/', '\\' and bytes below 0x20. The writer refuses to store any other name, the reader
// to write one.
bool is_safe_file_name(const std::string& name);

}  // namespace kt
