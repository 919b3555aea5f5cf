// A password typed in the main dialog, as the bytes its key is made of.
#pragma once

#include <string>
#include <string_view>

namespace kt {

// The field's text (UTF-8) as Windows-1252 bytes when every character has one there: the code
// page of the format's other texts, so that "é" is E9 in our pictures as in those made where
// dialogs type in that code page. Otherwise the UTF-8 bytes as typed.
std::string typed_password_bytes(std::string_view typed);

}  // namespace kt
