/*
 * Seals a rectangle's payload under a password and opens it again. An Argon2id key is derived from
 * the password and a run, which is a random salt plus pass and memory limits, and the payload is
 * encrypted with XChaCha20-Poly1305, with the encoded container header as associated data. The
 * sealed bytes carry the run, a nonce and the tag beside the ciphertext, so an opener reads the
 * run first and then derives or looks up the matching key. seal_rectangle and open_rectangle
 * rework the payload inside the record's data buffer and write the changed header back.
 * SealKeyCache keeps each run's key so that a run derived with success is not derived again; key
 * bytes and the kept password are wiped on destruction.
 */
#include "core/seal.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "core/bytes.h"

namespace kt {

// The layout is fixed by the format; the library must agree with it.
static_assert(SEAL_SALT_SIZE == crypto_pwhash_argon2id_SALTBYTES);
static_assert(SEAL_NONCE_SIZE == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(SEAL_TAG_SIZE == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(SEAL_KEY_SIZE == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
// The limits here count memory in KiB, while the library's named Argon2id presets count it in
// bytes, so the memory asserts multiply by 1024 before comparing.
static_assert(SEAL_INTERACTIVE.passes == crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE);
static_assert(std::size_t{SEAL_INTERACTIVE.memory_kib} * 1024 == crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE);
static_assert(std::size_t{SEAL_MOST_MEMORY_KIB} * 1024 == crypto_pwhash_argon2id_MEMLIMIT_MODERATE);
static_assert(SEAL_LEAST_PASSES == crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(std::size_t{SEAL_LEAST_MEMORY_KIB} * 1024 == crypto_pwhash_argon2id_MEMLIMIT_MIN);

namespace {

// The library starts once for the whole process, whichever thread comes first.
bool library_ready() {
    // A function-local static is initialized once, even with threads racing. sodium_init gives 0
    // or 1 on success and -1 on failure, and a failure is kept rather than retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Stores the salt and both limits, little-endian, in the sealed bytes so that an opener can derive
// the same key.
void write_run(const SealRun& run, std::uint8_t* sealed) {
    std::copy(run.salt.begin(), run.salt.end(), sealed + SEAL_SALT_AT);
    store_u32le(sealed + SEAL_PASSES_AT, run.limits.passes);
    store_u32le(sealed + SEAL_MEMORY_AT, run.limits.memory_kib);
}

// Reads fixed offsets, so callers check first that at least SEAL_OVERHEAD bytes are there.
SealRun read_run(const std::uint8_t* sealed) {
    SealRun run;
    std::copy_n(sealed + SEAL_SALT_AT, run.salt.size(), run.salt.begin());
    run.limits.passes = load_u32le(sealed + SEAL_PASSES_AT);
    run.limits.memory_kib = load_u32le(sealed + SEAL_MEMORY_AT);
    return run;
}

// Whether two byte ranges share a byte.
bool overlap(const std::uint8_t* a, std::size_t an, const std::uint8_t* b, std::size_t bn) {
    // The ranges are half-open, and an empty one overlaps nothing. For example, [0,4) and [4,8)
    // give 4 < 4, which is false, so there is no overlap.
    return an != 0 && bn != 0 && a < b + bn && b < a + an;
}

// The data buffer's bytes of a record's payload, when they lie inside it after the header
// (the header's write-back would change a payload that overlaps it).
std::uint8_t* payload_of(RectangleRecord& record) {
    // An offset below HEADER_SIZE would put the payload inside the header bytes.
    if (record.header.data_offset < HEADER_SIZE) return nullptr;
    // The sum is taken in 64 bits so that a large offset plus size cannot wrap past the buffer
    // check.
    if (std::uint64_t{record.header.data_offset} + record.header.size > record.data.size()) return nullptr;
    return record.data.data() + record.header.data_offset;
}

// seal_rectangle refuses a record carrying any of these flags; SEALED among them keeps a payload
// from being sealed twice.
constexpr std::uint16_t NOT_SEALABLE = CRYPTED | KT271_CRYPTED | FORCE | HIDED | SEALED;

}  // namespace

const std::uint8_t* key_bytes(const SealKey& key) { return key.bytes_.data(); }

const char* seal_status_text(SealStatus status) {
    switch (status) {
        case SealStatus::ok:
            return "ok";
        case SealStatus::unavailable:
            return "the cryptographic library could not start";
        case SealStatus::refused:
            return "this rectangle cannot be sealed or opened";
        case SealStatus::damaged:
            return "cannot open: the sealed payload is cut short";
        case SealStatus::limits_refused:
            return "cannot open: the key derivation asks for more time or memory than allowed";
        case SealStatus::no_memory:
            return "cannot open: not enough memory to derive the key";
        case SealStatus::other_run:
            return "cannot open: a part of another run";
        case SealStatus::cannot_open:
            return "cannot open: wrong password, or the picture was changed";
    }
    return "unknown sealing status";
}

// sodium_memzero is not removed by the optimizer, so the key really is wiped.
SealKey::~SealKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

bool seal_limits_accepted(const SealLimits& limits) {
    // Both bounds are inclusive.
    return limits.passes >= SEAL_LEAST_PASSES && limits.passes <= SEAL_MOST_PASSES &&
           limits.memory_kib >= SEAL_LEAST_MEMORY_KIB && limits.memory_kib <= SEAL_MOST_MEMORY_KIB;
}

SealStatus derive_seal_key(std::string_view password, const SealRun& run, SealKey& key) {
    // The key is cleared and marked not ready first, so that any failure below leaves no earlier
    // key usable.
    sodium_memzero(key.bytes_.data(), key.bytes_.size());
    key.ready_ = false;
    if (!library_ready()) return SealStatus::unavailable;
    // The limits are checked before deriving, so a stored run cannot ask for more time or memory
    // than the bounds allow.
    if (!seal_limits_accepted(run.limits)) return SealStatus::limits_refused;
    // An empty string_view may hold a null pointer, so "" is passed instead. Any failure here is
    // reported as no_memory.
    if (crypto_pwhash(key.bytes_.data(), key.bytes_.size(), password.empty() ? "" : password.data(), password.size(),
                      run.salt.data(), run.limits.passes, std::size_t{run.limits.memory_kib} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        sodium_memzero(key.bytes_.data(), key.bytes_.size());
        return SealStatus::no_memory;
    }
    // The run is kept with the key so that open_payload can tell whether a stored run is this
    // key's.
    key.run_ = run;
    key.ready_ = true;
    return SealStatus::ok;
}

SealStatus new_seal_key(std::string_view password, SealKey& key, SealLimits limits) {
    if (!library_ready()) return SealStatus::unavailable;
    SealRun run;
    run.limits = limits;
    // Each new key gets a fresh random salt, so two runs with one password get different keys.
    randombytes_buf(run.salt.data(), run.salt.size());
    return derive_seal_key(password, run, key);
}

std::array<std::uint8_t, HEADER_SIZE> seal_associated_data(const ContainerHeader& header) {
    // Because the whole encoded header is the associated data, changing any header field after
    // sealing makes the tag fail to match.
    return encode_header(header);
}

SealStatus seal_payload(const SealKey& key, const ContainerHeader& header, std::span<const std::uint8_t> plain,
                        std::span<std::uint8_t> sealed) {
    // The sealed span must be exactly the plain size plus SEAL_OVERHEAD.
    if (!key.ready() || sealed.size() != plain.size() + SEAL_OVERHEAD) return SealStatus::refused;
    std::uint8_t* const out = sealed.data();
    std::uint8_t* const ciphertext = out + SEAL_CIPHERTEXT_AT;
    // Only the exact in-place layout is allowed. With any other shared byte, the run, nonce or
    // output writes could overwrite plain bytes before they are read.
    const bool in_place = plain.data() == ciphertext;
    if (!in_place && overlap(plain.data(), plain.size(), out, sealed.size())) return SealStatus::refused;
    if (!library_ready()) return SealStatus::unavailable;

    write_run(key.run(), out);
    const auto ad = seal_associated_data(header);
    // An empty payload still needs a pointer the library accepts.
    const std::uint8_t* const from = plain.empty() ? ciphertext : plain.data();
    // Each pass draws a new random nonce, which changes the whole output and so its CRC-16.
    // XChaCha's long nonce makes random nonces fit for this use.
    for (;;) {
        randombytes_buf(out + SEAL_NONCE_AT, SEAL_NONCE_SIZE);
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(ciphertext, out + SEAL_TAG_AT, nullptr, from, plain.size(),
                                                            ad.data(), ad.size(), nullptr, out + SEAL_NONCE_AT,
                                                            key_bytes(key));
        // A reader that does not know sealing must see its check fail.
        if (!header.checked() || crc16_ccitt(out, sealed.size()) != header.check) return SealStatus::ok;
        // Once in 65536 parts: the plain bytes back (sealing in place wrote over them), and
        // another nonce.
        if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(ciphertext, nullptr, ciphertext, plain.size(),
                                                                out + SEAL_TAG_AT, ad.data(), ad.size(),
                                                                out + SEAL_NONCE_AT, key_bytes(key)) != 0) {
            return SealStatus::refused;  // cannot happen: the tag was just made
        }
        if (!in_place) std::copy(plain.begin(), plain.end(), ciphertext);
    }
}

// This gives the run without needing a key, so the caller can choose or derive the key before
// opening. It gives nothing when the bytes are shorter than the overhead.
std::optional<SealRun> sealed_run_of(std::span<const std::uint8_t> sealed) {
    if (sealed.size() < SEAL_OVERHEAD) return std::nullopt;
    return read_run(sealed.data());
}

SealStatus open_payload(const SealKey& key, const ContainerHeader& header, std::span<const std::uint8_t> sealed,
                        std::span<std::uint8_t> plain) {
    if (!key.ready()) return SealStatus::refused;
    // A payload too short to hold the run, nonce and tag is reported as damaged, not refused.
    if (sealed.size() < SEAL_OVERHEAD) return SealStatus::damaged;
    if (plain.size() != sealed.size() - SEAL_OVERHEAD) return SealStatus::refused;
    const std::uint8_t* const in = sealed.data();
    const std::uint8_t* const ciphertext = in + SEAL_CIPHERTEXT_AT;
    const bool in_place = plain.data() == ciphertext;
    if (!in_place && overlap(plain.data(), plain.size(), in, sealed.size())) return SealStatus::refused;
    if (!library_ready()) return SealStatus::unavailable;

    const SealRun run = read_run(in);
    // The stored limits get the same bounds as derivation, before any key is compared.
    if (!seal_limits_accepted(run.limits)) return SealStatus::limits_refused;
    // A key derived for another salt or other limits could never verify, so this is reported
    // without trying to decrypt.
    if (!(run == key.run())) return SealStatus::other_run;
    const auto ad = seal_associated_data(header);
    // The library zeroes `plain` when the tag does not match.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plain.empty() ? nullptr : plain.data(), nullptr, ciphertext,
                                                            plain.size(), in + SEAL_TAG_AT, ad.data(), ad.size(),
                                                            in + SEAL_NONCE_AT, key_bytes(key)) != 0) {
        return SealStatus::cannot_open;
    }
    return SealStatus::ok;
}

SealStatus seal_rectangle(RectangleRecord* record, const SealKey& key) {
    if (record == nullptr || !key.ready()) return SealStatus::refused;
    ContainerHeader& h = record->header;
    if ((h.flags & NOT_SEALABLE) != 0 || payload_of(*record) == nullptr) return SealStatus::refused;
    const std::uint64_t plain_size = h.size;
    // The sealed size must still fit the header's 32-bit size field, and the buffer needs
    // SEAL_OVERHEAD spare bytes after the payload. For example, offset 80 and size 100 need at
    // least 180 + SEAL_OVERHEAD bytes.
    if (plain_size + SEAL_OVERHEAD > std::numeric_limits<std::uint32_t>::max() ||
        std::uint64_t{h.data_offset} + plain_size + SEAL_OVERHEAD > record->data.size()) {
        return SealStatus::refused;
    }

    // This copy is kept so the header can be restored if sealing fails.
    const ContainerHeader before = h;
    // The header is changed and written back before sealing because it is the associated data.
    // This binds the SEALED flag and the sealed size into the tag.
    h.flags = static_cast<std::uint16_t>(h.flags | SEALED);
    h.size = static_cast<std::uint32_t>(plain_size + SEAL_OVERHEAD);
    write_back_header(record);
    std::uint8_t* const at = record->data.data() + h.data_offset;
    // memmove handles the overlap; it shifts the plain bytes up by SEAL_OVERHEAD to make room at
    // the front.
    std::memmove(at + SEAL_OVERHEAD, at, plain_size);
    const SealStatus status =
        seal_payload(key, h, {at + SEAL_OVERHEAD, static_cast<std::size_t>(plain_size)}, {at, h.size});
    // On failure the bytes are shifted back and the old header is restored, so the record is as it
    // was.
    if (status != SealStatus::ok) {
        std::memmove(at, at + SEAL_OVERHEAD, plain_size);
        h = before;
        write_back_header(record);
    }
    return status;
}

std::optional<SealRun> sealed_run_of(const RectangleRecord& record) {
    if ((record.header.flags & SEALED) == 0) return std::nullopt;
    if (std::uint64_t{record.header.data_offset} + record.header.size > record.data.size()) return std::nullopt;
    return sealed_run_of(
        std::span<const std::uint8_t>(record.data.data() + record.header.data_offset, record.header.size));
}

SealStatus open_rectangle(RectangleRecord* record, const SealKey& key) {
    if (record == nullptr || (record->header.flags & SEALED) == 0) return SealStatus::refused;
    ContainerHeader& h = record->header;
    std::uint8_t* const at = payload_of(*record);
    // A payload outside the buffer, or one smaller than the overhead, cannot be sealed data.
    if (at == nullptr || h.size < SEAL_OVERHEAD) return SealStatus::damaged;
    const std::size_t plain_size = h.size - SEAL_OVERHEAD;
    // The header is still in its sealed state here, matching the associated data used when
    // sealing.
    const SealStatus status = open_payload(key, h, {at, h.size}, {at + SEAL_OVERHEAD, plain_size});
    if (status != SealStatus::ok) return status;
    // Nothing is moved back; instead the payload now starts SEAL_OVERHEAD bytes later. For
    // example, offset 80 and size 100 + SEAL_OVERHEAD become offset 80 + SEAL_OVERHEAD and size
    // 100.
    h.data_offset += static_cast<std::uint32_t>(SEAL_OVERHEAD);
    h.size = static_cast<std::uint32_t>(plain_size);
    h.flags = static_cast<std::uint16_t>(h.flags & ~SEALED);
    write_back_header(record);
    return SealStatus::ok;
}

// There is one entry for each run asked for. A lasting failure is kept too, so a bad run is not
// derived again.
struct SealKeyCache::Entry {
    SealRun run;
    SealStatus status = SealStatus::ok;
    std::unique_ptr<SealKey> key;  // when status is ok
};

SealKeyCache::SealKeyCache(std::string_view password) : password_(password) {}

// This wipes the kept copy of the password.
SealKeyCache::~SealKeyCache() { sodium_memzero(password_.data(), password_.size()); }

const SealKey* SealKeyCache::key_for(const SealRun& run, SealStatus* status) {
    // Entries are searched in order by run. A miss costs one derivation, counted in derivations_.
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.run == run; });
    if (found == entries_.end()) {
        Entry e;
        e.run = run;
        if (!seal_limits_accepted(run.limits)) {
            e.status = SealStatus::limits_refused;
        } else {
            e.key = std::make_unique<SealKey>();
            e.status = derive_seal_key(password_, run, *e.key);
            ++derivations_;
            if (e.status != SealStatus::ok) e.key.reset();
        }
        // Running short of memory may pass; everything else is for good.
        if (e.status == SealStatus::no_memory || e.status == SealStatus::unavailable) {
            if (status != nullptr) *status = e.status;
            return nullptr;
        }
        entries_.push_back(std::move(e));
        // The iterator is taken again because push_back may invalidate the one from the search.
        found = entries_.end() - 1;
    }
    if (status != nullptr) *status = found->status;
    // This gives null whenever the entry's status is not ok, since the key was reset.
    return found->key.get();
}

}  // namespace kt
