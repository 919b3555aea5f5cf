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

void say_version_error() {
    std::puts("Error rect found is not compatible with this program version (this program is version 1)");
}

// The report on one rectangle: where its signature stands, then its header as stored.
void print_found(const ContainerHeader& h, std::uint64_t index, std::uint32_t column, std::uint32_t row) {
    std::printf("Found magic at 0x%X (%u;%u)\n", static_cast<unsigned>(index), column, row);
    std::printf(" Filename : %s\n Rect Dimensions %ux%u\n Size of the file : %u\n Stub added size : %u\n",
                shown_name(output_name(h)).c_str(), h.width, h.height, h.size, h.stub_added_size);
    std::fputs(" Flags : ", stdout);
    for (const FlagName& f : FLAG_NAMES) {
        if (h.flags & f.bit) std::fputs(f.name, stdout);
    }
    std::printf("\n Params : 0x%x\n", h.params);
    if (h.flags & PARTED_FILE) std::printf(" Part number : %u\n", h.part_number());
}

// A decoded picture as the driver reads it; the bytes belong to someone else.
struct PictureView {
    const std::uint8_t* rgb = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The pictures of one run of the driver.
class Pictures {
  public:
    virtual ~Pictures() = default;
    virtual std::size_t count() const = 0;
    // The picture, or nullptr when it cannot be had.
    virtual const PictureView* view(std::size_t index) = 0;
};

// The caller's one picture, only read.
class OnePicture : public Pictures {
  public:
    explicit OnePicture(PictureView view) : view_(view) {}
    std::size_t count() const override { return 1; }
    const PictureView* view(std::size_t) override { return &view_; }

  private:
    PictureView view_;
};

// The pictures of a source, one held at a time. A picture that fails is told to the observer
// once and never asked for again.
class SourcePictures : public Pictures {
  public:
    SourcePictures(PictureSource& source, ExtractionObserver* observer)
        : source_(source), observer_(observer), failed_(source.count(), false) {}
    std::size_t count() const override { return source_.count(); }
    std::size_t failures() const { return static_cast<std::size_t>(std::count(failed_.begin(), failed_.end(), true)); }

    const PictureView* view(std::size_t index) override {
        if (current_ == index) return &view_;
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
        view_ = PictureView{held_.rgb.data(), held_.width, held_.height};
        return &view_;
    }

  private:
    PictureSource& source_;
    ExtractionObserver* observer_;
    std::vector<bool> failed_;
    std::optional<std::size_t> current_;
    Picture held_;
    PictureView view_;
};

// A rectangle between the two passes: where it stands, its header as the driver has changed
// it, and what was done to its bytes, so that a fresh copy from its picture can be brought to
// the same state. Only the rectangle at hand is held in memory.
struct Entry {
    FoundPlace found;
    ContainerHeader header;
    bool unhidden = false;
    bool deciphered = false;       // with the password
    bool deciphered_home = false;  // with the home key
};

// True for a part that the gathering of a parted file looks for, as its header was stored.
bool gathered_part(const ContainerHeader& h) {
    return (h.flags & PARTED_FILE) && !(h.flags & FORCE) && (h.flags & VERSION_1);
}

class Driver {
  public:
    Driver(Pictures& pictures, const char* password, ExtractionObserver* observer)
        : pictures_(pictures), password_(password), observer_(observer) {}

    // Pass 1: scans each picture and prints the report on each rectangle. With `cut`, also
    // gathers the signatures whose rectangle runs past its picture's edge.
    void scan(std::vector<FoundPlace>* cut) {
        for (std::size_t i = 0; i < pictures_.count(); ++i) {
            const PictureView* view = pictures_.view(i);
            if (view == nullptr) continue;
            PlaceList places;
            scan_places(view->rgb, view->width, view->height, places);
            for (const RectanglePlace& place : places) {
                const Entry& e = entries_.emplace_back(Entry{FoundPlace{i, place}, place.header});
                if (observer_ != nullptr) observer_->rectangle_found(e.found);
                print_found(place.header, place.index, place.column, place.row);
            }
            if (cut != nullptr) {
                for (const RectanglePlace& place : find_cut_signatures(view->rgb, view->width, view->height, places)) {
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
            const std::string name = output_name(e.header);
            const std::string shown = shown_name(name);
            // The outcome of this rectangle as a single file, made when first needed.
            std::optional<std::size_t> mine;
            const auto single = [&]() -> FileOutcome& {
                if (!mine) mine = add_outcome(name, false);
                return outcomes_[*mine];
            };
            if (!(e.header.flags & VERSION_1)) {
                say_version_error();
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
                const int depth = unhide_rectangle(record.get());
                e.header = record->header;
                if (depth <= 0) {
                    std::printf("%s failed unhide ! error %i skip the file...\n", shown.c_str(), depth);
                    single().why = "its hidden bytes could not be gathered";
                    continue;
                }
                e.unhidden = true;
                std::printf("%s success unhide ! %i low bits...\n", shown.c_str(), depth);
            }
            const std::uint16_t flags = e.header.flags;
            if (!(flags & FORCE) && (flags & PARTED_FILE)) {
                if (e.header.part_number() != 0) {
                    std::printf("Skip %s part %u\n", shown.c_str(), e.header.part_number());
                    continue;
                }
                extracted += extract_parted(name);
                continue;
            }
            if (!record) record = bring(e);
            FileOutcome& outcome = single();
            if (!record) {
                outcome.why = "its picture could not be read again";
                continue;
            }
            if (!(flags & FORCE) && !decipher(e, record.get(), name)) {
                outcome.why = "it needs a password";
                continue;
            }
            const int restored = restore_file(record.get());
            e.header = record->header;
            if (restored >= RESULT_OK) {
                std::printf("%s succefull extracted\n", shown.c_str());
                outcome.written = true;
                ++extracted;
            } else {
                outcome.why = restored_why(restored);
            }
        }
        return extracted;
    }

    std::size_t rectangles() const { return entries_.size(); }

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
    // Groups the parts that the gathering looks for by name: their numbers and the first gap.
    void gather_parts() {
        std::map<std::string, std::set<std::uint32_t>> parts;
        for (const Entry& e : entries_) {
            if (gathered_part(e.header)) parts[output_name(e.header)].insert(e.header.part_number());
        }
        for (const Entry& e : entries_) {
            if (!gathered_part(e.header)) continue;
            const std::string name = output_name(e.header);
            if (parted_index_.count(name) != 0) continue;
            const std::size_t at = add_outcome(name, true);
            parted_index_[name] = at;
            FileOutcome& o = outcomes_[at];
            o.parts.assign(parts[name].begin(), parts[name].end());
            std::uint32_t next = 0;
            while (next < PART_LIMIT && parts[name].count(next) != 0) ++next;
            // Part 0 is marked as a part only when its file was cut, so a parted file has a
            // part 1 at least: part 0 alone is not the whole file.
            if (next < o.parts.back() || o.parts.back() == 0) o.missing_part = next;
            if (next == 0) o.why = "part 0 is missing";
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
        const PictureView* view = pictures_.view(e.found.picture);
        if (view == nullptr) return nullptr;
        RectanglePtr record = copy_rectangle(e.found.place, view->rgb, view->width);
        if (!record) return nullptr;
        if (e.unhidden) unhide_rectangle(record.get());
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
                std::printf("Error %s need to specify a crypt key (password)\n", shown_name(name).c_str());
                return false;
            }
            // The password itself is never shown.
            std::printf("Decrypting %s if your password '%s' is wrong the result too !\n", shown_name(name).c_str(),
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

    // The first entry that is part `part` of the file `name`, or nullptr.
    Entry* find_part(const std::string& name, std::uint32_t part) {
        for (Entry& e : entries_) {
            if ((e.header.flags & PARTED_FILE) && e.header.part_number() == part && output_name(e.header) == name) {
                return &e;
            }
        }
        return nullptr;
    }

    // Writes every part of the parted file `name`, from part 0 on, until a part is missing.
    // 1 when the file was written, 0 when it was given up.
    int extract_parted(const std::string& name) {
        const std::string shown = shown_name(name);
        if (parted_index_.count(name) == 0) parted_index_[name] = add_outcome(name, true);
        FileOutcome& outcome = outcomes_[parted_index_[name]];
        const auto give_up = [&](const char* why) {
            outcome.written = false;
            outcome.why = why;
            return 0;
        };
        std::printf("Found %s as parted file search for other parts...\n", shown.c_str());
        for (std::uint32_t part = 0; part < PART_LIMIT; ++part) {
            Entry* p = find_part(name, part);
            if (p == nullptr) break;
            if (!(p->header.flags & VERSION_1)) {
                say_version_error();
                return give_up("a part was made by another version");
            }
            RectanglePtr record = bring(*p);
            if (!record) return give_up("a part's picture could not be read again");
            if (!decipher(*p, record.get(), name)) return give_up("it needs a password");
            const int restored = restore_file(record.get());
            p->header = record->header;
            if (restored < RESULT_OK) {
                std::printf("Error while writing part %u of %s\n", part, shown.c_str());
                return give_up("a part could not be written");
            }
            std::printf("%s part %u succefull extracted\n", shown.c_str(), part);
        }
        std::printf("%s extracted with success...\n", shown.c_str());
        if (outcome.why.empty()) outcome.written = true;
        return 1;
    }

    Pictures& pictures_;
    const char* password_;
    ExtractionObserver* observer_;
    std::vector<Entry> entries_;
    std::vector<FileOutcome> outcomes_;
    std::map<std::string, std::size_t> parted_index_;
};

}  // namespace

void print_report(const FoundList& found, std::uint32_t width) {
    for (const RectanglePtr& r : found) {
        print_found(r->header, std::uint64_t{r->row} * row_bytes(width) + r->column, r->column, r->row);
    }
}

std::size_t report_picture(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height) {
    FoundList found;
    scan_rectangles(picture, width, height, found);
    print_report(found, width);
    return found.size();
}

int extract_files(const std::uint8_t* picture, std::uint32_t width, std::uint32_t height, const char* password) {
    OnePicture one(PictureView{picture, width, height});
    Driver driver(one, password, nullptr);
    driver.scan(nullptr);
    return driver.extract();
}

int PictureFiles::load(std::size_t index, Picture& picture, std::string& why) {
    const int loaded = load_picture(paths_.at(index).c_str(), picture, &why);
    if (loaded != RESULT_OK) return loaded;
    if (picture.width >= MIN_SCAN_WIDTH && picture.height >= MIN_SCAN_HEIGHT) return RESULT_OK;
    // The smallest rectangle is smaller than what the scanner looks into: lay it on white.
    std::vector<Picture> one;
    one.push_back(std::move(picture));
    return assemble_pictures(std::move(one), picture);
}

ExtractionResult extract_pictures(PictureSource& source, const char* password, ExtractionObserver* observer) {
    SourcePictures pictures(source, observer);
    Driver driver(pictures, password, observer);
    driver.scan(nullptr);
    ExtractionResult result;
    result.extracted = driver.extract();
    result.rectangles = driver.rectangles();
    result.pictures_failed = pictures.failures();
    result.files = driver.outcomes();
    return result;
}

PicturesReport report_pictures(PictureSource& source, ExtractionObserver* observer) {
    SourcePictures pictures(source, observer);
    Driver driver(pictures, nullptr, observer);
    PicturesReport report;
    driver.scan(&report.cut);
    report.rectangles = driver.rectangles();
    report.pictures_failed = pictures.failures();
    report.files = driver.parted_outcomes();
    return report;
}

}  // namespace kt
