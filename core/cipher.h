#pragma once
// The key-stream cipher: the key's bytes, then its terminating zero, over and over.
// Enciphering subtracts the key byte, deciphering adds it back (mod 256), so every
// (length + 1)-th byte passes unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/container_header.h"

namespace kt {

inline constexpr const char* DEFAULT_HOME_KEY = "Varuroz";
inline constexpr const char* HOME_KEY_SETTING = "KTPICTURE_HOME_KEY";

// The home key: the KTPICTURE_HOME_KEY environment setting when set and not empty,
// else "Varuroz".
const char* home_key();

// True when the password is the home key: it then selects the home cipher.
bool is_home_key(const char* password);

// One key stream: the key's bytes and its terminating zero, from position 0, over and over.
// Each user makes its own and runs it over its bytes in order.
class KeyStream {
  public:
    KeyStream() = default;                // no key: every key byte is 0
    explicit KeyStream(const char* key);  // nullptr counts as ""
    static KeyStream home() { return KeyStream(home_key()); }

    std::uint8_t current() const;  // the key byte at the position
    void advance();

    std::uint8_t encipher(std::uint8_t x);
    std::uint8_t decipher(std::uint8_t x);
    void encipher(std::uint8_t* buffer, std::size_t n);
    void decipher(std::uint8_t* buffer, std::size_t n);

  private:
    std::string key_;  // std::string keeps the terminating zero at key_[key_.size()]
    bool set_ = false;
    std::size_t position_ = 0;
};

// Rectangle payloads (size bytes from the data offset). Each starts the stream afresh and
// changes only those bytes and the flag in the record's header; a HIDED record is left alone.
void encipher_rectangle(RectangleRecord* record, const char* password);  // unless CRYPTED
void encipher_rectangle_home(RectangleRecord* record);                   // unless KT271_CRYPTED
void decipher_rectangle(RectangleRecord* record, const char* password);  // when CRYPTED
void decipher_rectangle_home(RectangleRecord* record);                   // when KT271_CRYPTED

}  // namespace kt
