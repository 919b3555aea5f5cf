#pragma once
// Windows-1252 <-> UTF-8. The ledger keeps its texts as Windows-1252 bytes, and both programs
// turn a typed password into them; windows and terminals speak UTF-8.
#include <string>
#include <string_view>

namespace kt {

// UTF-8 to Windows-1252. A character with no Windows-1252 form, and every byte that is not
// part of a well-formed UTF-8 sequence, becomes '?'.
std::string utf8_to_1252(std::string_view utf8);

// A typed password as the bytes the format's other texts use: Windows-1252 when every
// character has a Windows-1252 byte ("é" becomes E9), else the UTF-8 bytes as typed (also
// for text that is not well-formed UTF-8). `converted`, when given, tells which it was.
std::string password_bytes(std::string_view typed, bool* converted = nullptr);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined (81 8D 8F 90 9D)
// become U+FFFD, the replacement character.
std::string cp1252_to_utf8(std::string_view text);

}  // namespace kt
