#include "codec/reader/extraction.h"

#include <sys/stat.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codec/reader/found_lines.h"
#include "codec/reader/hiding.h"
#include "codec/reader/restoration.h"
#include "codec/reader/restored_files.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
namespace {

// A header as 64 bits (FNV-1a over its 80 bytes): two rectangles of one name are told apart by
// it without keeping every header.
std::uint64_t fingerprint(const ContainerHeader& h) {
    std::uint64_t x = 0xCBF29CE484222325ull;
    for (const std::uint8_t b : encode_header(h)) x = (x ^ b) * 0x100000001B3ull;
    return x;
}

// FNV-1a over a name's bytes, for the table of names claimed.
std::uint64_t name_hash(std::string_view name) {
    std::uint64_t x = 0xCBF29CE484222325ull;
    for (const char c : name) x = (x ^ static_cast<std::uint8_t>(c)) * 0x100000001B3ull;
    return x;
}

// The names written or tried so far, each with the fingerprint of the header that came first.
// A run may meet hundreds of thousands of small files: the names' bytes stand one after the
// other in one string and a table of open addressing finds them, about 30 bytes a name beyond
// its own bytes.
class NameClaims {
  public:
    // The fingerprint the name was claimed with; nothing when it was not.
    std::optional<std::uint64_t> find(std::string_view name) const {
        if (table_.empty()) return std::nullopt;
        for (std::size_t slot = name_hash(name) & (table_.size() - 1);; slot = (slot + 1) & (table_.size() - 1)) {
            if (table_[slot] == 0) return std::nullopt;
            const Claim& claim = claims_[table_[slot] - 1];
            if (name_of(claim) == name) return claim.fingerprint;
        }
    }
    // Claims a name not claimed yet.
    void claim(std::string_view name, std::uint64_t fingerprint) {
        if ((claims_.size() + 1) * 2 > table_.size()) grow();
        claims_.push_back(Claim{fingerprint, (names_.size() << 8) | name.size()});
        names_.append(name);
        place(claims_.size() - 1, name);
    }

  private:
    struct Claim {
        std::uint64_t fingerprint;
        std::uint64_t where;  // offset in names_ << 8 | length (a name has at most 42 bytes)
    };
    std::string_view name_of(const Claim& claim) const {
        return std::string_view(names_).substr(claim.where >> 8, claim.where & 0xFF);
    }
    void place(std::size_t claim, std::string_view name) {
        std::size_t slot = name_hash(name) & (table_.size() - 1);
        while (table_[slot] != 0) slot = (slot + 1) & (table_.size() - 1);
        table_[slot] = static_cast<std::uint32_t>(claim + 1);
    }
    void grow() {
        table_.assign(std::max<std::size_t>(64, table_.size() * 2), 0);
        for (std::size_t k = 0; k < claims_.size(); ++k) place(k, name_of(claims_[k]));
    }

    std::string names_;
    std::vector<Claim> claims_;
    std::vector<std::uint32_t> table_;  // 1 + the index of a claim; 0 for an empty slot
};

// The lines that follow the scan's: each rectangle's, in the scan's order, where a parted
// file's lines all stand at its part 0 and are known only once every picture has been read.
class LaterLines : public LineSink {
  public:
    void text(std::string_view more) override { text_ += more; }
    // The place of parted file `file`'s lines.
    void mark(std::size_t file) { marks_.emplace_back(text_.size(), file); }
    // Everything to `out`, each parted file's lines at its place.
    template <typename LinesOf>
    void flush(LineSink& out, LinesOf lines_of) {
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

// One parted file as the pictures bring its parts.
struct PartedFile {
    std::size_t outcome = 0;
    GatheredParts gathered;
    bool has_place = false;   // its part 0 came, and its lines have a place in the report
    bool name_taken = false;  // another file of its name came first
    PartedWriting writing;
};

// Options for restoring with the codec's lines sent to `lines`. The run syncs the folder once,
// at its end, rather than with each file it names.
RestoreOptions saying_to(const RestoreOptions* options, LineSink& lines) {
    RestoreOptions o = options != nullptr ? *options : RestoreOptions{};
    o.lines = &lines;
    o.folder_sync = FolderSync::BY_CALLER;
    return o;
}

class ExtractionRun {
  public:
    ExtractionRun(PictureSource& source, const char* password, LineSink& lines, ExtractionObserver* observer,
                  const RestoreOptions* options)
        : source_(source),
          lines_(lines),
          observer_(observer),
          writing_(options != nullptr),
          options_(saying_to(options, later_)),
          files_(options_, password, [this] { return stopping(); }) {}

    // Reads each picture once: reports its rectangles (with their marks when `show_marks`)
    // and, when writing, writes what they carry; with `cut`, gathers the signatures whose
    // rectangle runs past its picture's edge. Then finishes the parted files.
    void run(std::vector<FoundPlace>* cut, bool show_marks) {
        // Only the rectangles' byte indices are kept: each place is found again from its
        // index, so that a picture of many small rectangles takes 4 bytes for each.
        std::vector<std::uint32_t> places;
        const auto place_at = [&](std::uint32_t index) {
            return *locate_rectangle(index, picture_.rgb.data(), picture_.width, picture_.height);
        };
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
            scan_indices(picture_.rgb.data(), picture_.width, picture_.height, places);
            for (const std::uint32_t index : places) {
                const RectanglePlace place = place_at(index);
                ++rectangles_;
                if (observer_ != nullptr) observer_->rectangle_found(FoundPlace{i, place});
                say_found(lines_, place);
                if (show_marks) {
                    say_marks(lines_, place.header);
                    say_seal(lines_, place, picture_.rgb.data(), picture_.width);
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
            for (const std::uint32_t index : places) {
                const RectanglePlace place = place_at(index);
                if (gathered_part(place.header)) file_of(output_name(place.header)).gathered.add(place.header);
            }
            for (const std::uint32_t index : places) {
                if (!writing_ || stopping()) break;
                take(place_at(index));
            }
        }
        picture_ = Picture{};
        finish_parted();
        later_.flush(lines_, [&](std::size_t file) -> const std::string& { return blocks_[file]; });
    }

    int extracted() const { return extracted_; }
    std::size_t rectangles() const { return rectangles_; }
    std::size_t failures() const { return failed_; }
    bool stopped() const { return stopped_; }

    // The files found: parted files first, then the other rectangles in the report's order.
    std::vector<FileOutcome> outcomes() {
        std::vector<FileOutcome> all;
        all.reserve(parted_.size() + whole_outcomes_.size());
        for (std::size_t k : parted_order_) {
            if (observer_ == nullptr || observer_->keep_outcome(parted_outcomes_[k]))
                all.push_back(std::move(parted_outcomes_[k]));
        }
        while (!whole_outcomes_.empty()) {  // given back as they move
            all.push_back(std::move(whole_outcomes_.front()));
            whole_outcomes_.pop_front();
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

    // Whether a rectangle's payload is read where it stands in the picture: its rows fill the
    // picture's, so that they are one run of bytes, and it needs no deciphering.
    bool read_in_place(const ContainerHeader& h) const {
        return h.width == picture_.width && !(h.flags & (CRYPTED | KT271_CRYPTED | SEALED));
    }
    const std::uint8_t* payload_at(const RectanglePlace& place) const {
        return picture_.rgb.data() + place.index + place.header.data_offset;
    }
    // The payload's check from the picture's row checks, when it has them.
    std::optional<std::uint16_t> payload_check(const RectanglePlace& place) const {
        return bytes_check(picture_, std::uint64_t{place.index} + place.header.data_offset, place.header.size);
    }

    // What the rectangle at `place` of the picture held carries, written or kept for later;
    // the outcome of a single file goes to the observer, and stays in the list if it asks.
    void take(const RectanglePlace& place) {
        const std::size_t listed = whole_outcomes_.size();
        restore(place);
        if (whole_outcomes_.size() > listed && observer_ != nullptr &&
            !observer_->keep_outcome(whole_outcomes_.back())) {
            whole_outcomes_.pop_back();
        }
    }

    void restore(const RectanglePlace& place) {
        const ContainerHeader& stored = place.header;
        const std::string name = output_name(stored);
        const std::string shown = shown_name(name);
        // The outcome of this rectangle's file, listed the first time something is said of it.
        std::optional<std::size_t> listed;
        const auto outcome = [&]() -> FileOutcome& {
            if (!listed) {
                listed = whole_outcomes_.size();
                whole_outcomes_.emplace_back().name = name;
            }
            return whole_outcomes_[*listed];
        };
        if (!(stored.flags & VERSION_1)) {
            say_version_error(later_);
            outcome().why = "made by another version";
            return;
        }
        RectanglePtr record;
        ContainerHeader header = stored;
        if (header.flags & HIDED) {
            record = copy_rectangle(place, picture_.rgb.data(), picture_.width);
            if (!record) {
                outcome().why = "out of memory";
                return;
            }
            const int depth = unhide_rectangle(record.get(), later_);
            header = record->header;
            if (depth <= 0) {
                later_.say("%s failed unhide ! error %i skip the file...\n", shown.c_str(), depth);
                outcome().why = "its hidden bytes could not be gathered";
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
                if (claimed_.find(name)) {
                    file.name_taken = true;
                } else {
                    claimed_.claim(name, fingerprint(stored));
                }
            }
            if (!gathered_part(stored)) return;
            PartBytes bytes;
            if (!record && read_in_place(header)) {
                bytes.header = header;
                bytes.header.flags = normalise_flags(header.flags);
                bytes.payload = payload_at(place);
                bytes.check = payload_check(place);
            } else {
                if (!record) record = copy_rectangle(place, picture_.rgb.data(), picture_.width);
                if (!record) {
                    files_.give_up(file.writing, "out of memory");
                    return;
                }
                bytes.record = std::move(record);
            }
            if (!file.name_taken) files_.add_part(name, file.writing, file.gathered, number, std::move(bytes));
            return;
        }
        // A second rectangle of a name: the same one again is passed over, another file is
        // not written over the first.
        if (const auto first = claimed_.find(name)) {
            if (*first == fingerprint(stored)) return;
            outcome().why = "another file of that name came first in these pictures";
            return;
        }
        claimed_.claim(name, fingerprint(stored));
        // A patch is applied from its record.
        if (!record && read_in_place(header) && !(header.flags & PATCH)) {
            if (files_.restore_whole_at(header, payload_at(place), payload_check(place), outcome())) ++extracted_;
            return;
        }
        if (!record) record = copy_rectangle(place, picture_.rgb.data(), picture_.width);
        if (files_.restore_whole(std::move(record), stored, outcome())) ++extracted_;
    }

    // Once every picture is read: each parted file is judged from its parts' headers, then
    // stored under its name or given up; its lines are made for their place in the report.
    void finish_parted() {
        blocks_.resize(parted_outcomes_.size());
        for (auto& [key, value] : parted_) {
            // Named apart: lambdas of some compilers cannot take a structured binding.
            const std::string& name = key;
            PartedFile& file = value;
            FileOutcome& o = parted_outcomes_[file.outcome];
            judge_parts(file.gathered, o);
            if (!writing_) continue;
            const std::string shown = shown_name(name);
            std::string& block = blocks_[file.outcome];
            block = "Found " + shown + " as parted file search for other parts...\n";
            const auto refuse = [&](const std::string& why) {
                files_.give_up(file.writing, why);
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
            if (files_.finish(name, file.writing, file.gathered, o, block, stopped_)) ++extracted_;
        }
    }

    PictureSource& source_;
    LineSink& lines_;
    ExtractionObserver* observer_;
    bool writing_;
    LaterLines later_;  // before the options that send the codec's lines to it
    RestoreOptions options_;
    RestoredFiles files_;
    Picture picture_;  // the picture at hand; its buffer serves the next one
    std::size_t rectangles_ = 0;
    std::size_t failed_ = 0;
    int extracted_ = 0;
    bool stopped_ = false;
    std::deque<FileOutcome> whole_outcomes_;
    std::vector<FileOutcome> parted_outcomes_;
    std::vector<std::size_t> parted_order_;
    std::vector<std::string> blocks_;  // each parted file's lines
    std::map<std::string, PartedFile> parted_;
    // Names written or tried, with the fingerprint of the header that came first.
    NameClaims claimed_;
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
    DroppedLines nowhere;  // a caller that gave no sink hears nothing
    ExtractionRun extraction(source, password, options.lines != nullptr ? *options.lines : nowhere, observer, &options);
    extraction.run(nullptr, false);
    ExtractionResult result;
    result.extracted = extraction.extracted();
    result.stopped = extraction.stopped();
    result.rectangles = extraction.rectangles();
    result.pictures_failed = extraction.failures();
    result.files = extraction.outcomes();
    // The names of the files written reach the disk together; a run that wrote nothing has
    // nothing to sync.
    if (result.extracted > 0 && options.folder != nullptr && options.folder->is_open()) {
        if (std::string why; options.folder->sync(&why) != RESULT_OK) result.unsynced = why;
    }
    return result;
}

PicturesSurvey survey_pictures(PictureSource& source, LineSink& lines, ExtractionObserver* observer) {
    ExtractionRun extraction(source, nullptr, lines, observer, nullptr);
    PicturesSurvey survey;
    extraction.run(&survey.cut, true);
    survey.rectangles = extraction.rectangles();
    survey.pictures_failed = extraction.failures();
    survey.files = extraction.outcomes();
    return survey;
}

}  // namespace kt
