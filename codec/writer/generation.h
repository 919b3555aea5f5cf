#pragma once
// The generation driver: a file becomes one BMP picture per part. The file is read front to
// back through a window of about one picture, so memory stays near two pictures (the window
// and the one being written) whatever the file's size.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/line_sink.h"
#include "codec/picture_format.h"
#include "codec/writer/image_builder.h"
#include "core/container_header.h"
#include "core/files.h"
#include "core/output.h"
#include "core/picture_size.h"

namespace kt {

// The shortest run of zero bytes that may cut a file (a run must be longer than the stub
// minimum given): shorter runs would cost more in headers than they save.
inline constexpr std::uint32_t MIN_STUB = 80;

// Enciphers the record for `password` and reports the line that says so: the home cipher when
// the password is the home key, else the password's own (which is never shown). `name` is the
// file's name for the line. A nullptr password changes nothing.
void encipher_part(RectangleRecord* record, const char* name, const char* password, LineSink& lines);

// How far a generation has come, as its observer is told.
struct GenerationProgress {
    std::uint64_t bytes_read = 0;           // of the input, so far
    std::optional<std::uint64_t> total;     // the input's size, when known
    std::uint32_t pictures = 0;             // pictures saved or failed so far
    std::optional<std::uint32_t> expected;  // pictures in all, when the size is known: cuts at
                                            // zero runs may still add some
};

// Told as a generation goes; every method does nothing unless overridden. The driver reports
// its own lines on standard output between the calls.
class GenerationObserver {
  public:
    virtual ~GenerationObserver() = default;
    // More of the input was read.
    virtual void input_read(const GenerationProgress&) {}
    // A part ends here: its lines and its picture come next.
    virtual void part_ends(const GenerationProgress&) {}
    // A picture was saved, or failed.
    virtual void picture_done(const GenerationProgress&) {}
};

// How generate_images runs: within its limits (PictureLimits), and as follows.
struct GenerationSettings : PictureLimits {
    const OutputFolder* folder = nullptr;  // where the pictures go
    // The pictures are named after this (the file's own name when nullptr), plus the part
    // number when the file is cut, plus the format's extension.
    const char* output_name = nullptr;
    PictureEncoding encoding;        // BMP unless told otherwise
    bool force = false;              // one picture, the bytes unchanged
    const char* password = nullptr;  // nullptr: no cipher; the home key selects the home cipher
    // With a password: each part is sealed with it (core/seal.h) rather than enciphered, the
    // home key included. Not with force.
    bool seal = false;
    // The file being made into pictures, when it is one: a picture never replaces it.
    std::optional<FileIdentity> input;
    // A file at a picture's name is replaced only when it is a picture of an earlier run of
    // the same file (it holds a rectangle stored under the same name); anything else makes the
    // run refuse, unless this is set.
    bool overwrite = false;
    GenerationObserver* observer = nullptr;  // told how far the run has come, when given
    LineSink* lines = nullptr;               // where the codec's lines go; a run needs one
    // When given, another thread may set it to end the run before its next picture (it is
    // also looked at between reads of the input); the pictures it changes nothing in.
    const std::atomic<bool>* stop = nullptr;
};

// Why a run of generate_images put no picture in place, named by the codec so that each front
// end only chooses its words; the log's fields give the details.
enum class GenerationFailure {
    none,          // every picture was put in place
    settings,      // the settings cannot make a run (sizes, no folder, sealing without a password...)
    name,          // the name cannot be stored (name_refused, why)
    empty,         // the input holds no byte
    unreadable,    // the input could not be read to its end (input_failed)
    sealing,       // sealing failed (sealing_failed)
    too_large,     // with force: the input is larger than one picture of the largest size holds
    does_not_fit,  // a part cannot be made within the limits (too many parts, a patch too large)
    kept,          // a file that is not a picture of this one stands at a picture's name (kept)
    cannot_write,  // a picture could not be written or named (failed, why)
    stopped,       // settings.stop was set
};

// What a run of generate_images did, for a caller that tells it.
struct GenerationLog {
    GenerationFailure failure = GenerationFailure::none;
    std::vector<std::string> written;  // pictures put in place, in order (names in the folder)
    std::vector<std::string> failed;   // the picture that could not be written, which ended the run
    std::string why;                   // why it failed: the system's reason
    // The picture name held by a file that is not a picture of this file, which ended the
    // run (without settings.overwrite); empty when none did.
    std::string kept;
    // Pictures of an earlier run of the same file beyond this run's names (NAME.bmp beside a
    // cut file, NAMEk.bmp from the number of parts on), left in place.
    std::vector<std::string> earlier;
    std::uint64_t bytes_read = 0;  // bytes of the input read
    // Why the input could not be read to its end (a read failed, or it holds more than
    // MAX_INPUT_BYTES); empty when it was.
    std::string input_failed;
    // Why sealing failed (the key could not be derived, or a part not sealed), which ended
    // the run; empty when it did not.
    std::string sealing_failed;
    // Why the name was refused (NameRefusal::none when it was not); `why` says it in words.
    NameRefusal name_refused = NameRefusal::none;
};

// Writes the pictures of the bytes of `input`, stored under `name` (a bare name), into
// settings.folder. Each part's picture is written as soon as the part ends, into an unnamed
// file of the folder; all of them take their names together once the last one is written, so
// that a run either puts every picture in place or leaves the folder as it was.
//
// Every rectangle carries its marks: the last part (or the whole file) is marked as such, and
// each payload's check is stored, except on the last part of a cut file, which stores the
// check of the whole file instead (so that parts of two runs cannot pass for one file).
//
// Returns the number of pictures put in place; RESULT_REFUSED for refused arguments, a name
// that cannot be stored (log->name_refused, log->why) or an empty input (nothing is read
// before the arguments and the name are checked), and when a file that is not
// a picture of this one stands at a picture's name (log->kept); RESULT_DOES_NOT_FIT when a
// part cannot be built; RESULT_CANNOT_OPEN when the input could not be read to its end
// (log->input_failed says why) or a picture could not be written (log->failed, log->why: the
// first failure ends the run); RESULT_STOPPED when settings.stop was set. On every failure
// nothing in the folder changed.
int generate_images(const char* name, InputSource& input, const GenerationSettings& settings,
                    GenerationLog* log = nullptr);

// generate_images of the `size` bytes of `data`; RESULT_REFUSED for a missing `data`.
int generate_images(const char* name, const std::uint8_t* data, std::uint32_t size, const GenerationSettings& settings,
                    GenerationLog* log = nullptr);

}  // namespace kt
