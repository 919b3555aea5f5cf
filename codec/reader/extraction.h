#pragma once
// The extraction driver: every rectangle found is reported, then the files the rectangles
// carry are written back into the output folder, parted files in part order. It runs over a
// list of pictures, each read once and scanned on its own, so that the parts of a file, each
// in a picture of its own, come back together without laying the pictures into one; one
// picture is a list of one. The driver keeps the order of work: the lines of the report
// (found_lines.h), the gathering of parts (gathering.h) and the writing of the files
// (restored_files.h) are apart.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/reader/gathering.h"
#include "codec/reader/picture.h"
#include "codec/reader/restoration.h"
#include "codec/reader/scanner.h"

namespace kt {

// Gives the pictures of an extraction one at a time, by their index (0 to count() - 1). The
// driver asks for each picture once, in order, and takes everything it needs from it (the scan
// and the rectangles' bytes) before it asks for the next; it holds only that picture.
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
// The files' identities are taken when the list is made, before anything is written, so that
// no output of the run replaces one of them.
class PictureFiles : public PictureSource {
  public:
    explicit PictureFiles(std::vector<std::string> paths, std::uint64_t budget = DEFAULT_PICTURE_BUDGET);
    std::size_t count() const override { return paths_.size(); }
    int load(std::size_t index, Picture& picture, std::string& why) override;
    const std::string& path(std::size_t index) const { return paths_[index]; }
    // The identities of the files that could be looked at.
    const std::vector<FileIdentity>& identities() const { return identities_; }

  private:
    std::vector<std::string> paths_;
    std::uint64_t budget_;
    std::vector<FileIdentity> identities_;
};

// A rectangle found, and the picture it stands in.
struct FoundPlace {
    std::size_t picture = 0;  // index in the source
    RectanglePlace place;
};

// Told as an extraction or a survey goes; every method does nothing unless overridden.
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
    // Told what became of each file once it is known: a single file as soon as it is met, a
    // parted file once every picture is read. False leaves it out of ExtractionResult::files,
    // so that a caller who needs only the files that did not come back keeps no more than
    // those, however many small files the pictures hold.
    virtual bool keep_outcome(const FileOutcome&) { return true; }
};

struct ExtractionResult {
    int extracted = 0;  // files written completely (a patch kept as its file counts)
    std::size_t rectangles = 0;
    std::size_t pictures_failed = 0;
    // Parted files first, then the other rectangles in report order; those the observer
    // left out (see keep_outcome) are not here.
    std::vector<FileOutcome> files;
    bool stopped = false;  // the observer asked to stop before the run's end
    // Why the names of the files written could not be made to reach the disk at the end;
    // empty when they did.
    std::string unsynced;
};

// Scans every picture of the source on its own and reports each rectangle to options.lines (byte
// offsets within its own picture), then unhides, deciphers (with `password` for CRYPTED
// rectangles, nullptr for none, and with the home key for KT271_CRYPTED ones) and restores
// the files of all the rectangles together into options.folder: parts are gathered in part
// order from every picture.
// Each picture is asked for once. Parts that come in order are written as they come; a part
// that comes before the parts it follows waits (see PartHold). Memory stays near one picture
// and what waits, whatever the number of pictures.
ExtractionResult extract_pictures(PictureSource& source, const char* password, const RestoreOptions& options,
                                  ExtractionObserver* observer = nullptr);

// What a survey of several pictures found.
struct PicturesSurvey {
    std::size_t rectangles = 0;
    std::size_t pictures_failed = 0;
    std::vector<FileOutcome> files;  // parted files: parts found and the first gap; nothing written
    std::vector<FoundPlace> cut;     // signatures whose rectangle runs past its picture's edge
};

// Scans every picture of the source on its own and tells each rectangle to `lines`, with
// its marks; writes nothing.
PicturesSurvey survey_pictures(PictureSource& source, LineSink& lines, ExtractionObserver* observer = nullptr);

}  // namespace kt
