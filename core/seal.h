#pragma once
// Sealing: a payload encrypted and authenticated under a key derived from a password.
//
// A run of generation derives one key from the password and a random salt with Argon2id
// (libsodium's crypto_pwhash, algorithm Argon2id 1.3), then seals each part with
// XChaCha20-Poly1305 under a random nonce of its own, the part's 80-byte header as associated
// data. The sealed payload's layout and the associated data are stated with the container
// header (core/container_header.h).
//
// Extraction reads the salt and the derivation's limits from a sealed payload, derives the
// key once per run (SealKeyCache) and opens each part with the key of its file's run. Limits
// above SEAL_MOST_PASSES and SEAL_MOST_MEMORY_KIB are refused before anything is derived, so
// that a picture cannot make us spend more than that.
//
// Keys live in SealKey, which wipes them when it goes; nothing here prints or logs a password
// or a key. Every function may be called from any thread; one SealKeyCache is used by one
// thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/container_header.h"

namespace kt {

// The derivation's cost: its passes over memory (Argon2's time cost, libsodium's opslimit)
// and the memory it fills in KiB (libsodium's memlimit / 1024).
struct SealLimits {
    std::uint32_t passes = 0;
    std::uint32_t memory_kib = 0;
    bool operator==(const SealLimits&) const = default;
};

// What generation seals with: libsodium's interactive limits for Argon2id, 2 passes over
// 64 MiB, about a tenth of a second on a desktop processor of today.
inline constexpr SealLimits SEAL_INTERACTIVE = {2, 65536};

// What a reader accepts: at least 1 pass over 8 KiB (Argon2id's least), at most 4 passes
// over 256 MiB (libsodium's moderate memory, four times what we write). Anything outside is
// refused unread: a hostile picture can cost at most one such derivation per run it holds.
inline constexpr std::uint32_t SEAL_LEAST_PASSES = 1;
inline constexpr std::uint32_t SEAL_MOST_PASSES = 4;
inline constexpr std::uint32_t SEAL_LEAST_MEMORY_KIB = 8;
inline constexpr std::uint32_t SEAL_MOST_MEMORY_KIB = 256 * 1024;

inline constexpr std::size_t SEAL_KEY_SIZE = 32;

// What a sealed payload shares with every other part of its run: the salt and the limits.
struct SealRun {
    std::array<std::uint8_t, SEAL_SALT_SIZE> salt{};
    SealLimits limits;
    bool operator==(const SealRun&) const = default;
};

// Why sealing or opening did not happen; each has one text (seal_status_text).
enum class SealStatus {
    ok,
    unavailable,     // the cryptographic library could not start
    refused,         // a record that cannot be sealed or opened: missing, cipher flags, no room
    damaged,         // a payload too short for the sealed layout
    limits_refused,  // limits outside what a reader accepts
    no_memory,       // the key derivation could not get its memory
    other_run,       // the part belongs to another run than the key's
    cannot_open,     // the tag does not match: a wrong password, or the picture was changed
};

// "cannot open: wrong password, or the picture was changed" and the like.
const char* seal_status_text(SealStatus status);

// One run's key, with the run it belongs to. Not copyable; wiped when it goes.
class SealKey {
  public:
    SealKey() = default;
    SealKey(const SealKey&) = delete;
    SealKey& operator=(const SealKey&) = delete;
    ~SealKey();

    const SealRun& run() const { return run_; }
    bool ready() const { return ready_; }

  private:
    friend SealStatus derive_seal_key(std::string_view password, const SealRun& run, SealKey& key);
    friend const std::uint8_t* key_bytes(const SealKey& key);  // for the sealing functions only
    std::array<std::uint8_t, SEAL_KEY_SIZE> bytes_{};
    SealRun run_;
    bool ready_ = false;
};

// Whether a reader accepts these limits.
bool seal_limits_accepted(const SealLimits& limits);

// Derives `key` for `run` from the password's bytes. limits_refused for limits a reader does
// not accept (nothing is derived), no_memory when the derivation's memory cannot be had.
SealStatus derive_seal_key(std::string_view password, const SealRun& run, SealKey& key);

// A new run: a random salt, then derive_seal_key with `limits`. Generation calls it once.
SealStatus new_seal_key(std::string_view password, SealKey& key, SealLimits limits = SEAL_INTERACTIVE);

// The associated data of a part: its header's 80 bytes in picture layout.
std::array<std::uint8_t, HEADER_SIZE> seal_associated_data(const ContainerHeader& header);

// Seals `plain` into `sealed` (plain.size() + SEAL_OVERHEAD bytes) under `key`, `header` (as
// it will stand in the picture: SEALED set, size counting the overhead) as associated data.
// `plain` may lie exactly at sealed.data() + SEAL_OVERHEAD (sealing in place) or apart from
// `sealed`. When the header carries MARK_CHECKED, the nonce is drawn again until the sealed
// bytes do not match its check.
SealStatus seal_payload(const SealKey& key, const ContainerHeader& header, std::span<const std::uint8_t> plain,
                        std::span<std::uint8_t> sealed);

// The run a sealed payload belongs to; nothing when it is too short to hold the layout.
std::optional<SealRun> sealed_run_of(std::span<const std::uint8_t> sealed);

// Opens `sealed` into `plain` (sealed.size() - SEAL_OVERHEAD bytes) with `key`, `header` (as
// it stands in the picture) as associated data. `plain` may lie exactly at sealed.data() +
// SEAL_OVERHEAD (opening in place) or apart. other_run when the payload names another run
// than the key's; cannot_open when the tag does not match, and then `plain` is zeroed.
SealStatus open_payload(const SealKey& key, const ContainerHeader& header, std::span<const std::uint8_t> sealed,
                        std::span<std::uint8_t> plain);

// Rectangle records, sealed and opened in their data buffer.
//
// seal_rectangle takes a record whose payload is plain at its data offset, with at least
// SEAL_OVERHEAD bytes of room after it in the data buffer (the fill the builder left for it);
// its header final but for sealing (marks and check already taken over the plain payload).
// It moves the payload up by SEAL_OVERHEAD, sets SEALED, adds SEAL_OVERHEAD to the size,
// writes the header back and seals. refused for a missing record, a payload outside its
// buffer, too little room, or CRYPTED, KT271_CRYPTED, FORCE, HIDED or SEALED already set.
SealStatus seal_rectangle(RectangleRecord* record, const SealKey& key);

// The run of a SEALED record's payload; nothing when the record is not sealed or its payload
// is outside its buffer or too short.
std::optional<SealRun> sealed_run_of(const RectangleRecord& record);

// Opens a SEALED record with its run's key, in place. On success the payload is plain, the
// data offset moves past the sealing's fields, the size drops by SEAL_OVERHEAD and SEALED is
// cleared (header written back), so that the check and restoration then work as for any
// record. On failure the record keeps SEALED (a cannot_open payload is zeroed): it must not
// be restored.
SealStatus open_rectangle(RectangleRecord* record, const SealKey& key);

// The keys of the runs an extraction meets, each derived once, all from one password (kept
// until the cache goes, then wiped).
class SealKeyCache {
  public:
    explicit SealKeyCache(std::string_view password);
    SealKeyCache(const SealKeyCache&) = delete;
    SealKeyCache& operator=(const SealKeyCache&) = delete;
    ~SealKeyCache();

    // The key of `run`, derived the first time the run is asked for; nullptr when it cannot
    // be (limits refused, no memory), with the reason in `status` when given. A refused run is
    // remembered and refused again without deriving.
    const SealKey* key_for(const SealRun& run, SealStatus* status = nullptr);
    // How many derivations ran.
    std::size_t derivations() const { return derivations_; }

  private:
    struct Entry;
    std::string password_;
    std::vector<Entry> entries_;
    std::size_t derivations_ = 0;
};

}  // namespace kt
