#include "codec/reader/extraction.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "codec/reader/hiding.h"
#include "codec/reader/restoration.h"
#include "core/cipher.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

// Flag names in the order the report prints them.
struct FlagName {
    std::uint16_t bit;
    const char* name;
};
constexpr FlagName FLAG_NAMES[] = {
    {CRYPTED, "CRYPTED "},         {KT271_CRYPTED, "KT271_CRYPTED "}, {EXECUTABLE, "EXECUTABLE "}, {FORCE, "FORCE "},
    {KNOW_HEADER, "KNOW_HEADER "}, {PARTED_FILE, "PARTED_FILE "},     {HIDED, "HIDED "},           {PATCH, "PATCH "},
    {VERSION_1, "VERSION_1"},
};

void say_version_error(Report& report) {
    report.text("Error rect found is not compatible with this program version (this program is version 1)\n");
}

// The report on one rectangle: where its signature stands, then its header as stored.
void print_found(Report& report, const ContainerHeader& h, std::uint64_t index, std::uint32_t column,
                 std::uint32_t row) {
    report.say("Found magic at 0x%X (%u;%u)\n", static_cast<unsigned>(index), column, row);
    report.say(" Filename : %s\n Rect Dimensions %ux%u\n Size of the file : %u\n Stub added size : %u\n",
               shown_name(output_name(h)).c_str(), h.width, h.height, h.size, h.stub_added_size);
    report.text(" Flags : ");
    for (const FlagName& f : FLAG_NAMES) {
        if (h.flags & f.bit) report.text(f.name);
    }
    report.say("\n Params : 0x%x\n", h.params);
    if (h.flags & PARTED_FILE) report.say(" Part number : %u\n", h.part_number());
}

// The pictures of a source, one held at a time. A picture that fails is told to the observer
// once and never asked for again.
class HeldPicture {
  public:
    HeldPicture(PictureSource& source, ExtractionObserver* observer)
        : source_(source), observer_(observer), failed_(source.count(), false) {}
    std::size_t count() const { return source_.count(); }
    std::size_t failures() const { return static_cast<std::size_t>(std::count(failed_.begin(), failed_.end(), true)); }

    // Picture `index`, loaded unless it is the one held; nullptr when it cannot be had.
    const Picture* get(std::size_t index) {
        if (current_ == index) return &held_;
        if (failed_[index]) return nullptr;
        held_ = Picture{};  // give the last one back before the next is loaded
        current_.reset();
        std::string why;
        const int result = source_.load(index, held_, why);
        if (result != RESULT_OK) {
            held_ = Picture{};
            failed_[index] = true;
            if (observer_ != nullptr) observer_->picture_failed(index, result, why);
            return nullptr;
        }
        current_ = index;
        return &held_;
    }

  private:
    PictureSource& source_;
    ExtractionObserver* observer_;
    std::vector<bool> failed_;
    std::optional<std::size_t> current_;
    Picture held_;
};

// A rectangle between the two passes: where it stands, its header as stored and as the driver
// has changed it, and what was done to its bytes, so that a fresh copy from its picture can be
// brought to the same state. Only the rectangle at hand is held in memory.
struct Entry {
    FoundPlace found;
    ContainerHeader stored;
    ContainerHeader header;
    bool unhidden = false;
    bool deciphered = false;       // with the password
    bool deciphered_home = false;  // with the home key
};

// True for a part that the gathering of a parted file looks for, as its header was stored.
bool gathered_part(const ContainerHeader& h) {
    return (h.flags & PARTED_FILE) && !(h.flags & FORCE) && (h.flags & VERSION_1);
}

// The parts of one parted file: each number with the first rectangle that carries it.
struct PartedFile {
    std::size_t outcome = 0;
    std::map<std::uint32_t, std::size_t> parts;  // part number -> entry
    bool handled = false;
};

constexpr const char* CHECK_FAILED = "its check failed: a wrong password or home key, or a damaged picture";

class Driver {
  public:
    Driver(HeldPicture& pictures, const char* password, Report& report, ExtractionObserver* observer,
           const RestoreOptions& options = {})
        : pictures_(pictures), password_(password), report_(report), observer_(observer), options_(options) {
        options_.report = &report;
    }

    // Pass 1: scans each picture and prints the report on each rectangle (with its marks when
    // `show_marks`). With `cut`, also gathers the signatures whose rectangle runs past its
    // picture's edge.
    void scan(std::vector<FoundPlace>* cut, bool show_marks = false) {
        for (std::size_t i = 0; i < pictures_.count(); ++i) {
            if (stopping()) return;
            const Picture* view = pictures_.get(i);
            if (view == nullptr) continue;
            PlaceList places;
            scan_places(view->rgb.data(), view->width, view->height, places);
            for (const RectanglePlace& place : places) {
                const Entry& e = entries_.emplace_back(Entry{FoundPlace{i, place}, place.header, place.header});
                if (observer_ != nullptr) observer_->rectangle_found(e.found);
                print_found(report_, place.header, place.index, place.column, place.row);
                if (show_marks) print_marks(place.header);
            }
            if (cut != nullptr) {
                for (const RectanglePlace& place :
                     find_cut_signatures(view->rgb.data(), view->width, view->height, places)) {
                    cut->push_back(FoundPlace{i, place});
                }
            }
        }
        gather_parts();
    }

    // Pass 2: writes back every file, as the report listed the rectangles.
    int extract() {
        int extracted = 0;
        for (Entry& e : entries_) {
            if (stopping()) break;
            const std::string name = output_name(e.stored);
            const std::string shown = shown_name(name);
            // The outcome of this rectangle as a single file, made when first needed.
            std::optional<std::size_t> mine;
            const auto single = [&]() -> FileOutcome& {
                if (!mine) mine = add_outcome(name, false);
                return outcomes_[*mine];
            };
            if (!(e.header.flags & VERSION_1)) {
                say_version_error(report_);
                single().why = "made by another version";
                continue;
            }
            RectanglePtr record;
            if (e.header.flags & HIDED) {
                record = bring(e);
                if (!record) {
                    single().why = "its picture could not be read again";
                    continue;
                }
                const int depth = unhide_rectangle(record.get(), report_);
                e.header = record->header;
                if (depth <= 0) {
                    report_.say("%s failed unhide ! error %i skip the file...\n", shown.c_str(), depth);
                    single().why = "its hidden bytes could not be gathered";
                    continue;
                }
                e.unhidden = true;
                report_.say("%s success unhide ! %i low bits...\n", shown.c_str(), depth);
            }
            const std::uint16_t flags = e.header.flags;
            if (!(flags & FORCE) && (flags & PARTED_FILE)) {
                if (e.header.part_number() != 0) {
                    report_.say("Skip %s part %u\n", shown.c_str(), e.header.part_number());
                    continue;
                }
                PartedFile& file = parted_[name];
                if (file.handled) continue;  // the same part 0 again: the file is done
                file.handled = true;
                extracted += extract_parted(name, file, e);
                continue;
            }
            // A second rectangle of a name: the same one again is passed over, another file
            // is not written over the first.
            if (const auto first = claimed_.find(name); first != claimed_.end()) {
                if (first->second == e.stored) continue;
                single().why = "another file of that name came first in these pictures";
                continue;
            }
            claimed_.emplace(name, e.stored);
            if (!record) record = bring(e);
            FileOutcome& outcome = single();
            outcome.checked = e.stored.checked() || e.header.checked();
            if (!record) {
                outcome.why = "its picture could not be read again";
                continue;
            }
            if (!(flags & FORCE) && !decipher(e, record.get(), name)) {
                outcome.needs_password = true;
                outcome.why = "it needs a password";
                continue;
            }
            if (!payload_matches_check(*record)) {
                outcome.why = CHECK_FAILED;
                continue;
            }
            RestoreReport report;
            const int restored = restore_file(record.get(), options_, &report);
            e.header = record->header;
            outcome.kept = report.kept;
            outcome.patch_kept_as = report.patch_kept_as;
            if (restored >= RESULT_OK) {
                report_.say("%s succefull extracted\n", shown.c_str());
                outcome.written = true;
                ++extracted;
            } else {
                outcome.why = report.why.empty() ? restored_why(restored) : report.why;
            }
        }
        return extracted;
    }

    std::size_t rectangles() const { return entries_.size(); }
    bool stopped() const { return stopped_; }

    // The files found: parted files first, then the other rectangles in the report's order.
    const std::vector<FileOutcome>& outcomes() const { return outcomes_; }

    // Parted files only, as the report found them.
    std::vector<FileOutcome> parted_outcomes() const {
        std::vector<FileOutcome> parted;
        for (const FileOutcome& o : outcomes_) {
            if (o.parted) parted.push_back(o);
        }
        return parted;
    }

  private:
    // True once the observer has asked to stop; it is not asked again.
    bool stopping() {
        if (!stopped_ && observer_ != nullptr) stopped_ = observer_->stop_requested();
        return stopped_;
    }

    void print_marks(const ContainerHeader& h) {
        if (h.marks == 0) return;
        std::string line = " Marks :";
        if (h.last()) line += " LAST";
        if (h.checked()) {
            char check[16];
            std::snprintf(check, sizeof check, " CHECK 0x%04X", h.check);
            line += check;
        }
        report_.text(line + "\n");
    }

    // Groups the parts that the gathering looks for by name, then says for each parted file
    // what stops it: a part missing (below the highest found, or below the part marked last, or
    // the last itself), parts beyond the last, two different rectangles with one number.
    void gather_parts() {
        std::map<std::string, std::uint32_t> conflicts;  // name -> a part number carried twice
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (!gathered_part(e.stored)) continue;
            const std::string name = output_name(e.stored);
            auto [at, added] = parted_.try_emplace(name);
            if (added) at->second.outcome = add_outcome(name, true);
            const auto [part, inserted] = at->second.parts.emplace(e.stored.part_number(), i);
            if (!inserted && entries_[part->second].stored != e.stored) conflicts.emplace(name, part->first);
        }
        for (auto& [name, file] : parted_) {
            FileOutcome& o = outcomes_[file.outcome];
            std::optional<std::uint32_t> last;
            for (const auto& [number, entry] : file.parts) {
                o.parts.push_back(number);
                const ContainerHeader& h = entries_[entry].stored;
                o.checked = o.checked || h.checked();
                if (h.last() && !last) last = number;
            }
            o.last_part = last;
            std::uint32_t next = 0;
            while (next < PART_LIMIT && file.parts.count(next) != 0) ++next;
            const std::uint32_t highest = o.parts.back();
            if (o.checked) {
                // The writer marks its last part: without it, or below it, a part is missing.
                if (!last || next <= *last) o.missing_part = next;
            } else if (next < highest || highest == 0) {
                // Part 0 is marked as a part only when its file was cut, so a parted file has a
                // part 1 at least: part 0 alone is not the whole file.
                o.missing_part = next;
            }
            if (const auto c = conflicts.find(name); c != conflicts.end()) o.doubled_part = c->second;
            o.parts_beyond_last = last && highest > *last;
            if (o.doubled_part) {
                o.why = "two different rectangles are its part " + std::to_string(*o.doubled_part);
            } else if (next == 0) {
                o.why = "part 0 is missing";
            } else if (o.missing_part) {
                o.why = o.checked && (!last || *o.missing_part == *last)
                            ? "its last part is missing"
                            : "part " + std::to_string(*o.missing_part) + " is missing";
            } else if (o.parts_beyond_last) {
                o.why = "parts beyond its last part " + std::to_string(*last) +
                        " were found (pictures of another run of it?)";
            }
        }
    }

    // A new outcome; its index.
    std::size_t add_outcome(const std::string& name, bool parted) {
        FileOutcome& o = outcomes_.emplace_back();
        o.name = name;
        o.parted = parted;
        return outcomes_.size() - 1;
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

    // A fresh copy of the entry's rectangle, in the state the entry says.
    RectanglePtr bring(const Entry& e) {
        const Picture* view = pictures_.get(e.found.picture);
        if (view == nullptr) return nullptr;
        RectanglePtr record = copy_rectangle(e.found.place, view->rgb.data(), view->width);
        if (!record) return nullptr;
        if (e.unhidden) unhide_rectangle(record.get(), report_);
        if (e.deciphered) decipher_rectangle(record.get(), password_);
        if (e.deciphered_home) decipher_rectangle_home(record.get());
        record->header = e.header;
        return record;
    }

    // Deciphers the record: with the password when it is CRYPTED, with the home key when it is
    // KT271_CRYPTED. False, after saying so, when it needs a password and none was given.
    bool decipher(Entry& e, RectangleRecord* r, const std::string& name) {
        if (r->header.flags & CRYPTED) {
            if (password_ == nullptr) {
                report_.say("Error %s need to specify a crypt key (password)\n", shown_name(name).c_str());
                return false;
            }
            // The password itself is never shown.
            report_.say("Decrypting %s if your password '%s' is wrong the result too !\n", shown_name(name).c_str(),
                        "***");
            decipher_rectangle(r, password_);
            e.deciphered = true;
        }
        if (r->header.flags & KT271_CRYPTED) {
            decipher_rectangle_home(r);
            e.deciphered_home = true;
        }
        e.header = r->header;
        return true;
    }

    // Whether the parted file may be written at all: its name, what stands there, its size.
    // Empty when it may; else why not (after the codec's lines where it has them).
    std::string check_parted_output(const std::string& name, const PartedFile& file, FileOutcome& outcome) {
        if (!is_safe_file_name(name)) {
            report_.say("Cannot write %s unsafe file name...\n", shown_name(name).c_str());
            report_.say("Error while writing part 0 of %s\n", shown_name(name).c_str());
            return "its name is not a plain file name";
        }
        std::uint64_t total = 0;
        for (const auto& [number, entry] : file.parts) total += restored_size(entries_[entry].stored);
        RestoreReport checked;
        const int result = check_output(options_, name, total, &checked);
        if (result == RESULT_OK) return {};
        outcome.kept = checked.kept;
        if (result == RESULT_REFUSED && !checked.kept) {
            report_.say("Error while writing part 0 of %s\n", shown_name(name).c_str());
        }
        return checked.why;
    }

    // Writes every part of the parted file `name` into one new file, which takes its name only
    // once the last part is in. 1 when the file was written, 0 when it was given up.
    int extract_parted(const std::string& name, PartedFile& file, const Entry& first) {
        const std::string shown = shown_name(name);
        FileOutcome& outcome = outcomes_[file.outcome];
        const auto give_up = [&](const std::string& why) {
            outcome.written = false;
            if (outcome.why.empty()) outcome.why = why;
            return 0;
        };
        report_.say("Found %s as parted file search for other parts...\n", shown.c_str());
        if (!outcome.why.empty()) return 0;  // a part missing, doubled or beyond the last
        if (options_.folder == nullptr) return give_up("no output folder");
        if (const auto other = claimed_.find(name); other != claimed_.end()) {
            return give_up("another file of that name came first in these pictures");
        }
        claimed_.emplace(name, first.stored);
        if (const std::string why = check_parted_output(name, file, outcome); !why.empty()) return give_up(why);

        OutputFile out;
        std::string why;
        if (out.open(*options_.folder, name, &why) != RESULT_OK) {
            report_.say("Cannot write %s I/O error...\n", shown.c_str());
            return give_up(why);
        }
        for (const auto& [part, index] : file.parts) {
            // Stopped part way, the file is left out: its temporary file goes with `out`.
            if (stopping()) return give_up("the extraction was stopped");
            Entry& p = entries_[index];
            if (!(p.header.flags & VERSION_1)) {
                say_version_error(report_);
                return give_up("a part was made by another version");
            }
            RectanglePtr record = bring(p);
            if (!record) return give_up("a part's picture could not be read again");
            if (!decipher(p, record.get(), name)) {
                outcome.needs_password = true;
                return give_up("it needs a password");
            }
            if (!payload_matches_check(*record)) return give_up("part " + std::to_string(part) + ": " + CHECK_FAILED);
            const int added = add_restored_bytes(record.get(), out, report_);
            p.header = record->header;
            if (added != RESULT_OK) {
                report_.say("Error while writing part %u of %s\n", part, shown.c_str());
                // A failed write is told by the commit, which then removes the temporary file.
                std::string failed;
                if (!out.ok()) out.commit(options_.existing, &failed);
                return give_up(failed.empty() ? "a part could not be written"
                                              : "a part could not be written: " + failed);
            }
            report_.say("%s part %u succefull extracted\n", shown.c_str(), part);
        }
        if (out.commit(options_.existing, &why) != RESULT_OK) {
            report_.say("Cannot write %s I/O error...\n", shown.c_str());
            return give_up(why);
        }
        report_.say("%s extracted with success...\n", shown.c_str());
        outcome.written = true;
        return 1;
    }

    HeldPicture& pictures_;
    const char* password_;
    Report& report_;
    ExtractionObserver* observer_;
    RestoreOptions options_;
    std::vector<Entry> entries_;
    std::vector<FileOutcome> outcomes_;
    std::map<std::string, PartedFile> parted_;
    std::map<std::string, ContainerHeader> claimed_;  // names written or tried, with the header that came first
    bool stopped_ = false;
};

}  // namespace

int PictureFiles::load(std::size_t index, Picture& picture, std::string& why) {
    const int loaded = load_picture(paths_.at(index).c_str(), picture, &why);
    if (loaded != RESULT_OK) return loaded;
    if (picture.width >= MIN_SCAN_WIDTH && picture.height >= MIN_SCAN_HEIGHT) return RESULT_OK;
    // The smallest rectangle is smaller than what the scanner looks into: lay it on white.
    std::vector<Picture> one;
    one.push_back(std::move(picture));
    return assemble_pictures(std::move(one), picture);
}

ExtractionResult extract_pictures(PictureSource& source, const char* password, const RestoreOptions& options,
                                  ExtractionObserver* observer) {
    HeldPicture pictures(source, observer);
    SilentReport nowhere;  // a caller that gave no report hears nothing
    Driver driver(pictures, password, options.report != nullptr ? *options.report : nowhere, observer, options);
    driver.scan(nullptr);
    ExtractionResult result;
    if (!driver.stopped()) result.extracted = driver.extract();
    result.stopped = driver.stopped();
    result.rectangles = driver.rectangles();
    result.pictures_failed = pictures.failures();
    result.files = driver.outcomes();
    return result;
}

PicturesReport report_pictures(PictureSource& source, Report& lines, ExtractionObserver* observer) {
    HeldPicture pictures(source, observer);
    Driver driver(pictures, nullptr, lines, observer);
    PicturesReport report;
    driver.scan(&report.cut, true);
    report.rectangles = driver.rectangles();
    report.pictures_failed = pictures.failures();
    report.files = driver.parted_outcomes();
    return report;
}

}  // namespace kt
