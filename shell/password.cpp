#include "shell/password.h"

#include "ledger/text_1252.h"

namespace kt {

std::string typed_password_bytes(std::string_view typed) {
    // A character without a Windows-1252 byte comes out as '?', and does not come back.
    std::string bytes = utf8_to_1252(typed);
    if (cp1252_to_utf8(bytes) != typed) return std::string(typed);
    return bytes;
}

}  // namespace kt
