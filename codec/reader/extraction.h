#pragma once
// The extraction driver: every rectangle found is reported, then the files the rectangles
// carry are written back into the output folder, parted files in part order. It runs over a
// list of pictures, each scanned on its own, so that the parts of a file, each in a picture of
// its own, come back together without laying the pictures into one; one picture is a list of
// one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/reader/picture.h"
#include "codec/reader/restoration.h"
#include "codec/reader/scanner.h"

namespace kt {

// Gives the pictures of an extraction one at a time, by their index (0 to count() - 1). The
// driver asks for each picture to scan it, and again when it needs a rectangle's bytes; it
// holds only the picture it asked for last.
class PictureSource {
  public:
    virtual ~PictureSource() = default;
    virtual std::size_t count() const = 0;
    // Puts picture `index` into `picture`: RESULT_OK, or an error result with the reason in
    // `why`; a picture that cannot be had is skipped.
    virtual int load(std::size_t index, Picture& picture, std::string& why) = 0;
};

// Pictures in BMP or PNG files, read with load_picture. A picture smaller than the scanner
// looks into is laid at the top left of a white one of that size, as assemble_pictures does.
class PictureFiles : public PictureSource {
  public:
    explicit PictureFiles(std::vector<std::string> paths) : paths_(std::move(paths)) {}
    std::size_t count() const override { return paths_.size(); }
    int load(std::size_t index, Picture& picture, std::string& why) override;
    const std::string& path(std::size_t index) const { return paths_[index]; }

  private:
    std::vector<std::string> paths_;
};

// A rectangle found, and the picture it stands in.
struct FoundPlace {
    std::size_t picture = 0;  // index in the source
    RectanglePlace place;
};

// Told as an extraction or a report goes; every method does nothing unless overridden.
class ExtractionObserver {
  public:
    virtual ~ExtractionObserver() = default;
    // Before the report on a rectangle is printed.
    virtual void rectangle_found(const FoundPlace&) {}
    // A picture that could not be had (loading gave `result`, for the reason `why`); it is
    // skipped, the others go on.
    virtual void picture_failed(std::size_t /*picture*/, int /*result*/, const std::string& /*why*/) {}
    // Asked before each picture is scanned, each file is written and each part of a parted
    // file is added: true ends the run there. A file being written is then left out whole.
    virtual bool stop_requested() { return false; }
};

// What became of one file that an extraction found: a single rectangle, or all the parts of
// a parted file that carry one name.
struct FileOutcome {
    std::string name;  // as stored, unescaped
    bool parted = false;
    bool written = false;       // the whole file stands under its name; nothing of it otherwise
    bool kept = false;          // not written because a file of that name exists
    std::string patch_kept_as;  // a patch written as this file instead of applied to its target
    // Parted files: the part numbers found, ascending, each once; the first number missing
    // (below the highest one found, or below the part marked last); the part marked last.
    std::vector<std::uint32_t> parts;
    std::optional<std::uint32_t> missing_part;
    std::optional<std::uint32_t> last_part;
    std::optional<std::uint32_t> doubled_part;  // a number two different rectangles carry
    bool parts_beyond_last = false;             // parts numbered above the one marked last
    bool checked = false;                       // its rectangles carry a check of their payload
    bool needs_password = false;                // not written: it is enciphered and no password was given
    std::string why;                            // when not written: what stopped it, in a few words

    bool complete() const { return written && patch_kept_as.empty(); }
};

struct ExtractionResult {
    int extracted = 0;  // files written completely (a patch kept as its file counts)
    std::size_t rectangles = 0;
    std::size_t pictures_failed = 0;
    std::vector<FileOutcome> files;  // parted files first, then the other rectangles in report order
    bool stopped = false;            // the observer asked to stop before the run's end
};

// Scans every picture of the source on its own and reports each rectangle to options.report (byte
// offsets within its own picture), then unhides, deciphers (with `password` for CRYPTED
// rectangles, nullptr for none, and with the home key for KT271_CRYPTED ones) and restores
// the files of all the rectangles together into options.folder: parts are gathered in part
// order from every picture.
// Memory stays near one picture and one rectangle, whatever the number of pictures.
ExtractionResult extract_pictures(PictureSource& source, const char* password, const RestoreOptions& options,
                                  ExtractionObserver* observer = nullptr);

// What a report over several pictures found.
struct PicturesReport {
    std::size_t rectangles = 0;
    std::size_t pictures_failed = 0;
    std::vector<FileOutcome> files;  // parted files: parts found and the first gap; nothing written
    std::vector<FoundPlace> cut;     // signatures whose rectangle runs past its picture's edge
};

// Scans every picture of the source on its own and reports each rectangle to `report`, with
// its marks; writes nothing.
PicturesReport report_pictures(PictureSource& source, Report& report, ExtractionObserver* observer = nullptr);

}  // namespace kt
