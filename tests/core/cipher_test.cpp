/*
 * Checks `KeyStream`, which subtracts the key's bytes, including its terminating zero, from each
 * data byte modulo 256; `decipher` adds them back, and the position carries over from call to
 * call. The record functions apply a fresh stream to the payload between the header copy and the
 * white fill. They set or clear `CRYPTED` or `KT271_CRYPTED`, and they refuse to run when the
 * flags already present forbid it. The fixture builds such records, and `home_key` is read from an
 * environment variable with a default.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/cipher.h"
#include "tests/support/bytes.h"

namespace {

using namespace kt;
using kttest::Bytes;
using kttest::capture_stdout;
using kttest::letters;

TEST(Cipher, RoundTripsEveryByteValue) {
    // 768 bytes cover every byte value three times, and each time it lines up with a different key
    // position.
    Bytes all(256 * 3);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);
    // The keys include high bytes and an empty key, and the round trip must hold for each of them.
    for (const char* key : {"k", "Varuroz", "\xFF\x80 long key with high bytes \x01", ""}) {
        Bytes b = all;
        KeyStream(key).encipher(b.data(), b.size());
        KeyStream(key).decipher(b.data(), b.size());
        EXPECT_EQ(b, all) << key;
    }
}

TEST(Cipher, SubtractsTheKeyByteWithWrapAround) {
    KeyStream z("z");  // 0x7A
    // 0x10 - 0x7A + 256 = 0x96, the value wrapped back into a byte.
    EXPECT_EQ(z.encipher(std::uint8_t{0x10}), 0x10 - 0x7A + 256);
    EXPECT_EQ(z.encipher(std::uint8_t{0x10}), 0x10) << "the key's terminating zero";
    // The third byte is back at 'z': 0x80 - 0x7A = 0x06.
    EXPECT_EQ(z.encipher(std::uint8_t{0x80}), 0x80 - 0x7A);
    // Deciphering adds the key byte back: 0x96 + 0x7A = 0x110, which keeps 0x10.
    EXPECT_EQ(KeyStream("z").decipher(std::uint8_t{0x96}), 0x10);
}

// "abc" plus its terminating zero repeats every 4 bytes, so positions 3, 7, 11 and so on meet zero
// and stay as they were.
TEST(Cipher, EveryFourthByteOfAThreeCharacterKeyPassesUnchanged) {
    Bytes b(40, 0x55);
    KeyStream("abc").encipher(b.data(), b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i % 4 == 3)
            EXPECT_EQ(b[i], 0x55) << i;
        else
            EXPECT_NE(b[i], 0x55) << i;
    }
    // 0x55 - 'a' + 256 = 244, and position 5 falls on 'b' because 5 % 4 = 1.
    EXPECT_EQ(b[0], 0x55 + 256 - 'a');
    EXPECT_EQ(b[5], 0x55 + 256 - 'b');
}

TEST(Cipher, StreamRunsOnAcrossCalls) {
    KeyStream stream("ab");
    Bytes one(5, 0), two(5, 0);
    stream.encipher(one.data(), 2);
    stream.encipher(one.data() + 2, 3);
    // Two calls of 2 and 3 bytes must match a single call of 5, which shows the stream keeps its
    // position between calls.
    KeyStream("ab").encipher(two.data(), 5);
    EXPECT_EQ(one, two);
}

TEST(Cipher, NoKeyLeavesBytesAlone) {
    KeyStream none;
    // A stream built with no key stays at zero, so it leaves every byte unchanged.
    EXPECT_EQ(none.current(), 0);
    EXPECT_EQ(none.encipher(std::uint8_t{0x33}), 0x33);
    EXPECT_EQ(none.decipher(std::uint8_t{0x33}), 0x33);
}

class CipherRectangle : public ::testing::Test {
  protected:
    // A record as the writer lays it out: header, payload, white fill, 27 pixels a row.
    RectanglePtr make(std::size_t size = 300) {
        // This rounds up to whole rows of 81 bytes, which is 27 pixels of 3 bytes each.
        const std::uint32_t height = static_cast<std::uint32_t>((HEADER_SIZE + size + 80) / 81);
        auto r = std::make_unique<RectangleRecord>();
        r->header = build_header(static_cast<std::uint32_t>(size), 0, 27, height, "f", 0, 0, HEADER_SIZE);
        // Every byte starts as 0xFF, white, so whatever the payload does not cover stays as fill.
        r->data.assign(81ull * height, 0xFF);
        // The payload is taken from `plain`, so `size` must not be more than its 300 bytes.
        std::copy_n(plain.begin(), size, r->data.begin() + HEADER_SIZE);
        // The encoded header is copied into the buffer's first bytes.
        write_back_header(r.get());
        return r;
    }
    Bytes plain = letters(300);
};

TEST_F(CipherRectangle, ChangesOnlyPayloadAndFlag) {
    // The 290 payload bytes sit right after the header copy, and the checks below take the fill to
    // start at byte 370.
    RectanglePtr r = make(290);
    const RectangleRecord before = *r;
    encipher_rectangle(r.get(), "pw");
    EXPECT_EQ(r->header.flags, before.header.flags | CRYPTED);
    EXPECT_TRUE(std::equal(r->data.begin(), r->data.begin() + 80, before.data.begin())) << "header copy untouched";
    EXPECT_TRUE(std::equal(r->data.begin() + 370, r->data.end(), before.data.begin() + 370)) << "fill untouched";
    EXPECT_NE(r->data, before.data);
    // Apart from the added flag, the header must equal the original.
    ContainerHeader h = r->header;
    h.flags = before.header.flags;
    EXPECT_EQ(h, before.header);

    // Deciphering must restore every byte and clear the flag again.
    decipher_rectangle(r.get(), "pw");
    EXPECT_EQ(r->data, before.data);
    EXPECT_EQ(r->header.flags, before.header.flags);
}

// Encipher is skipped when the record is already enciphered or hidden, and deciphering needs the
// matching flag with no hiding; password enciphering still runs on a record that was
// home-enciphered.
TEST_F(CipherRectangle, OperationsRunOnlyWhenTheirFlagsAllow) {
    struct Case {
        const char* what;
        std::uint16_t extra_flags;
        void (*op)(RectangleRecord*);
        bool changes;
    } cases[] = {
        {"encipher twice", CRYPTED, [](RectangleRecord* r) { encipher_rectangle(r, "pw"); }, false},
        {"encipher hidden", HIDED, [](RectangleRecord* r) { encipher_rectangle(r, "pw"); }, false},
        {"home twice", KT271_CRYPTED, [](RectangleRecord* r) { encipher_rectangle_home(r); }, false},
        {"home hidden", HIDED, [](RectangleRecord* r) { encipher_rectangle_home(r); }, false},
        {"decipher plain", 0, [](RectangleRecord* r) { decipher_rectangle(r, "pw"); }, false},
        {"decipher hidden", CRYPTED | HIDED, [](RectangleRecord* r) { decipher_rectangle(r, "pw"); }, false},
        {"home decipher plain", 0, [](RectangleRecord* r) { decipher_rectangle_home(r); }, false},
        {"home decipher", KT271_CRYPTED, [](RectangleRecord* r) { decipher_rectangle_home(r); }, true},
        {"password cipher on home", KT271_CRYPTED, [](RectangleRecord* r) { encipher_rectangle(r, "pw"); }, true},
    };
    for (const Case& c : cases) {
        RectanglePtr r = make();
        r->header.flags |= c.extra_flags;
        const Bytes before = r->data;
        c.op(r.get());
        EXPECT_EQ(r->data != before, c.changes) << c.what;
    }
    // Both calls must simply return when given a null record.
    encipher_rectangle(nullptr, "pw");
    decipher_rectangle_home(nullptr);
}

TEST_F(CipherRectangle, EmptyPasswordChangesNothingButTheFlag) {
    RectanglePtr r = make();
    const Bytes before = r->data;
    // The empty password leaves the data unchanged, yet the record is still marked as enciphered.
    encipher_rectangle(r.get(), "");
    EXPECT_EQ(r->data, before);
    EXPECT_TRUE(r->header.flags & CRYPTED);
}

TEST_F(CipherRectangle, HomeKeyEqualsAPasswordOfTheSameText) {
    // With the home key left at its default, enciphering with the default text as a password gives
    // the same bytes; only the flag differs.
    RectanglePtr home = make(), password = make();
    encipher_rectangle_home(home.get());
    encipher_rectangle(password.get(), "Varuroz");
    EXPECT_EQ(home->data, password->data);
    EXPECT_TRUE(home->header.flags & KT271_CRYPTED);
    EXPECT_TRUE(password->header.flags & CRYPTED);
}

TEST_F(CipherRectangle, EveryRecordStartsTheStreamAfresh) {
    RectanglePtr a = make(), b = make(100);
    encipher_rectangle(a.get(), "pw");
    encipher_rectangle(b.get(), "pw");
    // The first 100 payload bytes match even though the payload sizes differ, so each record's
    // stream starts again from the first key byte.
    EXPECT_TRUE(std::equal(a->data.begin() + 80, a->data.begin() + 180, b->data.begin() + 80));
}

TEST(HomeKey, ComesFromTheSettingWithADefault) {
    unsetenv("KTPICTURE_HOME_KEY");
    EXPECT_STREQ(home_key(), "Varuroz");
    // An empty value counts the same as no value at all.
    setenv("KTPICTURE_HOME_KEY", "", 1);
    EXPECT_STREQ(home_key(), "Varuroz");
    setenv("KTPICTURE_HOME_KEY", "Other", 1);
    EXPECT_STREQ(home_key(), "Other");
    // Unsetting the variable afterwards lets later tests see the default key.
    unsetenv("KTPICTURE_HOME_KEY");
}

}  // namespace
