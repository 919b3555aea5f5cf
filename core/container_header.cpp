#include "core/container_header.h"

#include <algorithm>
#include <cstring>

// On x86-64 the check is folded with carry-less multiplication when the processor has it.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KT_CRC_CLMUL 1
#include <immintrin.h>
#define KT_CLMUL_TARGET __attribute__((target("pclmul,ssse3")))
#else
#define KT_CRC_CLMUL 0
#endif

namespace kt {

ContainerHeader build_header(std::uint32_t size, std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                             const char* name, std::uint32_t stub_added_size, std::uint32_t params,
                             std::uint32_t data_offset) {
    ContainerHeader h;
    h.flags = static_cast<std::uint16_t>(flags & 0xFFFFu);
    h.width = width;
    h.height = height;
    if (name != nullptr) {
        const std::size_t n = strnlen(name, NAME_FIELD_SIZE);
        std::memcpy(h.name.data(), name, n);
    }
    h.size = size;
    h.stub_added_size = stub_added_size;
    h.params = params;
    h.data_offset = data_offset;
    return h;
}

std::uint16_t normalise_flags(std::uint16_t flags) {
    if (flags & (HIDED | PATCH)) flags &= static_cast<std::uint16_t>(~PARTED_FILE);
    if (flags & PARTED_FILE) flags &= static_cast<std::uint16_t>(~FORCE);
    return static_cast<std::uint16_t>(flags | VERSION_1);
}

std::array<std::uint8_t, HEADER_SIZE> encode_header(const ContainerHeader& h) {
    std::array<std::uint8_t, HEADER_SIZE> out{};
    std::uint8_t* p = out.data();
    std::copy(h.signature.begin(), h.signature.end(), p + HEADER_SIGNATURE_AT);
    p[HEADER_MARKS_AT] = h.marks;
    store_u16le(p + HEADER_FLAGS_AT, h.flags);
    store_u32le(p + HEADER_WIDTH_AT, h.width);
    store_u32le(p + HEADER_HEIGHT_AT, h.height);
    std::copy(h.name.begin(), h.name.end(), p + HEADER_NAME_AT);
    store_u16le(p + HEADER_CHECK_AT, h.check);
    store_u32le(p + HEADER_SIZE_AT, h.size);
    store_u32le(p + HEADER_STUB_ADDED_AT, h.stub_added_size);
    store_u32le(p + HEADER_DATA_OFFSET_AT, h.data_offset);
    store_u32le(p + HEADER_PARAMS_AT, h.params);
    return out;
}

ContainerHeader decode_header(const std::uint8_t* p) {
    ContainerHeader h;
    std::copy_n(p + HEADER_SIGNATURE_AT, h.signature.size(), h.signature.begin());
    h.marks = p[HEADER_MARKS_AT];
    h.flags = load_u16le(p + HEADER_FLAGS_AT);
    h.width = load_u32le(p + HEADER_WIDTH_AT);
    h.height = load_u32le(p + HEADER_HEIGHT_AT);
    std::copy_n(p + HEADER_NAME_AT, NAME_FIELD_SIZE, h.name.begin());
    h.check = load_u16le(p + HEADER_CHECK_AT);
    h.size = load_u32le(p + HEADER_SIZE_AT);
    h.stub_added_size = load_u32le(p + HEADER_STUB_ADDED_AT);
    h.data_offset = load_u32le(p + HEADER_DATA_OFFSET_AT);
    h.params = load_u32le(p + HEADER_PARAMS_AT);
    return h;
}

void write_back_header(RectangleRecord* record) {
    if (record == nullptr || record->data.empty()) return;
    record->header.flags = normalise_flags(record->header.flags);
    const auto bytes = encode_header(record->header);
    const std::size_t n = std::min(bytes.size(), record->data.size());
    std::copy_n(bytes.begin(), n, record->data.begin());
}

namespace {

// The check is CRC-16/CCITT-FALSE: the bytes, first bit first, read as a polynomial over two
// elements, times x^16, modulo P = x^16 + x^12 + x^5 + 1. The start value 0xFFFF flips the
// first 16 bits of the bytes.
constexpr std::uint16_t CRC_POLY = 0x1021;  // P without its x^16
constexpr std::uint16_t CRC_START = 0xFFFF;

// Slicing by 16: table k gives the remainder of one byte followed by k zero bytes, so that 16
// bytes cost 16 lookups that do not wait for one another.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 16>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        auto r = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            r = static_cast<std::uint16_t>((r & 0x8000u) ? (r << 1) ^ CRC_POLY : r << 1);
        }
        t[0][i] = r;
    }
    for (std::size_t k = 1; k < t.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint16_t r = t[k - 1][i];
            t[k][i] = static_cast<std::uint16_t>((r << 8) ^ t[0][r >> 8]);
        }
    }
    return t;
}

constexpr CrcTables CRC_TABLES = make_crc_tables();

// Carries `crc`, the remainder of the bytes before, over `n` more bytes.
std::uint16_t crc_slices(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    const CrcTables& t = CRC_TABLES;
    for (; n >= 16; n -= 16, p += 16) {
        std::uint16_t r = t[15][p[0] ^ (crc >> 8)] ^ t[14][p[1] ^ (crc & 0xFFu)];
        for (std::size_t k = 2; k < 16; ++k) r ^= t[15 - k][p[k]];
        crc = r;
    }
    for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ *p) & 0xFFu]);
    return crc;
}

#if KT_CRC_CLMUL
// Below this many bytes the table is as quick.
constexpr std::size_t CLMUL_LEAST = 128;

// x^k mod P.
constexpr std::uint16_t x_power_mod(unsigned k) {
    std::uint32_t r = 1;
    for (unsigned i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000u) r ^= 0x10000u | CRC_POLY;
    }
    return static_cast<std::uint16_t>(r);
}

// Multipliers that carry a 128-bit block `by` bits further: its low half times x^by mod P,
// its high half (which stands 64 bits higher) times x^(by + 64) mod P.
constexpr long long low_multiplier(unsigned by) { return x_power_mod(by); }
constexpr long long high_multiplier(unsigned by) { return x_power_mod(by + 64); }

bool has_clmul() {
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return yes;
}

// The 16 bytes in the opposite order.
KT_CLMUL_TARGET inline __m128i reversed(__m128i bytes) {
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// 16 bytes as a 128-bit polynomial, the first byte highest.
KT_CLMUL_TARGET inline __m128i load_block(const std::uint8_t* at) {
    return reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// A block carried forward: each half times its multiplier. The multipliers have 16 bits, so
// the products stay within 80 bits and nothing needs reducing until the end.
KT_CLMUL_TARGET inline __m128i fold(__m128i block, __m128i multipliers) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, multipliers, 0x00),
                         _mm_clmulepi64_si128(block, multipliers, 0x11));
}

// The remainder of `n` bytes (a multiple of 16, at least 64) carried on from `crc`: four blocks
// folded side by side 64 bytes at a time, then into one, reduced by the table at the end.
KT_CLMUL_TARGET std::uint16_t crc_clmul(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
    const __m128i by512 = _mm_set_epi64x(high_multiplier(512), low_multiplier(512));
    const __m128i by128 = _mm_set_epi64x(high_multiplier(128), low_multiplier(128));
    __m128i x0 = _mm_xor_si128(load_block(p), _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0));
    __m128i x1 = load_block(p + 16);
    __m128i x2 = load_block(p + 32);
    __m128i x3 = load_block(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; n -= 64, p += 64) {
        x0 = _mm_xor_si128(fold(x0, by512), load_block(p));
        x1 = _mm_xor_si128(fold(x1, by512), load_block(p + 16));
        x2 = _mm_xor_si128(fold(x2, by512), load_block(p + 32));
        x3 = _mm_xor_si128(fold(x3, by512), load_block(p + 48));
    }
    __m128i x = _mm_xor_si128(fold(x0, by128), x1);
    x = _mm_xor_si128(fold(x, by128), x2);
    x = _mm_xor_si128(fold(x, by128), x3);
    for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(fold(x, by128), load_block(p));
    // The block left is congruent to all the bytes so far; its own 16 bytes, first byte
    // highest, through the table from 0 give their remainder.
    alignas(16) std::uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), reversed(x));
    return crc_slices(0, last, sizeof last);
}
#endif

}  // namespace

std::uint16_t crc16_ccitt(const std::uint8_t* bytes, std::size_t n) { return crc16_ccitt_more(CRC_START, bytes, n); }

std::uint16_t crc16_ccitt_more(std::uint16_t crc, const std::uint8_t* bytes, std::size_t n) {
    std::size_t done = 0;
#if KT_CRC_CLMUL
    // The folding needs a few blocks to pay for its set-up and its last step.
    if (n >= CLMUL_LEAST && has_clmul()) {
        done = n / 16 * 16;
        crc = crc_clmul(crc, bytes, done);
    }
#endif
    return crc_slices(crc, bytes + done, n - done);
}

namespace {

// a x b mod P, for remainders a and b.
std::uint16_t multiply_mod(std::uint16_t a, std::uint16_t b) {
    std::uint16_t r = 0;
    for (int bit = 15; bit >= 0; --bit) {
        r = static_cast<std::uint16_t>((r & 0x8000u) ? (r << 1) ^ CRC_POLY : r << 1);
        if ((b >> bit) & 1u) r ^= a;
    }
    return r;
}

}  // namespace

// A zero byte takes the remainder r to r x^8 mod P: n of them multiply it by x^(8n) mod P,
// found by squaring.
std::uint16_t crc16_ccitt_zeros(std::uint16_t crc, std::uint64_t n) {
    std::uint16_t power = 0x0100;  // x^8
    for (; n > 0; n >>= 1) {
        if (n & 1u) crc = multiply_mod(crc, power);
        power = multiply_mod(power, power);
    }
    return crc;
}

std::uint16_t crc16_ccitt_step(std::uint16_t crc, std::uint16_t step) { return multiply_mod(crc, step); }

// The check is linear: carrying c over b gives c x^(8n) + b's own remainder from 0, and b's
// check from CRC_START is that remainder plus CRC_START x^(8n).
std::uint16_t crc16_ccitt_combine(std::uint16_t crc, std::uint16_t b_check, std::uint64_t n) {
    return static_cast<std::uint16_t>(crc16_ccitt_zeros(static_cast<std::uint16_t>(crc ^ CRC_START), n) ^ b_check);
}

namespace {

// The payload's bytes, when they lie inside the data buffer.
const std::uint8_t* payload_of(const RectangleRecord& r) {
    if (std::uint64_t{r.header.data_offset} + r.header.size > r.data.size()) return nullptr;
    return r.data.data() + r.header.data_offset;
}

}  // namespace

void mark_payload(RectangleRecord* record, bool last) {
    if (record == nullptr) return;
    const std::uint8_t* payload = payload_of(*record);
    if (payload == nullptr) return;
    record->header.check = crc16_ccitt(payload, record->header.size);
    record->header.marks = static_cast<std::uint8_t>(MARK_CHECKED | (last ? MARK_LAST : 0));
}

bool payload_matches_check(const RectangleRecord& record) {
    if (!record.header.checked()) return true;
    const std::uint8_t* payload = payload_of(record);
    return payload != nullptr && crc16_ccitt(payload, record.header.size) == record.header.check;
}

}  // namespace kt
