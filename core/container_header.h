#pragma once
// The 80-byte container header that opens every rectangle, and the rectangle record.
//
// Layout (all multi-byte fields little-endian):
//    0  9 bytes  signature FF 00 F8 'K' 'T' '2' '7' '1' 99
//    9  1 byte   marks: bit 0 (MARK_LAST) this is the last part of its file, or a whole file;
//                bit 1 (MARK_CHECKED) bytes 62-63 hold the payload's check;
//                bit 2 (MARK_FILE_CHECK) on the last part of a parted file only, and then
//                without bit 1: bytes 62-63 hold the check of the whole restored file (the
//                bytes extraction writes, known header and trailing zeros included), so that
//                parts of two runs of one file cannot pass for one file; other bits 0.
//                Older writers leave the byte 0: no marks, nothing to check.
//   10  u16      flags
//   12  u32      width in pixels (>= 27 when written by us)
//   16  u32      height in pixels (>= 2)
//   20  42 bytes file name, zero padded; a 42-byte name has no terminator
//   62  u16      check: with MARK_CHECKED, the CRC-16/CCITT-FALSE (polynomial 0x1021, start
//                0xFFFF, no reflection, no final xor) of the payload as it was before
//                enciphering: the `size` bytes at the data offset; with MARK_FILE_CHECK, the
//                same CRC of the whole restored file; else 0
//   64  u32      size: payload bytes
//   68  u32      stub added size: zero bytes trimmed from the end
//   72  u32      data offset: where the payload starts (80 when we write it)
//   76  u32      params: low half part number (or hiding depth), high half known-header kind
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/bytes.h"

namespace kt {

inline constexpr std::size_t HEADER_SIZE = 80;
inline constexpr std::size_t NAME_FIELD_SIZE = 42;

// Where each field starts.
inline constexpr std::size_t HEADER_SIGNATURE_AT = 0;
inline constexpr std::size_t HEADER_MARKS_AT = 9;
inline constexpr std::size_t HEADER_FLAGS_AT = 10;
inline constexpr std::size_t HEADER_WIDTH_AT = 12;
inline constexpr std::size_t HEADER_HEIGHT_AT = 16;
inline constexpr std::size_t HEADER_NAME_AT = 20;
inline constexpr std::size_t HEADER_CHECK_AT = 62;
inline constexpr std::size_t HEADER_SIZE_AT = 64;
inline constexpr std::size_t HEADER_STUB_ADDED_AT = 68;
inline constexpr std::size_t HEADER_DATA_OFFSET_AT = 72;
inline constexpr std::size_t HEADER_PARAMS_AT = 76;
static_assert(HEADER_NAME_AT + NAME_FIELD_SIZE == HEADER_CHECK_AT);
static_assert(HEADER_PARAMS_AT + 4 == HEADER_SIZE);

// The smallest rectangle the writer makes: 27 pixels hold the 80 header bytes in one row,
// and a second row holds the start of the payload.
inline constexpr std::uint32_t MIN_RECT_WIDTH = 27;
inline constexpr std::uint32_t MIN_RECT_HEIGHT = 2;

// The part number is 16 bits wide: a file has at most this many parts.
inline constexpr std::uint32_t PART_LIMIT = 65536;
inline constexpr std::array<std::uint8_t, HEADER_MARKS_AT> SIGNATURE = {0xFF, 0x00, 0xF8, 'K', 'T',
                                                                        '2',  '7',  '1',  0x99};

inline constexpr std::uint16_t KNOW_HEADER = 0x0001;    // a known header was left out
inline constexpr std::uint16_t PARTED_FILE = 0x0002;    // one part of a cut file
inline constexpr std::uint16_t CRYPTED = 0x0004;        // enciphered with a user's password
inline constexpr std::uint16_t KT271_CRYPTED = 0x0008;  // enciphered with the home key
inline constexpr std::uint16_t EXECUTABLE = 0x0010;     // ELF, DOS or Windows executable
inline constexpr std::uint16_t FORCE = 0x0020;          // stored unchanged
inline constexpr std::uint16_t HIDED = 0x0040;          // payload in the low bits of a carrier
inline constexpr std::uint16_t PATCH = 0x0080;          // an IPS patch
// Sealed with a user's password: the payload is the sealed layout below. It takes the lowest
// of the bits older writers leave 0, next to the other marks of what was done to the bytes;
// the high bits stay for marks of the format's version, as VERSION_1 is. Never together with
// CRYPTED, KT271_CRYPTED, FORCE or HIDED.
inline constexpr std::uint16_t SEALED = 0x0100;
inline constexpr std::uint16_t VERSION_1 = 0x1000;  // set on every header write-back

// The sealed payload. A SEALED rectangle's `size` bytes at the data offset are:
//
//    0  16 bytes  salt of the run's key derivation (Argon2id), the same in every part of a run
//   16  u32       passes of the derivation (its time cost), the same in every part of a run
//   20  u32       memory of the derivation in KiB, the same in every part of a run
//   24  24 bytes  nonce of this part (XChaCha20-Poly1305), drawn at random for each part
//   48  16 bytes  tag of this part (Poly1305)
//   64  ...       ciphertext, as long as the payload it seals (size - 64 bytes)
//
// The associated data is the whole 80-byte header as it stands in the picture: signature,
// marks, flags (SEALED and VERSION_1 set), width, height, name, check, size (sealed), stub
// added size, data offset and params. So the stored name, the part number, the known-header
// kind, the sizes, the marks and the check cannot change without the opening failing. A
// reader opens every part of a file with the key of its first part's run, so a part taken
// from another run (another salt, even for the same file and password) fails too. A writer
// therefore seals last, once every header field is final, and nothing but the sealing
// changes the header afterwards.
//
// The marks' check is taken over the payload before sealing, as it is before enciphering, so
// that a reader that does not know SEALED compares it with the sealed bytes and refuses the
// rectangle instead of writing ciphertext as the file; the sealing draws another nonce in
// the rare case where the sealed bytes would match the check. Known headers and trailing
// zeros are left out before sealing.
inline constexpr std::size_t SEAL_SALT_AT = 0;
inline constexpr std::size_t SEAL_PASSES_AT = 16;
inline constexpr std::size_t SEAL_MEMORY_AT = 20;
inline constexpr std::size_t SEAL_NONCE_AT = 24;
inline constexpr std::size_t SEAL_TAG_AT = 48;
inline constexpr std::size_t SEAL_CIPHERTEXT_AT = 64;
inline constexpr std::size_t SEAL_SALT_SIZE = SEAL_PASSES_AT - SEAL_SALT_AT;
inline constexpr std::size_t SEAL_NONCE_SIZE = SEAL_TAG_AT - SEAL_NONCE_AT;
inline constexpr std::size_t SEAL_TAG_SIZE = SEAL_CIPHERTEXT_AT - SEAL_TAG_AT;
// What sealing adds to a payload.
inline constexpr std::size_t SEAL_OVERHEAD = SEAL_CIPHERTEXT_AT;
static_assert(SEAL_SALT_SIZE == 16 && SEAL_NONCE_SIZE == 24 && SEAL_TAG_SIZE == 16);

// The bits of the marks byte.
inline constexpr std::uint8_t MARK_LAST = 0x01;        // the last part of its file, or a whole file
inline constexpr std::uint8_t MARK_CHECKED = 0x02;     // the check field holds the payload's CRC
inline constexpr std::uint8_t MARK_FILE_CHECK = 0x04;  // the check field holds the whole file's CRC

struct ContainerHeader {
    std::array<std::uint8_t, SIGNATURE.size()> signature = SIGNATURE;
    std::uint8_t marks = 0;
    std::uint16_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<std::uint8_t, NAME_FIELD_SIZE> name{};
    std::uint16_t check = 0;
    std::uint32_t size = 0;
    std::uint32_t stub_added_size = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t params = 0;

    std::uint16_t part_number() const { return static_cast<std::uint16_t>(params & 0xFFFFu); }
    std::uint16_t known_header_kind() const { return static_cast<std::uint16_t>(params >> 16); }
    void set_low_params(std::uint16_t low) { params = (params & 0xFFFF0000u) | low; }
    bool checked() const { return (marks & MARK_CHECKED) != 0; }
    bool last() const { return (marks & MARK_LAST) != 0; }
    bool operator==(const ContainerHeader&) const = default;
};

// A rectangle in memory: its header (the working copy), the data buffer holding the
// rectangle's byte sequence (3 x width x height bytes, header copy first), and where it
// stands in the picture it was found in (byte column, row). Owned through RectanglePtr;
// releasing the pointer releases the buffer with it.
struct RectangleRecord {
    ContainerHeader header;
    std::vector<std::uint8_t> data;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
};
using RectanglePtr = std::unique_ptr<RectangleRecord>;

// Makes a header from its fields; the name is copied up to its terminator, at most 42 bytes
// (the codec's builders refuse a longer name before they make a header). The flags are not
// normalised.
ContainerHeader build_header(std::uint32_t size, std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                             const char* name, std::uint32_t stub_added_size, std::uint32_t params,
                             std::uint32_t data_offset);

// HIDED or PATCH clear PARTED_FILE; PARTED_FILE then clears FORCE; VERSION_1 is always set.
std::uint16_t normalise_flags(std::uint16_t flags);

// The header's 80 bytes in file layout, and back. decode_header reads 80 bytes as they stand.
std::array<std::uint8_t, HEADER_SIZE> encode_header(const ContainerHeader& header);
ContainerHeader decode_header(const std::uint8_t* bytes);

// Normalises the record's flags and copies its header over the first 80 bytes of its data
// (fewer when the buffer is shorter). A missing record or an empty buffer is left alone.
void write_back_header(RectangleRecord* record);

// The CRC-16/CCITT-FALSE of `n` bytes: polynomial 0x1021, start 0xFFFF, no reflection, no
// final xor ("123456789" gives 0x29B1).
std::uint16_t crc16_ccitt(const std::uint8_t* bytes, std::size_t n);
// The same check carried on over `n` more bytes from `crc`, the check of the bytes before
// (crc16_ccitt(a + b) is crc16_ccitt_more(crc16_ccitt(a), b)); CRC16_START before any byte.
inline constexpr std::uint16_t CRC16_START = 0xFFFF;
std::uint16_t crc16_ccitt_more(std::uint16_t crc, const std::uint8_t* bytes, std::size_t n);
// crc16_ccitt_more over `n` zero bytes, without going through them.
std::uint16_t crc16_ccitt_zeros(std::uint16_t crc, std::uint64_t n);
// The same by steps of one length: crc16_ccitt_zeros(crc, n) is
// crc16_ccitt_step(crc, crc16_ccitt_zeros(1, n)), a dozen operations once the step is known.
std::uint16_t crc16_ccitt_step(std::uint16_t crc, std::uint16_t step);
// crc16_ccitt_more(crc, b, n) from `b_check`, the crc16_ccitt of the same `n` bytes b, without
// reading them again: a file's check is carried over a part whose own check is known.
std::uint16_t crc16_ccitt_combine(std::uint16_t crc, std::uint16_t b_check, std::uint64_t n);

// Marks the record's header: the payload's check (computed now, so call it before the payload
// is enciphered) and, with `last`, the last part of its file. Does not write the header back.
void mark_payload(RectangleRecord* record, bool last);

// The record's payload against its check: true when the header has no check or the payload
// (deciphered) matches it.
bool payload_matches_check(const RectangleRecord& record);

}  // namespace kt
