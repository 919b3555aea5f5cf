#include "codec/reader/restored_files.h"

#include <utility>

#include "core/cipher.h"
#include "core/names.h"
#include "core/results.h"

namespace kt {
namespace {

constexpr const char* CHECK_FAILED = "its check failed: a wrong password or home key, or a damaged picture";

std::string restored_why(int result) {
    switch (result) {
        case RESULT_REFUSED:
            return "its name or its target was refused";
        case RESULT_CANNOT_OPEN:
            return "it could not be written";
        default:
            return "its rectangle is damaged";
    }
}

// The payload of a part's bytes in memory; nullptr when it is held or a record's payload runs
// past its data.
const std::uint8_t* payload_of(const PartBytes& bytes) {
    if (!bytes.record) return bytes.payload;
    const ContainerHeader& h = bytes.record->header;
    if (std::uint64_t{h.data_offset} + h.size > bytes.record->data.size()) return nullptr;
    return bytes.record->data.data() + h.data_offset;
}

const ContainerHeader& header_of(const PartBytes& bytes) { return bytes.record ? bytes.record->header : bytes.header; }

}  // namespace

RestoredFiles::RestoredFiles(const RestoreOptions& options, const char* password, std::function<bool()> stop_requested)
    : options_(options),
      password_(password),
      keys_(password != nullptr ? password : ""),
      stop_requested_(std::move(stop_requested)),
      hold_(options.folder, options.hold_in_memory) {}

bool RestoredFiles::restore_whole(RectanglePtr record, const ContainerHeader& stored, FileOutcome& outcome) {
    LineSink& lines = *options_.lines;
    outcome.checked = stored.checked() || (record && record->header.checked());
    if (!record) {
        outcome.why = "out of memory";
        return false;
    }
    if (!(record->header.flags & FORCE)) {
        const Opened opened = decipher(record.get(), outcome.name, lines);
        if (!opened.why.empty()) {
            outcome.needs_password = opened.needs_password;
            outcome.why = opened.why;
            return false;
        }
    }
    if (!payload_matches_check(*record)) {
        outcome.why = CHECK_FAILED;
        return false;
    }
    RestoreDetails details;
    return told(restore_file(record.get(), options_, &details), details, outcome);
}

bool RestoredFiles::restore_whole_at(const ContainerHeader& stored, const std::uint8_t* payload,
                                     std::optional<std::uint16_t> check, FileOutcome& outcome) {
    outcome.checked = stored.checked();
    if (stored.checked() && payload != nullptr) {
        if (!check) check = crc16_ccitt(payload, stored.size);
        if (*check != stored.check) {
            outcome.why = CHECK_FAILED;
            return false;
        }
    }
    RestoreDetails details;
    return told(restore_payload(stored, payload, options_, &details), details, outcome);
}

// Puts what a restoration of a whole file did into its outcome, and says the file's last line
// when it was written. True when it was.
bool RestoredFiles::told(int restored, const RestoreDetails& details, FileOutcome& outcome) {
    const std::string shown = shown_name(outcome.name);
    outcome.kept = details.kept;
    outcome.patch_kept_as = details.patch_kept_as;
    if (restored < RESULT_OK) {
        outcome.why = details.why.empty() ? restored_why(restored) : details.why;
        return false;
    }
    // Spelt as it always was (see line_sink.h).
    options_.lines->say("%s succefull extracted\n", shown.c_str());
    outcome.written = true;
    return true;
}

// Deciphers the record: with the password when it is CRYPTED, with the home key when it is
// KT271_CRYPTED, and opens it with its run's key when it is SEALED. Fails, after saying so,
// when it needs a password and none was given, and when a sealed record does not open.
RestoredFiles::Opened RestoredFiles::decipher(RectangleRecord* r, const std::string& name, LineSink& lines) {
    Opened opened;
    if ((r->header.flags & (CRYPTED | SEALED)) && password_ == nullptr) {
        lines.say("Error %s need to specify a crypt key (password)\n", shown_name(name).c_str());
        opened.why = "it needs a password";
        opened.needs_password = true;
        return opened;
    }
    if (r->header.flags & SEALED) {
        SealStatus status = SealStatus::damaged;
        opened.run = sealed_run_of(*r);
        if (opened.run) {
            if (const SealKey* key = keys_.key_for(*opened.run, &status)) status = open_rectangle(r, *key);
        }
        if (status != SealStatus::ok) {
            lines.say("Cannot open sealed %s\n", shown_name(name).c_str());
            opened.why = seal_status_text(status);
        }
        return opened;
    }
    if (r->header.flags & CRYPTED) {
        // The password itself is never shown.
        lines.say("Decrypting %s if your password '%s' is wrong the result too !\n", shown_name(name).c_str(), "***");
        decipher_rectangle(r, password_);
    }
    if (r->header.flags & KT271_CRYPTED) decipher_rectangle_home(r);
    return opened;
}

void RestoredFiles::give_up(PartedWriting& file, const std::string& why) {
    if (file.given_up) return;
    file.given_up = true;
    file.why = why;
    if (file.out.is_open()) file.out.discard();
    for (auto& [number, part] : file.waiting) {
        if (part.ticket) hold_.drop(*part.ticket);
    }
    file.waiting.clear();
}

// Part `number` of the parted file, deciphered and checked now; written when it is the one
// due, else kept until it is.
void RestoredFiles::add_part(const std::string& name, PartedWriting& file, const GatheredParts& gathered,
                             std::uint32_t number, PartBytes bytes) {
    if (file.given_up || number < file.next || file.waiting.count(number) != 0) return;
    WaitingPart part;
    KeptLines lines;
    // The payload's check is taken once: now for a part that waits or was deciphered, as it
    // is written for a part written from the picture (see write_part).
    Opened opened;
    if (bytes.record) opened = decipher(bytes.record.get(), name, lines);
    part.run = opened.run;
    if (!opened.why.empty()) {
        part.fails = opened.needs_password ? opened.why : "part " + std::to_string(number) + ": " + opened.why;
        part.needs_password = opened.needs_password;
    } else if (bytes.record) {
        const std::uint8_t* payload = payload_of(bytes);
        if (payload != nullptr) part.check = crc16_ccitt(payload, bytes.record->header.size);
    } else {
        part.check = bytes.check;
    }
    part.lines = std::move(lines.lines);
    const std::string check_failed = "part " + std::to_string(number) + ": " + CHECK_FAILED;
    const ContainerHeader& h = header_of(bytes);
    if ((bytes.record || part.check) && part.fails.empty() && h.checked() && (!part.check || *part.check != h.check)) {
        part.fails = check_failed;
    }
    if (number != file.next) {
        if (part.fails.empty()) {
            std::string why;
            std::uint16_t check = 0;
            part.ticket = bytes.record ? hold_.keep(*bytes.record, &why)
                                       : hold_.keep(bytes.header, bytes.payload, &why, part.check ? nullptr : &check);
            if (!part.ticket) {
                give_up(file, why);
                return;
            }
            if (!bytes.record && !part.check) {
                part.check = check;
                if (bytes.header.checked() && check != bytes.header.check) {
                    hold_.drop(*part.ticket);
                    part.ticket.reset();
                    part.fails = check_failed;
                }
            }
        }
        file.waiting.emplace(number, std::move(part));
        return;
    }
    write_part(name, file, gathered, number, std::move(part), std::move(bytes));
    // Then every part that waited for this one.
    while (!file.given_up) {
        const auto due = file.waiting.find(file.next);
        if (due == file.waiting.end()) break;
        WaitingPart waiting = std::move(due->second);
        file.waiting.erase(due);
        PartBytes held;
        if (waiting.ticket) {
            held.held = waiting.ticket;
            held.header = hold_.header(*waiting.ticket);
            held.header.flags = normalise_flags(held.header.flags);
        }
        write_part(name, file, gathered, file.next, std::move(waiting), std::move(held));
    }
}

// Whether the parted file may be written at all, asked when its part 0 comes: its name and
// what stands there. Opens its output when it may; gives it up with the codec's lines else.
void RestoredFiles::start(const std::string& name, PartedWriting& file, const GatheredParts& gathered,
                          const ContainerHeader& first) {
    file.started = true;
    const std::string shown = shown_name(name);
    if (!is_safe_file_name(name)) {
        file.lines += "Cannot write " + shown + " unsafe file name...\n";
        file.lines += "Error while writing part 0 of " + shown + "\n";
        give_up(file, "its name is not a plain file name");
        return;
    }
    KeptLines lines;
    RestoreOptions options = options_;
    options.lines = &lines;
    RestoreDetails checked;
    // The room asked for is what the parts found so far take; a disk that fills later is
    // told by the writes.
    std::uint64_t size = restored_size(first);
    for (const auto& [number, header] : gathered.parts) {
        if (number != 0) size += restored_size(header);
    }
    const int result = check_output(options, name, size, &checked);
    file.lines += lines.lines;
    if (result != RESULT_OK) {
        file.kept = checked.kept;
        if (result == RESULT_REFUSED && !checked.kept) file.lines += "Error while writing part 0 of " + shown + "\n";
        give_up(file, checked.why);
        return;
    }
    std::string why;
    if (file.out.open(*options_.folder, name, &why) != RESULT_OK) {
        file.lines += "Cannot write " + shown + " I/O error...\n";
        give_up(file, why);
    }
}

void RestoredFiles::write_part(const std::string& name, PartedWriting& file, const GatheredParts& gathered,
                               std::uint32_t number, WaitingPart part, PartBytes bytes) {
    // A held part that is not written is let go.
    struct Release {
        PartHold& hold;
        std::optional<std::size_t>& ticket;
        ~Release() {
            if (ticket) hold.drop(*ticket);
        }
    } release{hold_, bytes.held};
    const std::string shown = shown_name(name);
    if (stop_requested_()) {
        give_up(file, "the extraction was stopped");
        return;
    }
    const ContainerHeader& header = header_of(bytes);
    if (!file.started) start(name, file, gathered, header);
    if (file.given_up) return;
    file.lines += part.lines;
    if (!part.fails.empty()) {
        file.needs_password = part.needs_password;
        give_up(file, part.fails);
        return;
    }
    // Every part is opened with the key of part 0's run: a part sealed in another run (or not
    // sealed) beside a sealed part 0 is not part of that file.
    if (number == 0) file.run = part.run;
    if (part.run != file.run) {
        give_up(file, "part " + std::to_string(number) + ": " + seal_status_text(SealStatus::other_run));
        return;
    }
    // A part written from the picture has its check taken as it is written; a check that
    // fails then gives the file up as it would have before a byte was written.
    const auto check_fails = [&](std::optional<std::uint16_t> taken) {
        if (!header.checked()) return false;
        if (!taken) taken = crc16_ccitt(bytes.payload, header.size);
        return *taken != header.check;
    };
    const bool check_pending = !bytes.record && !bytes.held && !part.check;
    const std::string check_failed = "part " + std::to_string(number) + ": " + CHECK_FAILED;
    // Parts of later pictures may take the file past what a file may hold.
    if (file.out.size() + restored_size(header) > MAX_RESTORED_SIZE) {
        if (check_pending && check_fails(std::nullopt)) {
            give_up(file, check_failed);
            return;
        }
        std::uint64_t total = 0;
        for (const auto& [n, h] : gathered.parts) total += restored_size(h);
        give_up(file, "it would be " + std::to_string(total) + " bytes, more than the 4294967295 a file may have");
        return;
    }
    KeptLines lines;
    std::optional<std::uint16_t> own = part.check;
    int added = RESULT_DOES_NOT_FIT;
    std::string unread;  // why a held part could not be read back
    if (bytes.held) {
        const std::size_t ticket = *bytes.held;
        bytes.held.reset();
        const auto from_hold = [&](const std::function<bool(const std::uint8_t*, std::size_t)>& put) {
            return hold_.give(ticket, put, &unread);
        };
        added = add_restored_blocks(header, from_hold, file.out, lines, &file.check, &own);
    } else {
        if (bytes.record) write_back_header(bytes.record.get());
        if (const std::uint8_t* payload = payload_of(bytes)) {
            added = add_restored_payload(header, payload, file.out, lines, &file.check, &own);
        }
    }
    if (!unread.empty()) {
        give_up(file, unread);
        return;
    }
    if (check_pending && check_fails(added == RESULT_OK ? own : std::nullopt)) {
        give_up(file, check_failed);
        return;
    }
    file.lines += lines.lines;
    if (added != RESULT_OK) {
        file.lines += "Error while writing part " + std::to_string(number) + " of " + shown + "\n";
        // A failed write is told by the commit, which then removes the temporary file.
        std::string failed;
        if (!file.out.ok()) file.out.commit(options_.existing, &failed, options_.folder_sync);
        give_up(file, failed.empty() ? "a part could not be written" : "a part could not be written: " + failed);
        return;
    }
    // The disk gets to work on this part while the next pictures are read: the sync before
    // the file takes its name then has less to wait for.
    file.out.start_writeback();
    // Spelt as it always was (see line_sink.h).
    file.lines += shown + " part " + std::to_string(number) + " succefull extracted\n";
    ++file.next;
}

bool RestoredFiles::finish(const std::string& name, PartedWriting& file, const GatheredParts& gathered, FileOutcome& o,
                           std::string& block, bool stopped) {
    const std::string shown = shown_name(name);
    const auto refuse = [&](const std::string& why) {
        give_up(file, why);
        o.written = false;
        if (o.why.empty()) o.why = why;
        return false;
    };
    block += file.lines;
    if (file.given_up) {
        o.kept = file.kept;
        o.needs_password = file.needs_password;
        return refuse(file.why);
    }
    const std::uint32_t end = o.last_part ? *o.last_part + 1 : o.parts.back() + 1;
    if (stopped || file.next < end)
        return refuse(stopped ? "the extraction was stopped" : "a part could not be written");
    const ContainerHeader* last = gathered.marked_last();
    if (last != nullptr && (last->marks & MARK_FILE_CHECK) && last->check != file.check) {
        return refuse("parts of different runs or damaged");
    }
    std::string why;
    if (file.out.commit(options_.existing, &why, options_.folder_sync) != RESULT_OK) {
        block += "Cannot write " + shown + " I/O error...\n";
        return refuse(why);
    }
    block += shown + " extracted with success...\n";
    o.written = true;
    return true;
}

}  // namespace kt
