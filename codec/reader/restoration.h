#pragma once
// Turns a plain rectangle record back into the file (or the part of a file) it stores, in the
// output folder; applies IPS patches to the file they name.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "codec/line_sink.h"
#include "core/container_header.h"
#include "core/output.h"

namespace kt {

// The largest file a restoration writes: what the writer accepts, 4 GiB - 1 bytes.
inline constexpr std::uint64_t MAX_RESTORED_SIZE = 0xFFFFFFFFull;

// The stored file name: the name field up to its first zero byte, at most 42 bytes.
std::string output_name(const ContainerHeader& header);

// How many bytes of parts waiting for their turn are held in memory; beyond it they wait in a
// temporary file of the output folder.
inline constexpr std::uint64_t HOLD_MEMORY_BUDGET = std::uint64_t{16} << 20;

// Where restored files go and whether existing files may be replaced.
struct RestoreOptions {
    const OutputFolder* folder = nullptr;
    Existing existing = Existing::KEEP;
    LineSink* lines = nullptr;  // where the codec's lines go
    // The files this run reads: never written, replaced or patched, whatever `existing` says.
    const std::vector<FileIdentity>* inputs = nullptr;
    // Bytes of parts that came before their turn kept in memory; the rest wait on disk.
    std::uint64_t hold_in_memory = HOLD_MEMORY_BUDGET;
    // When the names of the files written reach the disk (see FolderSync); an extraction
    // syncs the folder once, at its end.
    FolderSync folder_sync = FolderSync::EACH_NAME;
};

// What a restoration did beyond its result.
struct RestoreDetails {
    std::string why;    // when nothing was written: why, in a few words
    bool kept = false;  // nothing written because a file of that name exists (see Existing)
    // A patch whose target exists but may not be changed was written as its patch file
    // instead; this holds that file's name.
    std::string patch_kept_as;
};

// The bytes the record's file takes once restored: the known header left out, the payload and
// the zeros trimmed. For a record that is not a patch.
std::uint64_t restored_size(const ContainerHeader& header);

// Whether a file of `size` bytes may be written at `name` before a byte of it is: within
// MAX_RESTORED_SIZE and the folder's free space (else RESULT_DOES_NOT_FIT), and with no file
// standing there that options.existing keeps, that its user may not write, or that is not a
// regular file (RESULT_REFUSED, after the codec's unsafe-name line). RESULT_OK when it may.
int check_output(const RestoreOptions& options, const std::string& name, std::uint64_t size,
                 RestoreDetails* details = nullptr);

// Adds the record's bytes to `out`: the known header when one was left out, the payload, then
// the trimmed zero bytes (by making the file longer, which writes nothing); reports the known
// header's line and the crypted-file warning. The record's flags are normalised first. Returns
// RESULT_OK; RESULT_DOES_NOT_FIT for an unknown known-header kind or a payload that runs past
// the data buffer (nothing added); RESULT_CANNOT_OPEN when a write failed. With `check`, carries
// the CRC-16 of the bytes added on from the value it holds (see crc16_ccitt_more).
int add_restored_bytes(RectangleRecord* record, OutputFile& out, LineSink& lines, std::uint16_t* check = nullptr);

// A payload handed over a block at a time: it calls `put` with each block in order and says
// false when it could not give every block (or `put` said false).
using PayloadSource = std::function<bool(const std::function<bool(const std::uint8_t*, std::size_t)>& put)>;

// add_restored_bytes for a header whose flags are normalised already and its `h.size` payload
// bytes from `payload`. With `payload_check`: when it holds a value, that is the crc16_ccitt of
// the payload, which is then not read for `check`; else it receives it (taken as the payload
// is written). RESULT_MISSING when the source did not give h.size bytes.
int add_restored_blocks(const ContainerHeader& h, const PayloadSource& payload, OutputFile& out, LineSink& lines,
                        std::uint16_t* check = nullptr, std::optional<std::uint16_t>* payload_check = nullptr);

// add_restored_blocks for a payload wherever it stands (in the picture itself, when nothing
// had to be changed).
int add_restored_payload(const ContainerHeader& h, const std::uint8_t* payload, OutputFile& out, LineSink& lines,
                         std::uint16_t* check = nullptr, std::optional<std::uint16_t>* payload_check = nullptr);

// Writes the record's file (a whole file, or part 0 alone) under its stored name. A patch
// (PATCH) goes to apply_ips_patch instead. Returns RESULT_OK when written; RESULT_MISSING for a
// missing record or folder; RESULT_CANNOT_OPEN when it cannot be written; RESULT_REFUSED for an
// unsafe stored name, a name at which something other than a regular file stands (never
// written through), or an existing file kept (report.kept) or not writable; RESULT_DOES_NOT_FIT
// for an unknown known-header kind, a payload that runs past the data buffer, or a file larger
// than MAX_RESTORED_SIZE or than the folder's free space. Nothing under the name changes
// unless the whole file was written.
int restore_file(RectangleRecord* record, const RestoreOptions& options, RestoreDetails* details = nullptr);

// restore_file for a rectangle read where it stands, with no record: `header` as stored (its
// flags are normalised here) and its `payload`, header.size bytes that need no deciphering.
// RESULT_REFUSED for a patch, which is applied from its record; RESULT_DOES_NOT_FIT for no
// payload; else as restore_file.
int restore_payload(const ContainerHeader& header, const std::uint8_t* payload, const RestoreOptions& options,
                    RestoreDetails* details = nullptr);

// Applies the record's IPS patch to the file `target` in the output folder. When there is no
// such file, or it exists and options.existing is KEEP, writes the patch as "patch_" + target +
// ".ips" instead. The patched target replaces the old file only once it is completely
// written. Returns RESULT_OK when patched or written; RESULT_CANNOT_OPEN when the output cannot
// be written; RESULT_REFUSED for a missing record or name, no data, no PATCH flag, a size of 2
// or less, an unsafe target name, a target (or patch file) that is not a regular file, a target
// not writable, or a patch file kept; RESULT_DOES_NOT_FIT for a corrupted patch, in which case
// the target stays as it was, or a target too large.
int apply_ips_patch(RectangleRecord* record, const char* target, const RestoreOptions& options,
                    RestoreDetails* details = nullptr);

// Records kept until their turn comes: in memory within a budget, beyond it in one unnamed
// temporary file of the output folder that vanishes with the object (or the process).
class PartHold {
  public:
    // `folder` receives the temporary file when one is needed (nothing is kept beyond the
    // budget without one).
    explicit PartHold(const OutputFolder* folder, std::uint64_t budget = HOLD_MEMORY_BUDGET)
        : folder_(folder), budget_(budget) {}
    PartHold(const PartHold&) = delete;
    PartHold& operator=(const PartHold&) = delete;
    ~PartHold();

    // Keeps the record's header and payload; a ticket to have them back (see give), or nothing (with the
    // reason in `why`) when they could not be kept.
    std::optional<std::size_t> keep(const RectangleRecord& record, std::string* why = nullptr);
    // The same for a header and its `header.size` payload bytes wherever they stand; `check`,
    // when given, receives the payload's crc16_ccitt, taken as it is kept.
    std::optional<std::size_t> keep(const ContainerHeader& header, const std::uint8_t* payload,
                                    std::string* why = nullptr, std::uint16_t* check = nullptr);
    // The header kept under the ticket.
    const ContainerHeader& header(std::size_t ticket) const { return slots_.at(ticket).header; }
    // Hands the payload kept under the ticket to `put`, a block at a time, then frees the
    // ticket. False (with `why` when the reading failed) when not every block was given.
    bool give(std::size_t ticket, const std::function<bool(const std::uint8_t*, std::size_t)>& put,
              std::string* why = nullptr);
    // Forgets what the ticket holds.
    void drop(std::size_t ticket);
    // Bytes held in memory now.
    std::uint64_t in_memory() const { return in_memory_; }

  private:
    struct Slot {
        ContainerHeader header;
        std::vector<std::uint8_t> payload;  // empty when it waits in the file
        std::uint64_t at = 0;               // where it waits in the file
        bool in_file = false;
    };
    bool open_file(std::string* why);

    const OutputFolder* folder_;
    std::uint64_t budget_;
    std::uint64_t in_memory_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::size_t> free_;
    int fd_ = -1;
    std::uint64_t file_end_ = 0;
    std::vector<std::uint8_t> block_;  // what is read back from the file, a block at a time
};

}  // namespace kt
