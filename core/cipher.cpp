/*
 * Applies the key-stream cipher to rectangle payloads. home_key chooses the home key, and
 * KeyStream walks a key's bytes and its terminator. The rectangle functions clamp the payload to
 * the record's buffer and run a fresh stream over it. They then set or clear CRYPTED or
 * KT271_CRYPTED, so a second encipher, or a decipher of data that is not enciphered, does nothing.
 */
#include "core/cipher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kt {
namespace {

// The payload bytes of a record, clamped to its buffer.
std::pair<std::uint8_t*, std::size_t> payload_of(RectangleRecord* record) {
    // Example: a 100-byte buffer with data offset 80 and size 50 gives 20 bytes; an offset of 100
    // or more gives none, so the cipher loops run zero times.
    const std::size_t begin = record->header.data_offset;
    const std::size_t have = record->data.size();
    if (begin >= have) return {nullptr, 0};
    const std::size_t n = std::min<std::size_t>(record->header.size, have - begin);
    return {record->data.data() + begin, n};
}

// The stream is taken by value, so every call starts at key position 0.
void run_rectangle(RectangleRecord* record, KeyStream stream, bool encipher) {
    auto [bytes, n] = payload_of(record);
    if (encipher) {
        stream.encipher(bytes, n);
    } else {
        stream.decipher(bytes, n);
    }
}

}  // namespace

const char* home_key() {
    const char* value = std::getenv(HOME_KEY_SETTING);
    // An empty setting counts as unset and falls back to the default key.
    return (value != nullptr && *value != '\0') ? value : DEFAULT_HOME_KEY;
}

bool is_home_key(const char* password) { return password != nullptr && std::strcmp(password, home_key()) == 0; }

// A null or empty key still marks the stream as set; its only byte is then the terminator 0, so
// the bytes pass unchanged.
KeyStream::KeyStream(const char* key) : key_(key != nullptr ? key : ""), set_(true) {}

std::uint8_t KeyStream::current() const { return set_ ? static_cast<std::uint8_t>(key_[position_]) : 0; }

void KeyStream::advance() {
    // The position may equal the key's size, which points at the terminator: key "ab" gives 'a',
    // 'b', 0, then 'a' again, a period of 3.
    if (++position_ > key_.size()) position_ = 0;
}

std::uint8_t KeyStream::encipher(std::uint8_t x) {
    const std::uint8_t k = current();
    advance();
    // Arithmetic wraps mod 256: 0x10 with key byte 'a' (0x61) gives 0xAF, and decipher adds 0x61
    // back to give 0x10.
    return static_cast<std::uint8_t>(x - k);
}

std::uint8_t KeyStream::decipher(std::uint8_t x) {
    const std::uint8_t k = current();
    advance();
    return static_cast<std::uint8_t>(x + k);
}

void KeyStream::encipher(std::uint8_t* buffer, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = encipher(buffer[i]);
}

void KeyStream::decipher(std::uint8_t* buffer, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = decipher(buffer[i]);
}

void encipher_rectangle(RectangleRecord* record, const char* password) {
    // A record that is already CRYPTED or is HIDED is skipped; the flag set afterwards makes a
    // repeat call do nothing.
    if (record == nullptr || (record->header.flags & (CRYPTED | HIDED))) return;
    run_rectangle(record, KeyStream(password), true);
    record->header.flags |= CRYPTED;
}

void encipher_rectangle_home(RectangleRecord* record) {
    if (record == nullptr || (record->header.flags & (KT271_CRYPTED | HIDED))) return;
    run_rectangle(record, KeyStream::home(), true);
    record->header.flags |= KT271_CRYPTED;
}

void decipher_rectangle(RectangleRecord* record, const char* password) {
    if (record == nullptr || !(record->header.flags & CRYPTED) || (record->header.flags & HIDED)) return;
    run_rectangle(record, KeyStream(password), false);
    record->header.flags &= static_cast<std::uint16_t>(~CRYPTED);
}

void decipher_rectangle_home(RectangleRecord* record) {
    if (record == nullptr || !(record->header.flags & KT271_CRYPTED) || (record->header.flags & HIDED)) return;
    run_rectangle(record, KeyStream::home(), false);
    record->header.flags &= static_cast<std::uint16_t>(~KT271_CRYPTED);
}

}  // namespace kt
