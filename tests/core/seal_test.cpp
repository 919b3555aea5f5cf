/*
 * Checks the sealing of container parts. A key is derived from a password, a salt and pass and
 * memory limits through libsodium's Argon2id, and a SealKeyCache holds one key per run. The key
 * encrypts a part's payload with XChaCha20-Poly1305, using the encoded header as associated data.
 * Tests rebuild libsodium's own results to pin both the key and the sealed layout (salt, limits,
 * nonce, tag, ciphertext). They then check that opening gives back the plain record, and that a
 * changed byte, header field, run, password or placement fails with its own status. plain_part
 * builds the unsealed part that each test seals with a fixture key before changing or opening it.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/seal.h"
#include "tests/support/bytes.h"

namespace {

using namespace kt;
using kttest::Bytes;

// The cheapest limits a reader accepts: one pass over 8 KiB keeps the tests quick.
constexpr SealLimits CHEAP = {1, 8};

// Builds a run whose salt bytes count up from first_salt_byte and wrap within a byte:
// run_with(0x40) gives 0x40 through 0x4F for a 16-byte salt. The limits default to CHEAP.
SealRun run_with(std::uint8_t first_salt_byte, SealLimits limits = CHEAP) {
    SealRun run;
    for (std::size_t i = 0; i < run.salt.size(); ++i) run.salt[i] = static_cast<std::uint8_t>(first_salt_byte + i);
    run.limits = limits;
    return run;
}

// Two lowercase hex digits per byte, high half first: 0x4A becomes "4a".
std::string hex(const std::uint8_t* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The key bytes, as libsodium derives them: a part sealed with a SealKey opens with these.
Bytes pwhash(const std::string& password, const SealRun& run) {
    // libsodium is called directly as the reference; memory_kib is turned into bytes in
    // std::size_t because crypto_pwhash takes its memory limit in bytes, so 8 KiB becomes 8192.
    Bytes key(SEAL_KEY_SIZE);
    EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password.data(), password.size(), run.salt.data(),
                            run.limits.passes, std::size_t{run.limits.memory_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    return key;
}

TEST(SealKeyDerivation, IsLibsodiumsArgon2id) {
    // Pinned, so that a key derived today stays the key of pictures sealed today.
    SealKey key;
    // SEAL_INTERACTIVE limits with a salt counting up from 0xA0; the password carries a byte above
    // 0x7F, and the key must match libsodium's hash of the same raw bytes.
    const SealRun pinned = run_with(0xA0, SEAL_INTERACTIVE);
    ASSERT_EQ(derive_seal_key("pass\xE9word", pinned, key), SealStatus::ok);
    EXPECT_EQ(pwhash("pass\xE9word", pinned), Bytes(key_bytes(key), key_bytes(key) + SEAL_KEY_SIZE));
    // The expected key is fixed text, so any change to the derivation's inputs or algorithm shows
    // up here.
    EXPECT_EQ(hex(key_bytes(key), SEAL_KEY_SIZE), "4a78cc9c32a36ae8841847f00c9a65e5fae77b5c5abde11f2a07dc0582535a28");
    EXPECT_EQ(key.run(), pinned);

    struct Case {
        std::string password;
        SealRun run;
    };
    // Each later case changes one input from the first: the password (one with an embedded NUL,
    // one of 300 bytes), the salt, the passes or the memory. Each key must match libsodium's and
    // differ from the first.
    const Case cases[] = {
        {"a", run_with(0)},
        {std::string("with\0zero", 9), run_with(0)},
        {"a", run_with(1)},                   // another salt
        {"a", run_with(0, {2, 8})},           // more passes
        {"a", run_with(0, {1, 16})},          // more memory
        {std::string(300, 'x'), run_with(7)}  // longer than any block
    };
    std::vector<Bytes> keys;
    for (const Case& c : cases) {
        SealKey k;
        ASSERT_EQ(derive_seal_key(c.password, c.run, k), SealStatus::ok);
        keys.emplace_back(key_bytes(k), key_bytes(k) + SEAL_KEY_SIZE);
        EXPECT_EQ(keys.back(), pwhash(c.password, c.run)) << keys.size();
    }
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_NE(keys[i], keys[0]) << i;
}

TEST(SealKeyDerivation, NewRunsDrawTheirOwnSalt) {
    SealKey a, b;
    // new_seal_key draws a fresh salt on each call, so two keys from one password differ while
    // both keep the limits given.
    ASSERT_EQ(new_seal_key("pw", a, CHEAP), SealStatus::ok);
    ASSERT_EQ(new_seal_key("pw", b, CHEAP), SealStatus::ok);
    EXPECT_NE(a.run().salt, b.run().salt);
    EXPECT_EQ(a.run().limits, CHEAP);
    EXPECT_NE(hex(key_bytes(a), SEAL_KEY_SIZE), hex(key_bytes(b), SEAL_KEY_SIZE));
}

TEST(SealKeyDerivation, LimitsOutsideTheBoundsAreRefusedUnderived) {
    struct Case {
        SealLimits limits;
        bool accepted;
    };
    // The accepted cases show the bounds as tested, 1 to 4 passes and 8 to 256 * 1024 KiB; one
    // step past either end, zero and 0xFFFFFFFF are refused.
    const Case cases[] = {
        {{1, 8}, true},           {{4, 256 * 1024}, true}, {SEAL_INTERACTIVE, true},
        {{0, 65536}, false},      {{5, 65536}, false},     {{0xFFFFFFFF, 65536}, false},
        {{2, 0}, false},          {{2, 7}, false},         {{2, 256 * 1024 + 1}, false},
        {{2, 0xFFFFFFFF}, false},
    };
    SealKeyCache cache("pw");
    for (const Case& c : cases) {
        EXPECT_EQ(seal_limits_accepted(c.limits), c.accepted) << c.limits.passes << " " << c.limits.memory_kib;
        if (c.accepted) continue;
        // A refused limit leaves the key not ready, and the cache returns null with limits_refused
        // in status.
        SealKey key;
        EXPECT_EQ(derive_seal_key("pw", run_with(0, c.limits), key), SealStatus::limits_refused);
        EXPECT_FALSE(key.ready());
        SealStatus status = SealStatus::ok;
        EXPECT_EQ(cache.key_for(run_with(0, c.limits), &status), nullptr);
        EXPECT_EQ(status, SealStatus::limits_refused);
    }
    // No refused limit reached a derivation, so the cache counts none.
    EXPECT_EQ(cache.derivations(), 0u);
}

TEST(SealKeyCache, DerivesOncePerRun) {
    SealKeyCache cache("pw");
    const SealRun a = run_with(1), b = run_with(2), a_dearer = run_with(1, {2, 8});
    // The cache derives once per distinct run and then hands back the same key object: a and b
    // cost two derivations however often they are asked for, and a_dearer, with a's salt and two
    // passes, costs a third.
    const SealKey* ka = cache.key_for(a);
    ASSERT_NE(ka, nullptr);
    EXPECT_EQ(ka->run(), a);
    EXPECT_EQ(cache.key_for(b)->run(), b);
    EXPECT_EQ(cache.key_for(a), ka);
    EXPECT_EQ(cache.key_for(b)->run(), b);
    EXPECT_EQ(cache.derivations(), 2u);
    EXPECT_EQ(cache.key_for(a_dearer)->run(), a_dearer) << "the same salt with other limits is another run";
    EXPECT_EQ(cache.derivations(), 3u);
    // The cached key matches libsodium's derivation for the same password and run.
    EXPECT_EQ(Bytes(key_bytes(*ka), key_bytes(*ka) + SEAL_KEY_SIZE), pwhash("pw", a));
}

// A part as the writer leaves it before sealing: part 1 of "photo.jpg", 27 pixels a row (81
// bytes: not a multiple of 4), its check taken, room for the sealing's fields in the fill.
RectanglePtr plain_part(const Bytes& payload, std::uint16_t part = 1, const char* name = "photo.jpg") {
    // The part must hold the header, the payload and the sealing's fields, so height is that count
    // rounded up to whole 81-byte rows, and at least 2: 162 bytes take 2 rows and 163 take 3.
    const std::size_t used = HEADER_SIZE + payload.size() + SEAL_OVERHEAD;
    const auto height = static_cast<std::uint32_t>(std::max<std::size_t>(2, (used + 80) / 81));
    auto r = std::make_unique<RectangleRecord>();
    // params holds 2 in its high 16 bits and the part number in its low 16, the halves the tests
    // below change as the known-header kind and the part number; the payload starts right after
    // the header.
    r->header = build_header(static_cast<std::uint32_t>(payload.size()), PARTED_FILE | KNOW_HEADER, 27, height, name, 5,
                             (2u << 16) | part, HEADER_SIZE);
    // Every byte starts as 0xFF, so fill left after the payload can be told apart later.
    r->data.assign(81ull * height, 0xFF);
    std::copy(payload.begin(), payload.end(), r->data.begin() + HEADER_SIZE);
    // The check is taken over the payload, and the header is written into the first bytes of data,
    // where decode_header finds it.
    mark_payload(r.get(), false);
    write_back_header(r.get());
    return r;
}

// Flips the lowest bit of the sealed payload's byte `at`.
void flip(RectangleRecord& r, std::size_t at) { r.data[r.header.data_offset + at] ^= 0x01; }

// The size bytes from data_offset on: the plain payload before sealing, and the 64-byte layout
// plus the ciphertext after it.
Bytes payload_of(const RectangleRecord& r) {
    const auto at = r.data.begin() + r.header.data_offset;
    return Bytes(at, at + r.header.size);
}

// Each test gets a key for "secret" with a salt counting from 0x40 and CHEAP limits, and a
// 301-byte payload.
class SealedPart : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(derive_seal_key("secret", run_with(0x40), key), SealStatus::ok); }
    SealKey key;
    Bytes payload = kttest::letters(301);
};

TEST_F(SealedPart, IsLibsodiumsXChaCha20Poly1305WithTheHeaderAsAssociatedData) {
    RectanglePtr r = plain_part(payload);
    ASSERT_EQ(seal_rectangle(r.get(), key), SealStatus::ok);
    const ContainerHeader& h = r->header;
    // Sealing adds SEALED and VERSION_1 to the flags, grows size by the 64-byte layout and keeps
    // the data offset at the header's end.
    EXPECT_EQ(h.flags, PARTED_FILE | KNOW_HEADER | SEALED | VERSION_1);
    EXPECT_EQ(h.size, payload.size() + 64);
    EXPECT_EQ(h.data_offset, HEADER_SIZE);
    EXPECT_EQ(decode_header(r->data.data()), h) << "the header is written back";

    // The layout: salt, passes, memory, nonce, tag, ciphertext.
    const Bytes sealed = payload_of(*r);
    const std::uint8_t* s = sealed.data();
    EXPECT_EQ(hex(s, 16), "404142434445464748494a4b4c4d4e4f");
    // Each limit takes four bytes, least significant first, so 1 reads "01000000".
    EXPECT_EQ(hex(s + 16, 8),
              "01000000"
              "08000000");  // 1 pass, 8 KiB
    // The nonce takes 24 bytes from offset 24 and the tag 16 bytes from 48, and the ciphertext
    // starts at 64, the same 64 that was added to the size.
    const std::uint8_t* nonce = s + 24;
    const std::uint8_t* tag = s + 48;
    const std::uint8_t* ciphertext = s + 64;

    // libsodium's combined form is the ciphertext followed by the tag.
    const auto ad = encode_header(h);
    Bytes combined(ciphertext, ciphertext + payload.size());
    combined.insert(combined.end(), tag, tag + 16);
    Bytes opened(payload.size());
    unsigned long long opened_size = 0;
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(opened.data(), &opened_size, nullptr, combined.data(),
                                                         combined.size(), ad.data(), ad.size(), nonce, key_bytes(key)),
              0);
    EXPECT_EQ(opened, payload);
    // Encrypting again with the stored nonce must give the same bytes, showing that nothing else
    // goes into the seal.
    Bytes again(payload.size() + 16);
    crypto_aead_xchacha20poly1305_ietf_encrypt(again.data(), nullptr, payload.data(), payload.size(), ad.data(),
                                               ad.size(), nullptr, nonce, key_bytes(key));
    EXPECT_EQ(again, combined);

    // The fill after the sealed payload is untouched.
    for (std::size_t i = HEADER_SIZE + h.size; i < r->data.size(); ++i) ASSERT_EQ(r->data[i], 0xFF) << i;
}

TEST_F(SealedPart, OpensBackToThePlainRecord) {
    // Sizes 0, 1, 81 and 4000 cover an empty payload, one byte, one row's width and many rows.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{81}, std::size_t{4000}}) {
        const Bytes plain = kttest::letters(size);
        RectanglePtr r = plain_part(plain);
        const ContainerHeader before = r->header;
        ASSERT_EQ(seal_rectangle(r.get(), key), SealStatus::ok) << size;
        const Bytes first = payload_of(*r);
        ASSERT_EQ(sealed_run_of(*r), key.run()) << size;

        // Sealed twice, the same part never shows the same bytes: each seal draws its nonce.
        RectanglePtr twin = plain_part(plain);
        ASSERT_EQ(seal_rectangle(twin.get(), key), SealStatus::ok);
        EXPECT_NE(payload_of(*twin), first) << size;

        // Opening decrypts in place and moves data_offset past the 64-byte layout instead of
        // shifting the bytes, so size, flags and params come back while the offset ends at
        // HEADER_SIZE + SEAL_OVERHEAD.
        ASSERT_EQ(open_rectangle(r.get(), key), SealStatus::ok) << size;
        EXPECT_EQ(payload_of(*r), plain) << size;
        EXPECT_EQ(r->header.size, before.size) << size;
        EXPECT_EQ(r->header.data_offset, HEADER_SIZE + SEAL_OVERHEAD) << size;
        EXPECT_EQ(r->header.flags, before.flags) << size;
        EXPECT_EQ(r->header.params, before.params) << size;
        EXPECT_TRUE(payload_matches_check(*r)) << size;
        EXPECT_EQ(decode_header(r->data.data()), r->header) << size;
        EXPECT_EQ(sealed_run_of(*r), std::nullopt) << "no longer sealed";
    }
}

// The check still stands in the header, but the bytes at the data offset are now salt, limits and
// ciphertext, so the check fails for every size.
TEST_F(SealedPart, AReaderThatDoesNotKnowSealingFailsTheCheck) {
    // Such a reader takes the size bytes at the data offset as the payload.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{301}}) {
        RectanglePtr r = plain_part(kttest::letters(size));
        ASSERT_EQ(seal_rectangle(r.get(), key), SealStatus::ok);
        EXPECT_TRUE(r->header.checked());
        EXPECT_FALSE(payload_matches_check(*r)) << size;
    }
}

TEST_F(SealedPart, AnyChangedByteOrHeaderFieldFailsTheOpening) {
    struct Case {
        const char* what;
        void (*change)(RectangleRecord&);
        SealStatus expected;
    };
    // Changed ciphertext, nonce, tag or header fields give cannot_open, and a changed salt or pass
    // count gives other_run because the run no longer matches the key's. A memory field past the
    // bound gives limits_refused although the run changed too, so limits are checked first. A size
    // or offset the layout cannot fit gives damaged.
    const Case cases[] = {
        {"ciphertext, first byte", [](RectangleRecord& r) { flip(r, 64); }, SealStatus::cannot_open},
        {"ciphertext, last byte", [](RectangleRecord& r) { flip(r, r.header.size - 1); }, SealStatus::cannot_open},
        {"nonce", [](RectangleRecord& r) { flip(r, 24 + 23); }, SealStatus::cannot_open},
        {"tag", [](RectangleRecord& r) { flip(r, 48); }, SealStatus::cannot_open},
        {"salt", [](RectangleRecord& r) { flip(r, 3); }, SealStatus::other_run},
        {"passes", [](RectangleRecord& r) { r.data[r.header.data_offset + 16] = 3; }, SealStatus::other_run},
        {"memory beyond the bound", [](RectangleRecord& r) { r.data[r.header.data_offset + 23] = 0x7F; },
         SealStatus::limits_refused},
        {"name", [](RectangleRecord& r) { r.header.name[0] = 'P'; }, SealStatus::cannot_open},
        {"name, after its end", [](RectangleRecord& r) { r.header.name[41] = 'x'; }, SealStatus::cannot_open},
        {"part number", [](RectangleRecord& r) { r.header.set_low_params(2); }, SealStatus::cannot_open},
        {"known-header kind", [](RectangleRecord& r) { r.header.params ^= 1u << 16; }, SealStatus::cannot_open},
        {"flags", [](RectangleRecord& r) { r.header.flags ^= EXECUTABLE; }, SealStatus::cannot_open},
        {"stub added size", [](RectangleRecord& r) { r.header.stub_added_size += 1; }, SealStatus::cannot_open},
        {"marked last", [](RectangleRecord& r) { r.header.marks |= MARK_LAST; }, SealStatus::cannot_open},
        {"check", [](RectangleRecord& r) { r.header.check ^= 1; }, SealStatus::cannot_open},
        {"size, one byte shorter", [](RectangleRecord& r) { r.header.size -= 1; }, SealStatus::cannot_open},
        {"size, shorter than the layout", [](RectangleRecord& r) { r.header.size = 63; }, SealStatus::damaged},
        {"size, past the buffer", [](RectangleRecord& r) { r.header.size = 1u << 30; }, SealStatus::damaged},
        {"data offset inside the header", [](RectangleRecord& r) { r.header.data_offset = 79; }, SealStatus::damaged},
    };
    for (const Case& c : cases) {
        RectanglePtr r = plain_part(payload);
        ASSERT_EQ(seal_rectangle(r.get(), key), SealStatus::ok);
        c.change(*r);
        EXPECT_EQ(open_rectangle(r.get(), key), c.expected) << c.what;
        // After any failed opening the SEALED flag is still set.
        EXPECT_NE(r->header.flags & SEALED, 0) << c.what << ": a part that did not open stays sealed";
    }
}

TEST_F(SealedPart, AWrongPasswordFails) {
    RectanglePtr r = plain_part(payload);
    ASSERT_EQ(seal_rectangle(r.get(), key), SealStatus::ok);
    for (const char* password : {"Secret", "secret ", "secre", "x"}) {
        // Each wrong password is hashed with the sealed part's own run, so only the password
        // differs from the sealing key.
        SealKeyCache cache(password);
        const SealKey* wrong = cache.key_for(*sealed_run_of(*r));
        ASSERT_NE(wrong, nullptr);
        EXPECT_EQ(open_rectangle(r.get(), *wrong), SealStatus::cannot_open) << password;
    }
    EXPECT_STREQ(seal_status_text(SealStatus::cannot_open), "cannot open: wrong password, or the picture was changed");
}

TEST_F(SealedPart, APartOfAnotherRunOfTheSameFileFails) {
    // Two runs of one file with one password: same name, same part number, other salts.
    SealKey other;
    ASSERT_EQ(derive_seal_key("secret", run_with(0x41), other), SealStatus::ok);
    RectanglePtr ours = plain_part(payload, 1);
    RectanglePtr theirs = plain_part(payload, 1);
    ASSERT_EQ(seal_rectangle(ours.get(), key), SealStatus::ok);
    ASSERT_EQ(seal_rectangle(theirs.get(), other), SealStatus::ok);
    EXPECT_EQ(open_rectangle(theirs.get(), key), SealStatus::other_run);

    // Its run's fields rewritten to pass for ours, it still does not open.
    std::copy_n(ours->data.begin() + HEADER_SIZE, SEAL_NONCE_AT, theirs->data.begin() + HEADER_SIZE);
    // The first SEAL_NONCE_AT bytes are the salt and limits, so the copy makes the part claim our
    // run; its ciphertext was still made with the other key, so authentication fails.
    EXPECT_EQ(sealed_run_of(*theirs), key.run());
    EXPECT_EQ(open_rectangle(theirs.get(), key), SealStatus::cannot_open);
}

TEST_F(SealedPart, MovedToAnotherFileOrRenumberedFails) {
    // The whole payload of part 1 of photo.jpg, moved under another rectangle's header.
    struct Case {
        const char* what;
        std::uint16_t part;
        const char* name;
    };
    const Case cases[] = {{"another file", 1, "other.jpg"}, {"part 0", 0, "photo.jpg"}, {"part 2", 2, "photo.jpg"}};
    RectanglePtr original = plain_part(payload, 1, "photo.jpg");
    ASSERT_EQ(seal_rectangle(original.get(), key), SealStatus::ok);
    for (const Case& c : cases) {
        // Each host is sealed first so its header carries SEALED and the sealed size; the
        // original's sealed bytes are then laid over its payload, and the differing name or part
        // number in the associated data makes opening fail.
        RectanglePtr host = plain_part(payload, c.part, c.name);
        ASSERT_EQ(seal_rectangle(host.get(), key), SealStatus::ok);
        std::copy_n(original->data.begin() + HEADER_SIZE, original->header.size, host->data.begin() + HEADER_SIZE);
        EXPECT_EQ(open_rectangle(host.get(), key), SealStatus::cannot_open) << c.what;
    }
}

TEST_F(SealedPart, OnlyPlainRecordsWithRoomAreSealed) {
    struct Case {
        const char* what;
        std::uint16_t flags;
        std::size_t room;  // bytes of fill after the payload
        std::uint32_t data_offset = HEADER_SIZE;
    };
    const Case cases[] = {
        {"password cipher", CRYPTED, 64},
        {"home cipher", KT271_CRYPTED, 64},
        {"forced", FORCE, 64},
        {"hidden", HIDED, 64},
        {"sealed already", SEALED, 64},
        {"no room", 0, 63},
        {"payload over the header", 0, 64, HEADER_SIZE - 1},
    };
    for (const Case& c : cases) {
        RectanglePtr r = plain_part(payload);
        // The flags are replaced, so PARTED_FILE is dropped and only the case's flag stands beside
        // KNOW_HEADER; the data is cut to leave exactly room bytes after the payload.
        r->header.flags = static_cast<std::uint16_t>(KNOW_HEADER | c.flags);  // a whole file: FORCE stays
        r->data.resize(HEADER_SIZE + payload.size() + c.room);
        r->header.data_offset = c.data_offset;
        write_back_header(r.get());
        // A refusal must leave the record exactly as it was, which this copy lets the test
        // compare.
        const RectangleRecord before = *r;
        EXPECT_EQ(seal_rectangle(r.get(), key), SealStatus::refused) << c.what;
        EXPECT_EQ(r->header, before.header) << c.what;
        EXPECT_EQ(r->data, before.data) << c.what;
    }
    // A null record, a key never derived and opening a part that was never sealed are refused as
    // well.
    EXPECT_EQ(seal_rectangle(nullptr, key), SealStatus::refused);
    SealKey none;
    RectanglePtr r = plain_part(payload);
    EXPECT_EQ(seal_rectangle(r.get(), none), SealStatus::refused) << "a key never derived";
    EXPECT_EQ(open_rectangle(r.get(), key), SealStatus::refused) << "not sealed";
}

}  // namespace
