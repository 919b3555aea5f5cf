#include "core/cipher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kt {
namespace {

struct KeyStream {
    std::string key;  // std::string keeps the terminating zero at key[key.size()]
    bool set = false;
    std::size_t position = 0;
};

KeyStream g_stream;

// The payload bytes of a record, clamped to its buffer.
std::pair<std::uint8_t*, std::size_t> payload_of(RectangleRecord* record) {
    const std::size_t begin = record->header.data_offset;
    const std::size_t have = record->data.size();
    if (begin >= have) return {nullptr, 0};
    const std::size_t n = std::min<std::size_t>(record->header.size, have - begin);
    return {record->data.data() + begin, n};
}

void run_rectangle(RectangleRecord* record, bool encipher) {
    auto [bytes, n] = payload_of(record);
    if (encipher)
        encipher_buffer(bytes, n);
    else
        decipher_buffer(bytes, n);
}

}  // namespace

const char* home_key() {
    const char* value = std::getenv(HOME_KEY_SETTING);
    return (value != nullptr && *value != '\0') ? value : DEFAULT_HOME_KEY;
}

bool is_home_key(const char* password) { return password != nullptr && std::strcmp(password, home_key()) == 0; }

void key_reset() {
    // The state is a value here, so forgetting and releasing are the same thing.
    g_stream = KeyStream{};
}

void key_release() { g_stream = KeyStream{}; }

void key_set(const char* key) {
    key_release();
    g_stream.key = key != nullptr ? key : "";
    g_stream.set = true;
    g_stream.position = 0;
}

void key_set_home() { key_set(home_key()); }

std::uint8_t key_current() {
    if (!g_stream.set) return 0;
    return static_cast<std::uint8_t>(g_stream.key[g_stream.position]);
}

void key_advance() {
    if (++g_stream.position > g_stream.key.size()) g_stream.position = 0;
}

std::uint8_t encipher_byte(std::uint8_t x) {
    const std::uint8_t k = key_current();
    key_advance();
    return static_cast<std::uint8_t>(x - k);
}

std::uint8_t decipher_byte(std::uint8_t x) {
    const std::uint8_t k = key_current();
    key_advance();
    return static_cast<std::uint8_t>(x + k);
}

void encipher_buffer(std::uint8_t* buffer, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = encipher_byte(buffer[i]);
}

void decipher_buffer(std::uint8_t* buffer, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) buffer[i] = decipher_byte(buffer[i]);
}

void encipher_rectangle(RectangleRecord* record, const char* password) {
    if (record == nullptr || (record->header.flags & (CRYPTED | HIDED))) return;
    key_set(password);
    run_rectangle(record, true);
    record->header.flags |= CRYPTED;
}

void encipher_rectangle_home(RectangleRecord* record) {
    if (record == nullptr || (record->header.flags & (KT271_CRYPTED | HIDED))) return;
    key_set_home();
    run_rectangle(record, true);
    record->header.flags |= KT271_CRYPTED;
}

void decipher_rectangle(RectangleRecord* record, const char* password) {
    if (record == nullptr || !(record->header.flags & CRYPTED) || (record->header.flags & HIDED)) return;
    key_set(password);
    run_rectangle(record, false);
    record->header.flags &= static_cast<std::uint16_t>(~CRYPTED);
}

void decipher_rectangle_home(RectangleRecord* record) {
    if (record == nullptr || !(record->header.flags & KT271_CRYPTED) || (record->header.flags & HIDED)) return;
    key_set_home();
    run_rectangle(record, false);
    record->header.flags &= static_cast<std::uint16_t>(~KT271_CRYPTED);
}

}  // namespace kt
