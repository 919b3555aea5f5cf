#include "codec/reader/extraction.h"

#include <sys/stat.h>

#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "codec/reader/found_lines.h"
#include "codec/reader/hiding.h"
#include "codec/reader/restoration.h"
#include "core/cipher.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"
#include "core/seal.h"

namespace kt {
namespace {

// A header as 64 bits (FNV-1a over its 80 bytes): two rectangles of one name are told apart by
// it without keeping every header.
std::uint64_t fingerprint(const ContainerHeader& h) {
    std::uint64_t x = 0xCBF29CE484222325ull;
    for (const std::uint8_t b : encode_header(h)) x = (x ^ b) * 0x100000001B3ull;
    return x;
}

constexpr const char* CHECK_FAILED = "its check failed: a wrong password or home key, or a damaged picture";

// The lines that follow the scan's: each rectangle's, in the scan's order, where a parted
// file's lines all stand at its part 0 and are known only once every picture has been read.
class LaterLines : public Report {
  public:
    void text(std::string_view more) override { text_ += more; }
    // The place of parted file `file`'s lines.
    void mark(std::size_t file) { marks_.emplace_back(text_.size(), file); }
    // Everything to `out`, each parted file's lines at its place.
    template <typename LinesOf>
    void flush(Report& out, LinesOf lines_of) {
        std::size_t at = 0;
        for (const auto& [where, file] : marks_) {
            if (where > at) out.text(std::string_view(text_).substr(at, where - at));
            at = where;
            out.text(lines_of(file));
        }
        if (at < text_.size()) out.text(std::string_view(text_).substr(at));
        text_.clear();
        marks_.clear();
    }

  private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> marks_;
};

// A part that came before its turn: what was said about it, and its bytes in the hold (or why
// it cannot be written, told when its turn comes).
struct WaitingPart {
    std::string lines;
    std::optional<std::size_t> ticket;
    std::string fails;  // empty when it can be written
    bool needs_password = false;
    std::optional<SealRun> run;  // the run it was sealed in, when it was
};

// A part's bytes: a record of its own (copied, unhidden or deciphered), or, for a part that
// needs neither, its header and its payload where it stands in the picture at hand.
struct PartBytes {
    RectanglePtr record;
    ContainerHeader header;
    const std::uint8_t* payload = nullptr;
};

// One parted file as the pictures bring its parts.
struct PartedFile {
    std::size_t outcome = 0;
    GatheredParts gathered;
    bool has_place = false;   // its part 0 came, and its lines have a place in the report
    bool name_taken = false;  // another file of its name came first
    bool started = false;     // part 0 was written, or refused
    bool given_up = false;
    std::string why;  // when given up
    bool needs_password = false;
    bool kept = false;
    OutputFile out;
    std::uint32_t next = 0;  // the part to write next
    std::uint16_t check = CRC16_START;
    std::optional<SealRun> run;  // part 0's sealing run, which every other part must share
    std::string lines;           // what writing it has said so far
    std::map<std::uint32_t, WaitingPart> waiting;
};

class Driver {
  public:
    Driver(PictureSource& source, const char* password, Report& report, ExtractionObserver* observer,
           const RestoreOptions* options)
        : source_(source),
          password_(password),
          keys_(password != nullptr ? password : ""),
          report_(report),
          observer_(observer),
          writing_(options != nullptr),
          hold_(options != nullptr ? options->folder : nullptr,
                options != nullptr ? options->hold_in_memory : HOLD_MEMORY_BUDGET) {
        if (options != nullptr) options_ = *options;
        options_.report = &later_;
    }

    // Reads each picture once: reports its rectangles (with their marks when `show_marks`)
    // and, when writing, writes what they carry; with `cut`, gathers the signatures whose
    // rectangle runs past its picture's edge. Then finishes the parted files.
    void run(std::vector<FoundPlace>* cut, bool show_marks) {
        PlaceList places;
        for (std::size_t i = 0; i < source_.count(); ++i) {
            if (stopping()) break;
            std::string why;
            const int loaded = source_.load(i, picture_, why);
            if (loaded != RESULT_OK) {
                ++failed_;
                if (observer_ != nullptr) observer_->picture_failed(i, loaded, why);
                continue;
            }
            places.clear();
            scan_places(picture_.rgb.data(), picture_.width, picture_.height, places);
            for (const RectanglePlace& place : places) {
                ++rectangles_;
                if (observer_ != nullptr) observer_->rectangle_found(FoundPlace{i, place});
                say_found(report_, place);
                if (show_marks) {
                    say_marks(report_, place.header);
                    say_seal(report_, place, picture_.rgb.data(), picture_.width);
                }
            }
            if (cut != nullptr) {
                for (const RectanglePlace& place :
                     find_cut_signatures(picture_.rgb.data(), picture_.width, picture_.height, places)) {
                    cut->push_back(FoundPlace{i, place});
                }
            }
            // The parts a picture holds are known before any is written, so that a file is
            // judged by all of them at once.
            for (const RectanglePlace& place : places) {
                if (gathered_part(place.header)) file_of(output_name(place.header)).gathered.add(place.header);
            }
            for (const RectanglePlace& place : places) {
                if (!writing_ || stopping()) break;
                take(place);
            }
        }
        picture_ = Picture{};
        finish_parted();
        later_.flush(report_, [&](std::size_t file) -> const std::string& { return blocks_[file]; });
    }

    int extracted() const { return extracted_; }
    std::size_t rectangles() const { return rectangles_; }
    std::size_t failures() const { return failed_; }
    bool stopped() const { return stopped_; }

    // The files found: parted files first, then the other rectangles in the report's order.
    std::vector<FileOutcome> outcomes() {
        std::vector<FileOutcome> all;
        all.reserve(parted_.size() + singles_.size());
        for (std::size_t k : parted_order_) all.push_back(std::move(parted_outcomes_[k]));
        while (!singles_.empty()) {  // given back as they move
            all.push_back(std::move(singles_.front()));
            singles_.pop_front();
        }
        return all;
    }

  private:
    // True once the observer has asked to stop; it is not asked again.
    bool stopping() {
        if (!stopped_ && observer_ != nullptr) stopped_ = observer_->stop_requested();
        return stopped_;
    }

    PartedFile& file_of(const std::string& name) {
        auto [at, added] = parted_.try_emplace(name);
        if (added) {
            at->second.outcome = parted_outcomes_.size();
            FileOutcome& o = parted_outcomes_.emplace_back();
            o.name = name;
            o.parted = true;
            parted_order_.push_back(at->second.outcome);
        }
        return at->second;
    }

    // What the rectangle at `place` of the picture held carries, written or kept for later.
    void take(const RectanglePlace& place) {
        const ContainerHeader& stored = place.header;
        const std::string name = output_name(stored);
        const std::string shown = shown_name(name);
        std::optional<std::size_t> mine;
        const auto single = [&]() -> FileOutcome& {
            if (!mine) {
                mine = singles_.size();
                singles_.emplace_back().name = name;
            }
            return singles_[*mine];
        };
        if (!(stored.flags & VERSION_1)) {
            say_version_error(later_);
            single().why = "made by another version";
            return;
        }
        RectanglePtr record;
        ContainerHeader header = stored;
        if (header.flags & HIDED) {
            record = copy_rectangle(place, picture_.rgb.data(), picture_.width);
            if (!record) {
                single().why = "out of memory";
                return;
            }
            const int depth = unhide_rectangle(record.get(), later_);
            header = record->header;
            if (depth <= 0) {
                later_.say("%s failed unhide ! error %i skip the file...\n", shown.c_str(), depth);
                single().why = "its hidden bytes could not be gathered";
                return;
            }
            later_.say("%s success unhide ! %i low bits...\n", shown.c_str(), depth);
        }
        if (!(header.flags & FORCE) && (header.flags & PARTED_FILE)) {
            PartedFile& file = file_of(name);
            const std::uint32_t number = header.part_number();
            if (number != 0) {
                later_.say("Skip %s part %u\n", shown.c_str(), number);
            } else if (!file.has_place) {
                file.has_place = true;
                later_.mark(file.outcome);
                // The name goes to whichever of its files the report lists first.
                if (claimed_.count(name) != 0) {
                    file.name_taken = true;
                } else {
                    claimed_.emplace(name, fingerprint(stored));
                }
            }
            if (!gathered_part(stored)) return;
            PartBytes bytes;
            // A part whose rows fill the picture's and that needs no deciphering is read where
            // it stands, its rows being one run of bytes.
            if (!record && header.width == picture_.width && !(header.flags & (CRYPTED | KT271_CRYPTED | SEALED))) {
                bytes.header = header;
                bytes.header.flags = normalise_flags(header.flags);
                bytes.payload = picture_.rgb.data() + place.index + header.data_offset;
            } else {
                if (!record) record = copy_rectangle(place, picture_.rgb.data(), picture_.width);
                if (!record) {
                    give_up(file, "out of memory");
                    return;
                }
                bytes.record = std::move(record);
            }
            add_part(name, file, number, std::move(bytes));
            return;
        }
        // A second rectangle of a name: the same one again is passed over, another file is
        // not written over the first.
        if (const auto first = claimed_.find(name); first != claimed_.end()) {
            if (first->second == fingerprint(stored)) return;
            single().why = "another file of that name came first in these pictures";
            return;
        }
        claimed_.emplace(name, fingerprint(stored));
        FileOutcome& outcome = single();
        if (!record) record = copy_rectangle(place, picture_.rgb.data(), picture_.width);
        outcome.checked = stored.checked() || header.checked();
        if (!record) {
            outcome.why = "out of memory";
            return;
        }
        if (!(header.flags & FORCE)) {
            const Opened opened = decipher(record.get(), name, later_);
            if (!opened.why.empty()) {
                outcome.needs_password = opened.needs_password;
                outcome.why = opened.why;
                return;
            }
        }
        if (!payload_matches_check(*record)) {
            outcome.why = CHECK_FAILED;
            return;
        }
        RestoreReport report;
        const int restored = restore_file(record.get(), options_, &report);
        outcome.kept = report.kept;
        outcome.patch_kept_as = report.patch_kept_as;
        if (restored >= RESULT_OK) {
            later_.say("%s succefull extracted\n", shown.c_str());
            outcome.written = true;
            ++extracted_;
        } else {
            outcome.why = report.why.empty() ? restored_why(restored) : report.why;
        }
    }

    static std::string restored_why(int result) {
        switch (result) {
            case RESULT_REFUSED:
                return "its name or its target was refused";
            case RESULT_CANNOT_OPEN:
                return "it could not be written";
            default:
                return "its rectangle is damaged";
        }
    }

    // What decipher did: `why` is empty when the record is now plain.
    struct Opened {
        std::string why;
        bool needs_password = false;
        std::optional<SealRun> run;  // the run a sealed record was opened with
    };

    // Deciphers the record: with the password when it is CRYPTED, with the home key when it is
    // KT271_CRYPTED, and opens it with its run's key when it is SEALED. Fails, after saying so,
    // when it needs a password and none was given, and when a sealed record does not open.
    Opened decipher(RectangleRecord* r, const std::string& name, Report& lines) {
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
            lines.say("Decrypting %s if your password '%s' is wrong the result too !\n", shown_name(name).c_str(),
                      "***");
            decipher_rectangle(r, password_);
        }
        if (r->header.flags & KT271_CRYPTED) decipher_rectangle_home(r);
        return opened;
    }

    void give_up(PartedFile& file, const std::string& why) {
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
    void add_part(const std::string& name, PartedFile& file, std::uint32_t number, PartBytes bytes) {
        if (file.given_up || file.name_taken || number < file.next || file.waiting.count(number) != 0) return;
        WaitingPart part;
        KeptReport lines;
        const auto checks = [&] {
            if (bytes.record) return payload_matches_check(*bytes.record);
            return !bytes.header.checked() || crc16_ccitt(bytes.payload, bytes.header.size) == bytes.header.check;
        };
        Opened opened;
        if (bytes.record) opened = decipher(bytes.record.get(), name, lines);
        part.run = opened.run;
        if (!opened.why.empty()) {
            part.fails = opened.needs_password ? opened.why : "part " + std::to_string(number) + ": " + opened.why;
            part.needs_password = opened.needs_password;
        } else if (!checks()) {
            part.fails = "part " + std::to_string(number) + ": " + CHECK_FAILED;
        }
        part.lines = std::move(lines.lines);
        if (number != file.next) {
            if (part.fails.empty()) {
                std::string why;
                part.ticket =
                    bytes.record ? hold_.keep(*bytes.record, &why) : hold_.keep(bytes.header, bytes.payload, &why);
                if (!part.ticket) {
                    give_up(file, why);
                    return;
                }
            }
            file.waiting.emplace(number, std::move(part));
            return;
        }
        write_part(name, file, number, std::move(part), std::move(bytes));
        // Then every part that waited for this one.
        while (!file.given_up) {
            const auto due = file.waiting.find(file.next);
            if (due == file.waiting.end()) break;
            WaitingPart waiting = std::move(due->second);
            file.waiting.erase(due);
            PartBytes held;
            if (waiting.ticket) {
                std::string why;
                held.record = hold_.take(*waiting.ticket, &why);
                if (!held.record) {
                    give_up(file, why);
                    break;
                }
            }
            write_part(name, file, file.next, std::move(waiting), std::move(held));
        }
    }

    // Whether the parted file may be written at all, asked when its part 0 comes: its name and
    // what stands there. Opens its output when it may; gives it up with the codec's lines else.
    void start(const std::string& name, PartedFile& file, const ContainerHeader& first) {
        file.started = true;
        const std::string shown = shown_name(name);
        if (!is_safe_file_name(name)) {
            file.lines += "Cannot write " + shown + " unsafe file name...\n";
            file.lines += "Error while writing part 0 of " + shown + "\n";
            give_up(file, "its name is not a plain file name");
            return;
        }
        KeptReport lines;
        RestoreOptions options = options_;
        options.report = &lines;
        RestoreReport checked;
        // The room asked for is what the parts found so far take; a disk that fills later is
        // told by the writes.
        std::uint64_t size = restored_size(first);
        for (const auto& [number, header] : file.gathered.parts) {
            if (number != 0) size += restored_size(header);
        }
        const int result = check_output(options, name, size, &checked);
        file.lines += lines.lines;
        if (result != RESULT_OK) {
            file.kept = checked.kept;
            if (result == RESULT_REFUSED && !checked.kept)
                file.lines += "Error while writing part 0 of " + shown + "\n";
            give_up(file, checked.why);
            return;
        }
        std::string why;
        if (file.out.open(*options_.folder, name, &why) != RESULT_OK) {
            file.lines += "Cannot write " + shown + " I/O error...\n";
            give_up(file, why);
        }
    }

    void write_part(const std::string& name, PartedFile& file, std::uint32_t number, WaitingPart part,
                    PartBytes bytes) {
        const std::string shown = shown_name(name);
        if (stopping()) {
            give_up(file, "the extraction was stopped");
            return;
        }
        const ContainerHeader& header = bytes.record ? bytes.record->header : bytes.header;
        if (!file.started) start(name, file, header);
        if (file.given_up) return;
        file.lines += part.lines;
        if (!part.fails.empty()) {
            file.needs_password = part.needs_password;
            give_up(file, part.fails);
            return;
        }
        // Every part is opened with the key of part 0's run: a part sealed in another run (or
        // not sealed) beside a sealed part 0 is not part of that file.
        if (number == 0) file.run = part.run;
        if (part.run != file.run) {
            give_up(file, "part " + std::to_string(number) + ": " + seal_status_text(SealStatus::other_run));
            return;
        }
        // Parts of later pictures may take the file past what a file may hold.
        if (file.out.size() + restored_size(header) > MAX_RESTORED_SIZE) {
            std::uint64_t total = 0;
            for (const auto& [n, h] : file.gathered.parts) total += restored_size(h);
            give_up(file, "it would be " + std::to_string(total) + " bytes, more than the 4294967295 a file may have");
            return;
        }
        KeptReport lines;
        const int added = bytes.record
                              ? add_restored_bytes(bytes.record.get(), file.out, lines, &file.check)
                              : add_restored_payload(bytes.header, bytes.payload, file.out, lines, &file.check);
        file.lines += lines.lines;
        if (added != RESULT_OK) {
            file.lines += "Error while writing part " + std::to_string(number) + " of " + shown + "\n";
            // A failed write is told by the commit, which then removes the temporary file.
            std::string failed;
            if (!file.out.ok()) file.out.commit(options_.existing, &failed);
            give_up(file, failed.empty() ? "a part could not be written" : "a part could not be written: " + failed);
            return;
        }
        file.lines += shown + " part " + std::to_string(number) + " succefull extracted\n";
        ++file.next;
    }

    // Once every picture is read: each parted file is judged from its parts' headers, then
    // stored under its name or given up; its lines are made for their place in the report.
    void finish_parted() {
        blocks_.resize(parted_outcomes_.size());
        for (auto& [name, file] : parted_) {
            FileOutcome& o = parted_outcomes_[file.outcome];
            judge_parts(file.gathered, o);
            if (!writing_) continue;
            const std::string shown = shown_name(name);
            std::string& block = blocks_[file.outcome];
            block = "Found " + shown + " as parted file search for other parts...\n";
            const auto refuse = [&](const std::string& why) {
                give_up(file, why);
                o.written = false;
                if (o.why.empty()) o.why = why;
            };
            if (!o.why.empty()) {  // a part missing, doubled or beyond the last
                refuse(o.why);
                continue;
            }
            if (options_.folder == nullptr) {
                refuse("no output folder");
                continue;
            }
            if (file.name_taken) {
                refuse("another file of that name came first in these pictures");
                continue;
            }
            block += file.lines;
            if (file.given_up) {
                o.kept = file.kept;
                o.needs_password = file.needs_password;
                refuse(file.why);
                continue;
            }
            const std::uint32_t end = o.last_part ? *o.last_part + 1 : o.parts.back() + 1;
            if (stopped_ || file.next < end) {
                refuse(stopped_ ? "the extraction was stopped" : "a part could not be written");
                continue;
            }
            const ContainerHeader* last = file.gathered.marked_last();
            if (last != nullptr && (last->marks & MARK_FILE_CHECK) && last->check != file.check) {
                refuse("parts of different runs or damaged");
                continue;
            }
            std::string why;
            if (file.out.commit(options_.existing, &why) != RESULT_OK) {
                block += "Cannot write " + shown + " I/O error...\n";
                refuse(why);
                continue;
            }
            block += shown + " extracted with success...\n";
            o.written = true;
            ++extracted_;
        }
    }

    PictureSource& source_;
    const char* password_;
    SealKeyCache keys_;  // the key of each sealing run met, derived once
    Report& report_;
    ExtractionObserver* observer_;
    bool writing_;
    RestoreOptions options_;
    LaterLines later_;
    PartHold hold_;
    Picture picture_;  // the picture at hand; its buffer serves the next one
    std::size_t rectangles_ = 0;
    std::size_t failed_ = 0;
    int extracted_ = 0;
    bool stopped_ = false;
    std::deque<FileOutcome> singles_;
    std::vector<FileOutcome> parted_outcomes_;
    std::vector<std::size_t> parted_order_;
    std::vector<std::string> blocks_;  // each parted file's lines
    std::map<std::string, PartedFile> parted_;
    // Names written or tried, with the fingerprint of the header that came first.
    std::unordered_map<std::string, std::uint64_t> claimed_;
};

}  // namespace

PictureFiles::PictureFiles(std::vector<std::string> paths, std::uint64_t budget)
    : paths_(std::move(paths)), budget_(budget) {
    for (const std::string& path : paths_) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            identities_.push_back(
                FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
        }
    }
}

int PictureFiles::load(std::size_t index, Picture& picture, std::string& why) {
    const int loaded = load_picture(paths_.at(index).c_str(), picture, &why, budget_);
    if (loaded != RESULT_OK) return loaded;
    if (picture.width >= MIN_SCAN_WIDTH && picture.height >= MIN_SCAN_HEIGHT) return RESULT_OK;
    // The smallest rectangle is smaller than what the scanner looks into: lay it on white.
    std::vector<Picture> one;
    one.push_back(std::move(picture));
    return assemble_pictures(std::move(one), picture);
}

ExtractionResult extract_pictures(PictureSource& source, const char* password, const RestoreOptions& options,
                                  ExtractionObserver* observer) {
    SilentReport nowhere;  // a caller that gave no report hears nothing
    Driver driver(source, password, options.report != nullptr ? *options.report : nowhere, observer, &options);
    driver.run(nullptr, false);
    ExtractionResult result;
    result.extracted = driver.extracted();
    result.stopped = driver.stopped();
    result.rectangles = driver.rectangles();
    result.pictures_failed = driver.failures();
    result.files = driver.outcomes();
    return result;
}

PicturesReport report_pictures(PictureSource& source, Report& lines, ExtractionObserver* observer) {
    Driver driver(source, nullptr, lines, observer, nullptr);
    PicturesReport report;
    driver.run(&report.cut, true);
    report.rectangles = driver.rectangles();
    report.pictures_failed = driver.failures();
    report.files = driver.outcomes();
    return report;
}

}  // namespace kt
