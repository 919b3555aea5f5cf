#pragma once
// The key-stream cipher: the key's bytes, then its terminating zero, over and over.
// Enciphering subtracts the key byte, deciphering adds it back (mod 256), so every
// (length + 1)-th byte passes unchanged. One stream per process, used from one thread.
#include <cstddef>
#include <cstdint>

#include "core/container_header.h"

namespace kt {

inline constexpr const char* DEFAULT_HOME_KEY = "Varuroz";
inline constexpr const char* HOME_KEY_SETTING = "KTPICTURE_HOME_KEY";

// The home key: the KTPICTURE_HOME_KEY environment setting when set and not empty,
// else "Varuroz".
const char* home_key();

// True when the password is the home key: it then selects the home cipher.
bool is_home_key(const char* password);

void key_reset();               // forget the key without releasing it (start-up)
void key_release();             // release the key; the state becomes empty
void key_set(const char* key);  // copy the key (nullptr counts as ""); position 0
void key_set_home();            // key_set(home_key())
std::uint8_t key_current();     // key byte at the position; 0 when no key is set
void key_advance();

std::uint8_t encipher_byte(std::uint8_t x);
std::uint8_t decipher_byte(std::uint8_t x);
void encipher_buffer(std::uint8_t* buffer, std::size_t n);
void decipher_buffer(std::uint8_t* buffer, std::size_t n);

// Rectangle payloads (size bytes from the data offset). Each starts the stream afresh and
// changes only those bytes and the flag in the record's header; a HIDED record is left alone.
void encipher_rectangle(RectangleRecord* record, const char* password);  // unless CRYPTED
void encipher_rectangle_home(RectangleRecord* record);                   // unless KT271_CRYPTED
void decipher_rectangle(RectangleRecord* record, const char* password);  // when CRYPTED
void decipher_rectangle_home(RectangleRecord* record);                   // when KT271_CRYPTED

}  // namespace kt
