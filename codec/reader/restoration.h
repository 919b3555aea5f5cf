#pragma once
// Turns a plain rectangle record back into the file (or the part of a file) it stores, in the
// output folder; applies IPS patches to the file they name.
#include <cstdint>
#include <string>

#include "codec/report.h"
#include "core/container_header.h"
#include "core/output.h"

namespace kt {

// The largest file a restoration writes: what the writer accepts, 4 GiB - 1 bytes.
inline constexpr std::uint64_t MAX_RESTORED_SIZE = 0xFFFFFFFFull;

// The stored file name: the name field up to its first zero byte, at most 42 bytes.
std::string output_name(const ContainerHeader& header);

// Where restored files go and whether existing files may be replaced.
struct RestoreOptions {
    const OutputFolder* folder = nullptr;
    Existing existing = Existing::KEEP;
    Report* report = nullptr;  // where the codec's lines go
};

// What a restoration did beyond its result.
struct RestoreReport {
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
                 RestoreReport* report = nullptr);

// Adds the record's bytes to `out`: the known header when one was left out, the payload, then
// the trimmed zero bytes (by making the file longer, which writes nothing); reports the known
// header's line and the crypted-file warning. The record's flags are normalised first. Returns
// RESULT_OK; RESULT_DOES_NOT_FIT for an unknown known-header kind or a payload that runs past
// the data buffer (nothing added); RESULT_CANNOT_OPEN when a write failed.
int add_restored_bytes(RectangleRecord* record, OutputFile& out, Report& lines);

// Writes the record's file (a whole file, or part 0 alone) under its stored name. A patch
// (PATCH) goes to apply_ips_patch instead. Returns RESULT_OK when written; RESULT_MISSING for a
// missing record or folder; RESULT_CANNOT_OPEN when it cannot be written; RESULT_REFUSED for an
// unsafe stored name, a name at which something other than a regular file stands (never
// written through), or an existing file kept (report.kept) or not writable; RESULT_DOES_NOT_FIT
// for an unknown known-header kind, a payload that runs past the data buffer, or a file larger
// than MAX_RESTORED_SIZE or than the folder's free space. Nothing under the name changes
// unless the whole file was written.
int restore_file(RectangleRecord* record, const RestoreOptions& options, RestoreReport* report = nullptr);

// Applies the record's IPS patch to the file `target` in the output folder. When there is no
// such file, or it exists and options.existing is KEEP, writes the patch as "patch_" + target +
// ".ips" instead. The patched target replaces the old file only once it is completely
// written. Returns RESULT_OK when patched or written; RESULT_CANNOT_OPEN when the output cannot
// be written; RESULT_REFUSED for a missing record or name, no data, no PATCH flag, a size of 2
// or less, an unsafe target name, a target (or patch file) that is not a regular file, a target
// not writable, or a patch file kept; RESULT_DOES_NOT_FIT for a corrupted patch, in which case
// the target stays as it was, or a target too large.
int apply_ips_patch(RectangleRecord* record, const char* target, const RestoreOptions& options,
                    RestoreReport* report = nullptr);

}  // namespace kt
