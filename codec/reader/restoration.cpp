/*
 * Writes the files carried by found rectangles into an output folder, either whole or by applying
 * an IPS patch to a file already there, and holds parts of files aside until they can be written.
 * restore_file and restore_payload judge the name, then write_whole checks size, room and any
 * existing file, opens an OutputFile, writes the known header template, the payload in blocks and
 * its zero padding through add_restored_blocks, and commits. A patch record goes to
 * apply_ips_patch, which patches the target in memory and replaces it, or writes
 * patch_<target>.ips when the target is absent or must be kept. Failures record their first reason
 * in RestoreDetails and, for unsafe names or I/O, print a line through the LineSink. PartHold
 * keeps payloads by ticket, in memory up to its budget and beyond that in a scratch file, and
 * gives each back once.
 */
#include "codec/reader/restoration.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "codec/ips_format.h"
#include "codec/known_headers.h"
#include "codec/reader/ips_patch.h"
#include "core/names.h"
#include "core/results.h"

namespace kt {
namespace {

// Payloads go to their file in blocks of this size: small enough to stay in the processor's
// cache between their check and their write.
constexpr std::size_t RESTORE_BLOCK = std::size_t{256} << 10;

// The payload must lie inside the data buffer; the scanner guarantees it for what it finds.
bool payload_in_buffer(const RectangleRecord& r) {
    // Summed in 64 bits so that offset plus size cannot wrap: an offset of 10 and a size of 90
    // need at least 100 bytes of data.
    return std::uint64_t{r.header.data_offset} + r.header.size <= r.data.size();
}

// The codec's line for a name refused as unsafe, with the name in the form shown_name gives for
// lines.
void say_unsafe(LineSink& lines, const std::string& name) {
    lines.say("Cannot write %s unsafe file name...\n", shown_name(name).c_str());
}

void say_io_error(LineSink& lines, const std::string& name) {
    lines.say("Cannot write %s I/O error...\n", shown_name(name).c_str());
}

// Only the first reason is kept, so a later failure in the same restore does not hide the one that
// stopped it; null details are ignored.
void set_why(RestoreDetails* details, const std::string& text) {
    if (details != nullptr && details->why.empty()) details->why = text;
}

// A file of `size` bytes must stay within what the writer accepts and what the folder holds.
int check_room(const OutputFolder& folder, std::uint64_t size, RestoreDetails* details) {
    // The writer's limit is judged first, whatever room the folder has.
    if (size > MAX_RESTORED_SIZE) {
        set_why(details, "it would be " + std::to_string(size) + " bytes, more than the 4294967295 a file may have");
        return RESULT_DOES_NOT_FIT;
    }
    // When the folder cannot tell its free space, only the size limit applies.
    const std::optional<std::uint64_t> room = folder.free_space();
    if (room && size > *room) {
        set_why(details,
                "it would be " + std::to_string(size) + " bytes, and the folder has room for " + std::to_string(*room));
        return RESULT_DOES_NOT_FIT;
    }
    return RESULT_OK;
}

// True when `name` in the folder is one of the files this run reads.
bool is_input(const OutputFolder& folder, const std::string& name, const std::vector<FileIdentity>* inputs) {
    // With no inputs listed nothing can clash; otherwise the comparison is by the identity the
    // folder reports for the name, not by the name itself.
    if (inputs == nullptr || inputs->empty()) return false;
    const std::optional<FileIdentity> there = folder.identity_of(name);
    return there && std::find(inputs->begin(), inputs->end(), *there) != inputs->end();
}

// Whether a file already at `name` stops the output, before anything is written. RESULT_OK
// when the name is free or may be replaced.
int check_existing(const OutputFolder& folder, const std::string& name, Existing existing, LineSink& lines,
                   RestoreDetails* details, const std::vector<FileIdentity>* inputs) {
    // The input check comes before the entry kind, so even with Existing::REPLACE a picture being
    // read is never overwritten.
    if (is_input(folder, name, inputs)) {
        set_why(details, "it would replace " + shown_name(name) + ", one of the pictures being read");
        return RESULT_REFUSED;
    }
    // Only a regular file goes on to the keep or replace rule; no entry at all means the name is
    // free.
    switch (folder.kind_of(name)) {
        case EntryKind::NONE:
            return RESULT_OK;
        case EntryKind::OTHER:
            say_unsafe(lines, name);
            set_why(details, "something other than a regular file stands at its name");
            return RESULT_REFUSED;
        case EntryKind::REGULAR:
            break;
    }
    // With KEEP any existing regular file refuses the output, and details->kept lets the caller
    // tell a kept file from a failure.
    if (existing == Existing::KEEP) {
        if (details != nullptr) details->kept = true;
        set_why(details, "a file of that name exists");
        return RESULT_REFUSED;
    }
    // Even with REPLACE, a read-only file is refused before anything is written.
    if (!folder.may_write(name)) {
        set_why(details, "the file of that name is read-only");
        return RESULT_REFUSED;
    }
    return RESULT_OK;
}

// Commits the output and turns its failure into the codec's line and the details.
int finish(OutputFile& out, Existing existing, FolderSync sync, LineSink& lines, RestoreDetails* details) {
    const std::string name = out.name();
    std::string why;
    // Only RESULT_CANNOT_OPEN prints the I/O line; every other commit failure only records its
    // reason.
    const int committed = out.commit(existing, &why, sync);
    if (committed == RESULT_OK) return RESULT_OK;
    if (committed == RESULT_CANNOT_OPEN) say_io_error(lines, name);
    set_why(details, why);
    return committed;
}

// Saves the patch payload as patch_<target>.ips and never replaces a file of that name, as both
// the check and the commit use Existing::KEEP. When the payload was stored without the IPS magic
// (known-header kind KNOWN_IPS), the magic is written first so the saved file is a whole IPS
// patch.
int write_patch_file(RectangleRecord* record, const std::string& target, const RestoreOptions& options,
                     RestoreDetails* details) {
    const ContainerHeader& h = record->header;
    const bool magic_left_out = (h.flags & KNOW_HEADER) && h.known_header_kind() == KNOWN_IPS;
    const std::string patch_name = "patch_" + target + ".ips";
    const int free =
        check_existing(*options.folder, patch_name, Existing::KEEP, *options.lines, details, options.inputs);
    if (free != RESULT_OK) return free;
    OutputFile out;
    std::string why;
    const int opened = out.open(*options.folder, patch_name, &why);
    if (opened != RESULT_OK) {
        say_io_error(*options.lines, patch_name);
        set_why(details, why);
        return opened;
    }
    if (magic_left_out) out.write(IPS_MAGIC.data(), IPS_MAGIC.size());
    out.write(record->data.data() + h.data_offset, h.size);
    return finish(out, Existing::KEEP, options.folder_sync, *options.lines, details);
}

// Whether a rectangle may be written under `name`: a plain file name (else the codec's line,
// and `unsafe_why`: RESULT_REFUSED) and its payload at hand (else RESULT_DOES_NOT_FIT).
int check_record(bool payload_at_hand, const std::string& name, const RestoreOptions& options, RestoreDetails* details,
                 const char* unsafe_why) {
    // The name is judged before the payload, so an unsafe name prints its line even when the
    // rectangle is also damaged.
    if (!is_safe_file_name(name)) {
        say_unsafe(*options.lines, name);
        set_why(details, unsafe_why);
        return RESULT_REFUSED;
    }
    if (!payload_at_hand) {
        set_why(details, "its rectangle is damaged");
        return RESULT_DOES_NOT_FIT;
    }
    return RESULT_OK;
}

}  // namespace

// Room is judged before the name is looked up in the folder, so an output too large is refused by
// size alone.
int check_output(const RestoreOptions& options, const std::string& name, std::uint64_t size, RestoreDetails* details) {
    if (const int room = check_room(*options.folder, size, details); room != RESULT_OK) return room;
    return check_existing(*options.folder, name, options.existing, *options.lines, details, options.inputs);
}

// The name field need not end in a zero byte: strnlen stops at NAME_FIELD_SIZE, so a full field
// gives a name of exactly that length, and a field holding "a.exe" followed by zeros gives
// "a.exe".
std::string output_name(const ContainerHeader& header) {
    const auto* begin = reinterpret_cast<const char*>(header.name.data());
    return std::string(begin, strnlen(begin, NAME_FIELD_SIZE));
}

// Template bytes (only with KNOW_HEADER) plus payload plus zero padding: a 64-byte template, a
// size of 1000 and a stub_added_size of 24 give 1088.
std::uint64_t restored_size(const ContainerHeader& h) {
    const std::uint64_t known = (h.flags & KNOW_HEADER) ? known_header_template(h.known_header_kind()).size() : 0;
    return known + h.size + h.stub_added_size;
}

// Adds a record's bytes to an output already opened by the caller, who commits it; the header is
// written back before its offsets are used to find the payload.
int add_restored_bytes(RectangleRecord* record, OutputFile& out, LineSink& lines, std::uint16_t* check) {
    if (record == nullptr) return RESULT_MISSING;
    write_back_header(record);
    if (!payload_in_buffer(*record)) return RESULT_DOES_NOT_FIT;
    return add_restored_payload(record->header, record->data.data() + record->header.data_offset, out, lines, check);
}

// Writes in file order the known header template, the payload taken from `payload`, then
// stub_added_size zeros. `check` carries a running crc16 over everything written, while
// `payload_check` receives the payload's own check or, when it already holds one, supplies it.
int add_restored_blocks(const ContainerHeader& h, const PayloadSource& payload, OutputFile& out, LineSink& lines,
                        std::uint16_t* check, std::optional<std::uint16_t>* payload_check) {
    const std::string& name = out.name();
    const bool known = (h.flags & KNOW_HEADER) != 0;
    const std::uint16_t kind = h.known_header_kind();
    // An unknown kind is refused before any byte is written.
    if (known && known_header_template(kind).empty()) {
        // Spelt as it always was (see line_sink.h).
        lines.say("%s\n", "Error : unknow header id");
        return RESULT_DOES_NOT_FIT;
    }
    if (known) {
        // The length written and checked comes from known_header_length rather than the template's
        // size.
        const std::uint32_t length = known_header_length(kind, lines);  // kind 1 greets here
        const auto bytes = known_header_template(kind);
        // The template bytes are folded into the running check first, matching their place in the
        // file.
        if (check != nullptr) *check = crc16_ccitt_more(*check, bytes.data(), length);
        switch (kind) {
            case KNOWN_PACKED_PE:
                out.write(bytes.data(), length);
                lines.say("%s copy farbrausch header\n", shown_name(name).c_str());
                break;
            case KNOWN_DOS_STUB:
                out.write(bytes.data(), length);
                lines.say("%s copy mingwin win32 header\n", shown_name(name).c_str());
                break;
            case KNOWN_MZ:
                lines.say("%s copy mz header yeah ! save 2 bytes ;)\n", shown_name(name).c_str());
                out.write(bytes.data(), length);
                break;
            default:
                lines.say("%s copy ips 'PATCH' header yeah ! save 5 bytes ;)\n", shown_name(name).c_str());
                out.write(bytes.data(), length);
                break;
        }
    }
    // Crypted payloads are written as they stand; only a warning line marks them.
    if (h.flags & (CRYPTED | KT271_CRYPTED)) lines.say("%s\n", "Warning : writing crypted file !");
    // The payload's check is taken a block at a time just before the block is written, while
    // its bytes are still in the processor's cache; a check known already is not taken again.
    const bool known_check = payload_check != nullptr && payload_check->has_value();
    // With a check already known, the per-block crc is skipped and that value stands for the
    // payload's check.
    const bool wants_check = check != nullptr || payload_check != nullptr;
    std::uint16_t own = known_check ? **payload_check : CRC16_START;
    std::uint64_t given = 0;
    // The block callback returns the write's result, so a failed write stops the source, and
    // `whole` reports whether the source reached its end.
    const bool whole = payload([&](const std::uint8_t* block, std::size_t n) {
        if (wants_check && !known_check) own = crc16_ccitt_more(own, block, n);
        given += n;
        return out.write(block, n);
    });
    // A write error is reported before a short payload, so an I/O failure wins over missing bytes.
    if (!out.ok()) return RESULT_CANNOT_OPEN;
    // A source that stops after 600 of 1000 bytes gives RESULT_MISSING, and no padding is added.
    if (!whole || given != h.size) return RESULT_MISSING;
    out.add_zeros(h.stub_added_size);
    if (payload_check != nullptr) *payload_check = own;
    // combine appends the payload's check over h.size bytes to the running check without reading
    // the bytes again, and zeros then extends it over the padding, giving the check of header,
    // payload and zeros taken in one pass.
    if (check != nullptr) {
        *check = crc16_ccitt_combine(*check, own, h.size);
        *check = crc16_ccitt_zeros(*check, h.stub_added_size);
    }
    return out.ok() ? RESULT_OK : RESULT_CANNOT_OPEN;
}

int add_restored_payload(const ContainerHeader& h, const std::uint8_t* payload, OutputFile& out, LineSink& lines,
                         std::uint16_t* check, std::optional<std::uint16_t>* payload_check) {
    // Feeds the payload in RESTORE_BLOCK slices: a 600 KiB payload goes out as 256, 256 and 88
    // KiB.
    const auto blocks = [&](const std::function<bool(const std::uint8_t*, std::size_t)>& put) {
        for (std::size_t at = 0; at < h.size;) {
            const std::size_t n = std::min<std::size_t>(RESTORE_BLOCK, h.size - at);
            if (!put(payload + at, n)) return false;
            at += n;
        }
        return true;
    };
    return add_restored_blocks(h, blocks, out, lines, check, payload_check);
}

namespace {

// The file of a rectangle that is not a patch, its name judged and its payload (h.size bytes)
// at hand, written under `name`.
int write_whole(const ContainerHeader& h, const std::uint8_t* payload, const std::string& name,
                const RestoreOptions& options, RestoreDetails* details) {
    // An unknown kind is refused before anything is written.
    if ((h.flags & KNOW_HEADER) && known_header_template(h.known_header_kind()).empty()) {
        // Spelt as it always was (see line_sink.h).
        options.lines->say("%s\n", "Error : unknow header id");
        // An unknown header kind is reported to the caller as a damaged rectangle.
        set_why(details, "its rectangle is damaged");
        return RESULT_DOES_NOT_FIT;
    }
    // Size, room and any existing file are judged against the whole restored size before the
    // output is opened, so nothing is created when they fail.
    if (const int free = check_output(options, name, restored_size(h), details); free != RESULT_OK) {
        return free;
    }

    OutputFile out;
    std::string why;
    const int opened = out.open(*options.folder, name, &why);
    if (opened != RESULT_OK) {
        // A refusal from open means the folder rejected the name, so it is shown as unsafe; any
        // other failure is shown as I/O.
        if (opened == RESULT_REFUSED) {
            say_unsafe(*options.lines, name);
        } else {
            say_io_error(*options.lines, name);
        }
        set_why(details, why);
        return opened;
    }
    // No check is asked for here, so the payload's crc is never taken on this path.
    const int added = add_restored_payload(h, payload, out, *options.lines);
    if (added == RESULT_CANNOT_OPEN) {
        say_io_error(*options.lines, name);
        std::string failed;
        out.commit(options.existing, &failed, options.folder_sync);  // removes the temporary file and says why
        set_why(details, failed);
        return RESULT_CANNOT_OPEN;
    }
    // A short payload leaves the output uncommitted and reports the rectangle as damaged.
    if (added != RESULT_OK) {
        set_why(details, "its rectangle is damaged");
        return added;
    }
    return finish(out, options.existing, options.folder_sync, *options.lines, details);
}

}  // namespace

// Patch records go to apply_ips_patch with the record's own name as the target; any other record
// must have a plain name and its payload inside the buffer before write_whole runs.
int restore_file(RectangleRecord* record, const RestoreOptions& options, RestoreDetails* details) {
    if (record == nullptr || options.folder == nullptr || options.lines == nullptr) return RESULT_MISSING;
    const std::string name = output_name(record->header);
    write_back_header(record);
    const ContainerHeader& h = record->header;
    // A patch is sent on before the bounds check here, since apply_ips_patch makes its own.
    if (h.flags & PATCH) return apply_ips_patch(record, name.c_str(), options, details);

    if (const int fit =
            check_record(payload_in_buffer(*record), name, options, details, "its name is not a plain file name");
        fit != RESULT_OK) {
        return fit;
    }
    return write_whole(h, record->data.data() + h.data_offset, name, options, details);
}

int restore_payload(const ContainerHeader& header, const std::uint8_t* payload, const RestoreOptions& options,
                    RestoreDetails* details) {
    if (options.folder == nullptr || options.lines == nullptr) return RESULT_MISSING;
    // Works on a copy so that normalising the flags leaves the caller's header as it was.
    ContainerHeader h = header;
    h.flags = normalise_flags(h.flags);
    if (h.flags & PATCH) return RESULT_REFUSED;  // a patch is applied from its record
    const std::string name = output_name(h);
    // Without a record there is no buffer size to check against, so a non-null payload is what
    // counts as having it at hand.
    if (const int fit = check_record(payload != nullptr, name, options, details, "its name is not a plain file name");
        fit != RESULT_OK) {
        return fit;
    }
    return write_whole(h, payload, name, options, details);
}

// Missing record, target, data, folder or sink gives RESULT_REFUSED here, unlike the
// RESULT_MISSING of restore_file.
int apply_ips_patch(RectangleRecord* record, const char* target, const RestoreOptions& options,
                    RestoreDetails* details) {
    if (record == nullptr || target == nullptr || record->data.empty() || options.folder == nullptr ||
        options.lines == nullptr) {
        return RESULT_REFUSED;
    }
    const ContainerHeader& h = record->header;
    if (!(h.flags & PATCH) || h.size <= 2) return RESULT_REFUSED;
    if (const int fit = check_record(payload_in_buffer(*record), target, options, details,
                                     "the name of its target is not a plain file name");
        fit != RESULT_OK) {
        return fit;
    }
    const OutputFolder& folder = *options.folder;
    const bool magic_left_out = (h.flags & KNOW_HEADER) && h.known_header_kind() == KNOWN_IPS;
    const std::uint8_t* data = record->data.data();

    // Only a regular file is patched, and only the file itself, never what a link names.
    const EntryKind kind = folder.kind_of(target);
    if (kind == EntryKind::OTHER) {
        say_unsafe(*options.lines, target);
        set_why(details, "something other than a regular file stands at its target's name");
        return RESULT_REFUSED;
    }
    // A missing target is not a failure: the patch is saved beside where it would be, as
    // patch_<target>.ips.
    if (kind == EntryKind::NONE) {
        const std::string patch_name = std::string("patch_") + target + ".ips";
        options.lines->say("%s not found writing %s...\n", shown_name(target).c_str(), shown_name(patch_name).c_str());
        return write_patch_file(record, target, options, details);
    }
    // An existing file changes only when its user asked for it; else the patch is kept beside it.
    if (options.existing == Existing::KEEP) {
        const int written = write_patch_file(record, target, options, details);
        if (written == RESULT_OK && details != nullptr)
            details->patch_kept_as = std::string("patch_") + target + ".ips";
        return written;
    }
    // The input and read-only checks belong only to the path that changes the target.
    if (is_input(folder, target, options.inputs)) {
        set_why(details, "its target " + shown_name(target) + " is one of the pictures being read");
        return RESULT_REFUSED;
    }
    if (!folder.may_write(target)) {
        set_why(details, "its target is read-only");
        return RESULT_REFUSED;
    }
    std::vector<std::uint8_t> content;
    std::string read_why;
    // The target is read whole into memory, up to MAX_RESTORED_SIZE, so every record is applied
    // before anything on disk is touched.
    const int read = folder.read_file(target, content, MAX_RESTORED_SIZE, &read_why);
    if (read != RESULT_OK) {
        if (read == RESULT_REFUSED) say_unsafe(*options.lines, target);
        set_why(details, "its target cannot be read: " + read_why);
        return read;
    }
    options.lines->say("%s found patching...\n", shown_name(target).c_str());

    // Records begin after the magic when the payload still holds it: with data_offset 100 and a
    // magic of m bytes they run from 100 + m to 100 + size.
    const std::uint64_t records = std::uint64_t{h.data_offset} + (magic_left_out ? 0 : IPS_MAGIC.size());
    const std::uint64_t end = std::uint64_t{h.data_offset} + h.size;
    std::string walk_why;
    // A payload holding only the magic applies no records, and the target is written back
    // unchanged.
    if (records < end) {
        const int walked = apply_ips_records(data + records, end - records, content, *options.lines, &walk_why);
        if (walked != RESULT_OK) {
            set_why(details, walk_why);
            return walked;  // the target stays as it was
        }
    }
    OutputFile out;
    std::string why;
    // The patched content goes to a new OutputFile committed with REPLACE, so the old target stays
    // until the commit.
    if (out.open(folder, target, &why) != RESULT_OK) {
        set_why(details, why);
        return RESULT_CANNOT_OPEN;
    }
    out.write(content.data(), content.size());
    const int committed = out.commit(Existing::REPLACE, &why, options.folder_sync);
    if (committed != RESULT_OK) set_why(details, why);
    return committed == RESULT_OK ? RESULT_OK : committed;
}

// Closing the scratch descriptor ends the file holding the filed parts.
PartHold::~PartHold() {
    if (fd_ >= 0) ::close(fd_);
}

// An unnamed file in the output folder, gone when closed; where the file system cannot make
// one, a named one removed at once.
bool PartHold::open_file(std::string* why) {
    // The scratch file is opened lazily, the first time a part will not fit in memory, and reused
    // afterwards.
    if (fd_ >= 0) return true;
    if (folder_ == nullptr || !folder_->is_open()) {
        if (why != nullptr) *why = "no folder to hold parts in";
        return false;
    }
    std::string reason;
    fd_ = folder_->scratch_file(&reason);
    if (fd_ < 0 && why != nullptr) *why = "cannot hold parts in the output folder: " + reason;
    return fd_ >= 0;
}

std::optional<std::size_t> PartHold::keep(const RectangleRecord& record, std::string* why) {
    const ContainerHeader& h = record.header;
    // Summed in 64 bits so that offset plus size cannot wrap.
    if (std::uint64_t{h.data_offset} + h.size > record.data.size()) {
        if (why != nullptr) *why = "its rectangle is damaged";
        return std::nullopt;
    }
    return keep(h, record.data.data() + h.data_offset, why);
}

std::optional<std::size_t> PartHold::keep(const ContainerHeader& h, const std::uint8_t* payload, std::string* why,
                                          std::uint16_t* check) {
    Slot slot;
    slot.header = h;
    // The check is taken a block at a time just before the block is kept, from the cache.
    std::uint16_t own = CRC16_START;
    try {
        // A part stays in memory while the running total stays within budget_: with a 1 MiB budget
        // and 900 KiB held, a 200 KiB part goes to the file.
        if (in_memory_ + h.size <= budget_) {
            slot.payload.assign(payload, payload + h.size);
            in_memory_ += h.size;
            if (check != nullptr) own = crc16_ccitt(payload, h.size);
        } else {
            if (!open_file(why)) return std::nullopt;
            // pwrite at explicit offsets from file_end_ puts parts back to back, whatever the
            // descriptor's position.
            for (std::uint64_t done = 0; done < h.size;) {
                const std::size_t block =
                    static_cast<std::size_t>(std::min<std::uint64_t>(RESTORE_BLOCK, h.size - done));
                if (check != nullptr) own = crc16_ccitt_more(own, payload + done, block);
                for (std::size_t put = 0; put < block;) {
                    const ssize_t n =
                        ::pwrite(fd_, payload + done + put, block - put, static_cast<off_t>(file_end_ + done + put));
                    // An interrupted write is retried; zero or an error ends the part with nothing
                    // kept, and file_end_ is not advanced, so the next part writes over those
                    // bytes.
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        if (why != nullptr) *why = std::string("cannot hold a part: ") + std::strerror(errno);
                        return std::nullopt;
                    }
                    put += static_cast<std::size_t>(n);
                }
                done += block;
            }
            slot.at = file_end_;
            slot.in_file = true;
            file_end_ += h.size;
        }
        if (check != nullptr) *check = own;
        // A freed ticket is reused before slots_ grows; a ticket is an index into slots_.
        if (!free_.empty()) {
            const std::size_t ticket = free_.back();
            free_.pop_back();
            slots_[ticket] = std::move(slot);
            return ticket;
        }
        slots_.push_back(std::move(slot));
    } catch (const std::bad_alloc&) {
        if (why != nullptr) *why = "out of memory";
        return std::nullopt;
    }
    return slots_.size() - 1;
}

// Hands the part to `put` in one call when in memory or in block-sized calls when filed, then
// drops it whether or not that succeeded, so each ticket is given at most once.
bool PartHold::give(std::size_t ticket, const std::function<bool(const std::uint8_t*, std::size_t)>& put,
                    std::string* why) {
    Slot& slot = slots_.at(ticket);
    bool given = true;
    if (!slot.in_file) {
        given = put(slot.payload.data(), slot.payload.size());
    } else {
        // Read back a block at a time into a buffer that serves every part.
        const std::uint64_t size = slot.header.size;
        // The read-back buffer is made on the first filed give and kept for every later one.
        if (block_.empty()) block_.resize(RESTORE_BLOCK);
        for (std::uint64_t done = 0; given && done < size;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block_.size(), size - done));
            const ssize_t n = ::pread(fd_, block_.data(), want, static_cast<off_t>(slot.at + done));
            // An interrupted read is retried; a read of zero bytes, the file ending early, is
            // reported as EIO.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (why != nullptr)
                    *why = std::string("cannot read a held part back: ") + std::strerror(n < 0 ? errno : EIO);
                given = false;
                break;
            }
            // Once `put` returns false the loop stops, and the part is still dropped.
            given = put(block_.data(), static_cast<std::size_t>(n));
            done += static_cast<std::uint64_t>(n);
        }
    }
    drop(ticket);
    return given;
}

// Resets the slot, releasing its memory, and returns the ticket for reuse; in_memory_ shrinks only
// for in-memory parts, and file_end_ is not moved back, so a filed part's space stays taken in the
// scratch file.
void PartHold::drop(std::size_t ticket) {
    Slot& slot = slots_.at(ticket);
    if (!slot.in_file) in_memory_ -= slot.payload.size();
    slot = Slot{};
    free_.push_back(ticket);
}

}  // namespace kt
