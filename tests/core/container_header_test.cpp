#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/container_header.h"

namespace {

using namespace kt;

TEST(NormaliseFlags, RulesApplyInOrder) {
    struct Case {
        std::uint16_t in, out;
    } cases[] = {
        {0, VERSION_1},
        {PARTED_FILE | FORCE, PARTED_FILE | VERSION_1},
        // PARTED_FILE goes first, so FORCE stays.
        {PATCH | PARTED_FILE | FORCE, PATCH | FORCE | VERSION_1},
        {HIDED | PARTED_FILE, HIDED | VERSION_1},
        {CRYPTED | KT271_CRYPTED | EXECUTABLE | KNOW_HEADER,
         CRYPTED | KT271_CRYPTED | EXECUTABLE | KNOW_HEADER | VERSION_1},
        {0x0F00, 0x0F00 | VERSION_1},  // bits without a name pass unchanged
    };
    for (const Case& c : cases) EXPECT_EQ(normalise_flags(c.in), c.out) << std::hex << c.in;
}

TEST(NormaliseFlags, IsIdempotentForEveryValue) {
    for (std::uint32_t f = 0; f <= 0xFFFF; ++f) {
        const std::uint16_t once = normalise_flags(static_cast<std::uint16_t>(f));
        ASSERT_EQ(normalise_flags(once), once) << std::hex << f;
    }
}

TEST(BuildHeader, LaysEveryFieldAtItsOffset) {
    // Part 3 of a file that lost known header kind 2.
    const ContainerHeader h = build_header(0x01020304, PARTED_FILE | KNOW_HEADER | 0x10000, 0x0A0B0C0D, 0x11121314,
                                           "photo.jpeg", 0x21222324, (2u << 16) | 3u, 80);
    const auto b = encode_header(h);
    const std::uint8_t expected_start[] = {
        0xFF, 0x00, 0xF8, 'K',  'T', '2', '7', '1', 0x99,       // signature
        0x00,                                                   // reserved
        0x03, 0x00,                                             // flags (only the low 16 bits)
        0x0D, 0x0C, 0x0B, 0x0A,                                 // width
        0x14, 0x13, 0x12, 0x11,                                 // height
        'p',  'h',  'o',  't',  'o', '.', 'j', 'p', 'e',  'g',  // name, 10 bytes
    };
    for (std::size_t i = 0; i < sizeof expected_start; ++i) EXPECT_EQ(b[i], expected_start[i]) << "byte " << i;
    for (std::size_t i = 30; i < 64; ++i) EXPECT_EQ(b[i], 0) << "byte " << i;  // name padding, reserved
    const std::uint8_t expected_end[] = {
        0x04, 0x03, 0x02, 0x01,  // size
        0x24, 0x23, 0x22, 0x21,  // stub added size
        0x50, 0x00, 0x00, 0x00,  // data offset 80
        0x03, 0x00, 0x02, 0x00,  // params: part 3, known header kind 2
    };
    for (std::size_t i = 0; i < sizeof expected_end; ++i) EXPECT_EQ(b[64 + i], expected_end[i]) << "byte " << 64 + i;
    EXPECT_EQ(h.part_number(), 3);
    EXPECT_EQ(h.known_header_kind(), 2);
    EXPECT_EQ(decode_header(b.data()), h);
}

TEST(BuildHeader, NameFieldHoldsAtMost42Bytes) {
    const std::string exact(42, 'x');
    const std::string longer = exact + "overflow";
    for (const std::string& name : {exact, longer}) {
        const auto b = encode_header(build_header(1, 0, 27, 2, name.c_str(), 0, 0, 80));
        for (std::size_t i = 20; i < 62; ++i) ASSERT_EQ(b[i], 'x') << name.size() << " byte " << i;
        EXPECT_EQ(b[62], 0);
    }
}

TEST(WriteBackHeader, NormalisesAndCopiesIntoTheBuffer) {
    RectangleRecord r;
    r.header = build_header(5, PARTED_FILE | FORCE, 27, 2, "a", 0, 0, 80);
    r.data.assign(162, 0xEE);
    write_back_header(&r);
    EXPECT_EQ(r.header.flags, PARTED_FILE | VERSION_1);
    const auto b = encode_header(r.header);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), r.data.begin()));
    EXPECT_EQ(r.data[80], 0xEE);
}

TEST(WriteBackHeader, LeavesMissingAndEmptyRecordsAlone) {
    write_back_header(nullptr);
    RectangleRecord r;
    r.header.flags = PARTED_FILE | FORCE;
    write_back_header(&r);
    EXPECT_EQ(r.header.flags, PARTED_FILE | FORCE);  // not even normalised
    EXPECT_TRUE(r.data.empty());

    // A buffer shorter than the header takes what fits.
    r.data.assign(20, 0);
    write_back_header(&r);
    EXPECT_EQ(r.data.size(), 20u);
    EXPECT_EQ(r.data[0], 0xFF);
    EXPECT_EQ(r.data[10], 0x02);
}

// The check bit by bit, as its definition reads.
std::uint16_t crc_bit_by_bit(const std::uint8_t* bytes, std::size_t n) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1);
        }
    }
    return crc;
}

TEST(Crc16, KnownValues) {
    const std::string nine = "123456789";
    EXPECT_EQ(crc16_ccitt(reinterpret_cast<const std::uint8_t*>(nine.data()), nine.size()), 0x29B1);
    EXPECT_EQ(crc16_ccitt(nullptr, 0), 0xFFFF);
}

TEST(Crc16, EveryLengthAndAlignmentAgreesWithTheBitByBitCheck) {
    // Lengths around every step of the quick paths (16-byte slices, 64-byte folds, the
    // threshold of the folding), at every start within a 16-byte block, on bytes with no pattern.
    std::vector<std::uint8_t> bytes(5000);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t n = 0; n < 600; ++n) {
            ASSERT_EQ(crc16_ccitt(bytes.data() + offset, n), crc_bit_by_bit(bytes.data() + offset, n))
                << "offset " << offset << " length " << n;
        }
    }
    for (std::size_t n : {1023u, 1024u, 4095u, 4984u}) {
        EXPECT_EQ(crc16_ccitt(bytes.data() + 3, n), crc_bit_by_bit(bytes.data() + 3, n)) << n;
    }
    // All zeros and all ones, where a folding constant wrong by one power would still agree
    // with itself.
    for (const int fill : {0x00, 0xFF}) {
        std::vector<std::uint8_t> same(777, static_cast<std::uint8_t>(fill));
        EXPECT_EQ(crc16_ccitt(same.data(), same.size()), crc_bit_by_bit(same.data(), same.size()));
    }
}

TEST(Crc16, CarriedOverZerosAndOverAPartWhoseCheckIsKnownWithoutReadingIt) {
    std::vector<std::uint8_t> bytes(3000);
    std::uint32_t x = 777;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 23);
    }
    const std::vector<std::uint8_t> zeros(70000, 0);
    // Splits of a run of bytes into a head and a tail: empty ends, one byte, odd sizes.
    for (const std::size_t head : {0u, 1u, 17u, 1500u}) {
        for (const std::size_t tail : {0u, 1u, 2u, 63u, 1499u}) {
            const std::uint16_t before = crc16_ccitt(bytes.data(), head);
            EXPECT_EQ(crc16_ccitt_combine(before, crc16_ccitt(bytes.data() + head, tail), tail),
                      crc_bit_by_bit(bytes.data(), head + tail))
                << head << " + " << tail;
        }
    }
    for (const std::uint64_t n : {0u, 1u, 2u, 255u, 4096u, 70000u}) {
        const std::uint16_t before = crc16_ccitt(bytes.data(), 100);
        EXPECT_EQ(crc16_ccitt_zeros(before, n), crc16_ccitt_more(before, zeros.data(), n)) << n;
        EXPECT_EQ(crc16_ccitt_step(before, crc16_ccitt_zeros(1, n)), crc16_ccitt_zeros(before, n)) << n;
    }
}

}  // namespace
