#include "codec/writer/generation.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "codec/bmp_file.h"
#include "codec/writer/earlier_run.h"
#include "codec/writer/file_check.h"
#include "codec/writer/image_builder.h"
#include "codec/writer/probes.h"
#include "core/cipher.h"
#include "core/container_header.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"
#include "core/seal.h"

namespace kt {
namespace {

std::string picture_name(const char* base, bool parted, std::uint32_t part, const GenerationSettings& settings) {
    std::string path = base;
    if (parted) path += std::to_string(part);
    path += format_extension(settings.encoding.format);
    return path;
}

// The pictures of a run, written and not yet named, and what stood at their names when they
// were looked at.
struct PendingPictures {
    std::vector<OutputFile> files;
    std::vector<std::optional<FileIdentity>> found;
};

// May the picture take the name `picture`? RESULT_OK when nothing stands there, or a picture
// of an earlier run of `name`, or anything with settings.overwrite; else RESULT_REFUSED, with
// the log told why. A picture never takes the place of the file it is made of.
int may_take(const std::string& picture, const char* name, const GenerationSettings& settings, GenerationLog* log) {
    const OutputFolder& folder = *settings.folder;
    if (settings.input && folder.identity_of(picture) == settings.input) {
        if (log != nullptr) {
            log->failed.push_back(picture);
            log->why = "it would replace the file being made into pictures";
        }
        return RESULT_REFUSED;
    }
    if (settings.overwrite || folder.kind_of(picture) != EntryKind::REGULAR) return RESULT_OK;
    if (is_picture_of(folder, picture, name)) return RESULT_OK;
    if (log != nullptr) log->kept = picture;
    return RESULT_REFUSED;
}

// Says "Writing NAME ...", and writes the plan's picture into an unnamed file of the folder,
// kept in `pending` (see write_image_bmp for `key` and `finish_header`). RESULT_OK; else the
// run ends, with the log told why.
int write_pending(RectanglePlan& plan, const std::string* key,
                  const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header, const std::string& picture,
                  const char* name, const GenerationSettings& settings, PendingPictures& pending, GenerationLog* log) {
    settings.lines->say("Writing %s ...\n", shown_name(picture).c_str());
    const auto failed = [&](int result, const std::string& why) {
        if (log != nullptr) {
            log->failed.push_back(picture);
            log->why = why;
        }
        return result;
    };
    if (const int may = may_take(picture, name, settings, log); may != RESULT_OK) return may;
    std::string why;
    OutputFile out;
    if (const int opened = out.open(*settings.folder, picture, &why); opened != RESULT_OK) return failed(opened, why);
    const int written = write_image(out, settings.encoding, plan, key, finish_header, &why);
    if (written != RESULT_OK) return failed(written, why);
    // The disk gets to work on this picture while the next ones are made.
    out.start_writeback();
    pending.found.push_back(settings.folder->identity_of(picture));
    pending.files.push_back(std::move(out));
    return RESULT_OK;
}

// Says that a part is enciphered, with the home cipher or a password (never shown).
void say_crypting(const char* name, bool home, LineSink& lines) {
    const std::string shown = shown_name(name);
    if (home) {
        lines.say("%s: home crypting ;)\n", shown.c_str());
    } else {
        lines.say("%s: crypting with '%s' password\n", shown.c_str(), "***");
    }
}

// The key a part is enciphered with, when a password is given: its header is flagged and the
// line that says so reported now; the bytes are enciphered as the picture is written.
std::optional<std::string> cipher_key(ContainerHeader& header, const char* name, const char* password,
                                      LineSink& lines) {
    if (password == nullptr) return std::nullopt;
    const bool home = is_home_key(password);
    header.flags |= home ? KT271_CRYPTED : CRYPTED;
    say_crypting(name, home, lines);
    return std::string(home ? home_key() : password);
}

// Seals the plan's payload with `key` into `sealed` and makes the plan take its bytes from
// there: the payload's check (before sealing) goes to `finish_header`, then the header, now
// final, is flagged, sized and sealed over as the picture will hold it. RESULT_OK, else the
// run ends with the log told why.
int seal_plan(RectanglePlan& plan, const SealKey& key,
              const std::function<void(ContainerHeader&, std::uint16_t)>& finish_header,
              std::vector<std::uint8_t>& sealed, GenerationLog* log) {
    ContainerHeader& h = plan.header;
    const std::size_t plain = h.size;
    try {
        sealed.resize(plain + SEAL_OVERHEAD);
    } catch (const std::bad_alloc&) {
        if (log != nullptr) log->sealing_failed = "out of memory";
        return RESULT_DOES_NOT_FIT;
    }
    std::uint8_t* const payload = sealed.data() + SEAL_OVERHEAD;
    plan.copy_payload(0, h.size, payload);
    finish_header(h, crc16_ccitt(payload, plain));
    h.flags = normalise_flags(static_cast<std::uint16_t>(h.flags | SEALED));
    h.size = static_cast<std::uint32_t>(plain + SEAL_OVERHEAD);
    const SealStatus status = seal_payload(key, h, {payload, plain}, {sealed.data(), sealed.size()});
    if (status != SealStatus::ok) {
        if (log != nullptr) log->sealing_failed = seal_status_text(status);
        return RESULT_REFUSED;
    }
    plan.data = sealed.data();
    plan.start = 0;
    plan.prefix_size = 0;
    plan.room = 0;
    return RESULT_OK;
}

// Puts every pending picture in place together. The number put in place, or what failed.
int put_in_place(PendingPictures& pending, const char* name, const GenerationSettings& settings, GenerationLog* log) {
    // A name taken meanwhile by something else is looked at again before anything is named.
    for (std::size_t i = 0; i < pending.files.size(); ++i) {
        const std::string& picture = pending.files[i].name();
        if (settings.folder->identity_of(picture) == pending.found[i]) continue;
        if (const int may = may_take(picture, name, settings, log); may != RESULT_OK) return may;
    }
    std::vector<std::string> names;
    for (const OutputFile& file : pending.files) names.push_back(file.name());
    std::string why;
    std::size_t failed = 0;
    if (const int committed = OutputFile::commit_together(pending.files, Existing::REPLACE, &why, &failed);
        committed != RESULT_OK) {
        if (log != nullptr) {
            log->failed.push_back(failed < names.size() ? names[failed] : names.back());
            log->why = why;
        }
        return committed;
    }
    if (log != nullptr) log->written = names;
    return static_cast<int>(names.size());
}

// The pictures of an earlier run of `name` that this run's names do not cover: the one
// picture of a whole file beside a cut one, the parts from this run's count on.
std::vector<std::string> earlier_pictures(const char* base, const char* name, bool parted, std::uint32_t count,
                                          const GenerationSettings& settings) {
    const OutputFolder& folder = *settings.folder;
    std::vector<std::string> found;
    const auto look = [&](const std::string& picture) {
        if (folder.kind_of(picture) != EntryKind::REGULAR) return false;
        if (is_picture_of(folder, picture, name)) found.push_back(picture);
        return true;
    };
    if (parted) look(picture_name(base, false, 0, settings));
    for (std::uint32_t part = parted ? count : 0; part < PART_LIMIT; ++part) {
        if (!look(picture_name(base, true, part, settings))) break;
    }
    return found;
}

// A run keeps an open file for each of its pictures until the end: the limit of open files is
// raised as far as the system lets a process raise it, once.
void allow_open_files() {
    static const bool raised = [] {
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
        limit.rlim_cur = limit.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }();
    (void)raised;
}

// Reads are made in pieces of about this size.
constexpr std::size_t READ_PIECE = std::size_t{1} << 20;
// The probes look at no more than this many first bytes of a file.
constexpr std::uint64_t PROBED_BYTES = 132;

// The input as the walk sees it: the bytes from the part being gathered on, read a piece at a
// time as the walk needs them, in one buffer allocated once. Bytes before the part are let go;
// those of a part that ends are moved to the front only when the buffer's end is reached, so
// each byte is moved at most once.
class InputWindow {
  public:
    InputWindow(InputSource& input, std::uint64_t capacity, const GenerationSettings& settings)
        : input_(input), capacity_(capacity), observer_(settings.observer), stop_(settings.stop) {
        // Left uninitialised: only the pages that bytes are read into take memory.
        buffer_.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(capacity)]);
        if (!buffer_) why_ = "out of memory";
        progress_.total = input.size();
    }

    bool ok() const { return why_.empty() && !stopped_; }
    // True once a read was left undone because the run was asked to stop.
    bool stopped() const { return stopped_; }
    const std::string& why() const { return why_; }
    // The first byte held and one past the last (indices in the input).
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    // True once the input has no byte beyond end().
    bool at_end() const { return at_end_; }
    std::uint64_t capacity() const { return capacity_; }
    const std::uint8_t* at(std::uint64_t index) const { return buffer_.get() + head_ + (index - start_); }
    GenerationProgress& progress() { return progress_; }

    // Holds the bytes up to index `to` (not included) when the input has them: no more than
    // capacity() bytes from start(). False when a read failed or the input outgrew
    // MAX_INPUT_BYTES (why() tells), or when the run is asked to stop (stopped() tells); at
    // the input's end, true with end() short of `to`.
    bool fill_to(std::uint64_t to) {
        if (!ok()) return false;
        if (to - start_ > capacity_) to = start_ + capacity_;
        if (head_ + (to - start_) > capacity_) {
            std::memmove(buffer_.get(), buffer_.get() + head_, static_cast<std::size_t>(end_ - start_));
            head_ = 0;
        }
        while (end_ < to && !at_end_) {
            if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
                stopped_ = true;
                return false;
            }
            // A whole piece when there is room for it: fewer, larger reads.
            const std::uint64_t room = capacity_ - head_ - (end_ - start_);
            const std::uint64_t ask = std::min<std::uint64_t>(room, std::max<std::uint64_t>(to - end_, READ_PIECE));
            const std::int64_t got =
                input_.read(buffer_.get() + head_ + (end_ - start_), static_cast<std::size_t>(ask), why_);
            if (got < 0) {
                if (why_.empty()) why_ = "a read failed";
                return false;
            }
            if (got == 0) at_end_ = true;
            end_ += static_cast<std::uint64_t>(got);
            progress_.bytes_read = end_;
            if (end_ > MAX_INPUT_BYTES) {
                why_ = "larger than the " + std::to_string(MAX_INPUT_BYTES) + " bytes allowed";
                return false;
            }
            if (observer_ != nullptr && got > 0) observer_->input_read(progress_);
        }
        return true;
    }

    // The bytes before `index` are no longer needed.
    void release_before(std::uint64_t index) {
        if (index > end_) index = end_;
        head_ += index - start_;
        start_ = index;
        if (start_ == end_) head_ = 0;
    }

  private:
    InputSource& input_;
    std::uint64_t capacity_;
    GenerationObserver* observer_;
    const std::atomic<bool>* stop_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::uint64_t head_ = 0;  // where start() stands in the buffer
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    bool at_end_ = false;
    bool stopped_ = false;
    std::string why_;
    GenerationProgress progress_;
};

// Word-at-a-time searches. Words are read through memcpy, so any address will do; the loops
// step on addresses that are multiples of 8.
std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

const std::uint8_t* next_word_start(const std::uint8_t* p) {
    const auto misalign = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(p) % 8);
    return misalign == 0 ? p : p + (8 - misalign);
}

// The first byte that is not zero in [p, end), or end.
const std::uint8_t* first_nonzero(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* words = std::min(next_word_start(p), end);
    for (; p < words; ++p) {
        if (*p != 0) return p;
    }
    for (; end - p >= 32; p += 32) {
        if ((load_word(p) | load_word(p + 8) | load_word(p + 16) | load_word(p + 24)) != 0) break;
    }
    for (; end - p >= 8 && load_word(p) == 0; p += 8) {}
    for (; p < end; ++p) {
        if (*p != 0) return p;
    }
    return end;
}

// The first word of eight zero bytes in [p, end) that starts on a multiple of 8, or end. A run
// of zeros of 15 bytes or more always holds one.
const std::uint8_t* first_zero_word(const std::uint8_t* p, const std::uint8_t* end) {
    p = next_word_start(p);
    for (; end - p >= 32; p += 32) {
        if (load_word(p) == 0 || load_word(p + 8) == 0 || load_word(p + 16) == 0 || load_word(p + 24) == 0) break;
    }
    for (; end - p >= 8; p += 8) {
        if (load_word(p) == 0) return p;
    }
    return end;
}

// The walk's state between two bytes: the zero bytes in a row just before the byte at hand
// (counted from the part's start) and where that run began.
struct ZeroRun {
    std::uint64_t length = 0;
    std::uint64_t start = 0;
};

// Goes over the bytes from `i` to `stop` (excluded) as the byte-by-byte walk would, keeping
// the zero run up to date: a zero byte lengthens it, any other byte ends it. Returns `stop`,
// or, with `stub_cuts`, the first byte before it that a run longer than `stub_min` ends (a
// stub cut). Only runs that may grow that long are followed; shorter ones change nothing.
std::uint64_t walk_runs(const InputWindow& window, std::uint64_t i, std::uint64_t stop, bool stub_cuts,
                        std::uint64_t stub_min, ZeroRun& run) {
    const std::uint8_t* const from = window.at(i);
    const std::uint8_t* const end = window.at(stop);
    const auto index = [&](const std::uint8_t* q) { return i + static_cast<std::uint64_t>(q - from); };
    const std::uint8_t* p = from;
    while (p < end) {
        if (run.length > 0) {
            // Inside a run: to its end.
            const std::uint8_t* q = first_nonzero(p, end);
            run.length += static_cast<std::uint64_t>(q - p);
            p = q;
            if (p == end) break;
            if (stub_cuts && run.length > stub_min) return index(p);
            run.length = 0;
            ++p;
            continue;
        }
        // Between runs: the next one that holds a whole word of zeros, which began at most 7
        // bytes before that word; a run too short to hold one cannot be longer than the
        // shortest stub minimum. Zeros just before `end` begin a run that the bytes after may
        // go on with.
        const std::uint8_t* word = first_zero_word(p, end);
        const std::uint8_t* begins = word;
        while (begins > p && begins[-1] == 0) --begins;
        if (word < end) word += 8;  // the run goes on at least through the word
        if (begins < word) {
            run.start = index(begins);
            run.length = static_cast<std::uint64_t>(word - begins);
        }
        p = word;
    }
    return stop;
}

// What a run returns when the window could not hold what it asked for.
int input_failed(const InputWindow& window, GenerationLog* log) {
    if (window.stopped()) return RESULT_STOPPED;
    if (log != nullptr) {
        log->input_failed = window.why();
        log->bytes_read = window.end();
    }
    return RESULT_CANNOT_OPEN;
}

}  // namespace

void encipher_part(RectangleRecord* record, const char* name, const char* password, LineSink& lines) {
    if (password == nullptr) return;
    const bool home = is_home_key(password);
    if (home) {
        encipher_rectangle_home(record);
    } else {
        encipher_rectangle(record, password);
    }
    say_crypting(name, home, lines);
}

int generate_images(const char* name, InputSource& input, const GenerationSettings& settings, GenerationLog* log) {
    const std::uint32_t max_width = settings.max_width;
    const std::uint32_t max_height = settings.max_height;
    const std::uint32_t stub_min = settings.stub_min;
    if (max_height < MIN_RECT_HEIGHT || max_width < MIN_RECT_WIDTH || name == nullptr || stub_min < MIN_STUB ||
        settings.folder == nullptr || settings.lines == nullptr) {
        return RESULT_REFUSED;
    }
    if (const NameRefusal refused = name_refusal(name); refused != NameRefusal::none) {
        if (log != nullptr) {
            log->name_refused = refused;
            log->why = name_refusal_text(refused);
        }
        return RESULT_REFUSED;
    }
    LineSink& lines = *settings.lines;
    // Every byte count of the maximum rectangle must fit in 32 bits.
    if (!fits_picture_limit(max_width, max_height)) return RESULT_REFUSED;
    // Every picture of the run stays open until they all take their names together.
    allow_open_files();

    // The window holds a whole part and the byte after it: no part is larger than the
    // largest rectangle (an IPS patch, which is never cut, may come close).
    const std::uint64_t largest = picture_bytes(max_width, max_height);
    InputWindow window(input, largest + 2 + READ_PIECE, settings);
    GenerationProgress& progress = window.progress();
    // Sealing goes with a password and never with force; its fields take room in every part.
    const bool sealing = settings.seal && settings.password != nullptr;
    if (settings.seal && (settings.password == nullptr || settings.force)) return RESULT_REFUSED;
    const std::uint32_t room = sealing ? static_cast<std::uint32_t>(SEAL_OVERHEAD) : 0;
    if (!window.fill_to(settings.force ? largest + 1 : PROBED_BYTES)) return input_failed(window, log);
    if (log != nullptr) log->bytes_read = window.end();
    if (window.end() == 0) return RESULT_REFUSED;
    // One key for the whole run, derived before the first part is made.
    SealKey seal_key;
    std::vector<std::uint8_t> sealed;  // the part being sealed; its memory serves every part
    if (sealing) {
        if (const SealStatus status = new_seal_key(settings.password, seal_key); status != SealStatus::ok) {
            if (log != nullptr) log->sealing_failed = seal_status_text(status);
            return RESULT_REFUSED;
        }
    }

    const char* base = settings.output_name != nullptr ? settings.output_name : name;
    const std::string shown = shown_name(name);
    GenerationObserver* const observer = settings.observer;
    const auto stop_asked = [&] { return settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed); };
    const auto picture_done = [&](int saved) {
        ++progress.pictures;
        if (observer != nullptr) observer->picture_done(progress);
        return saved;
    };

    if (settings.force) {
        // One picture of the whole file: a file larger than the largest rectangle is refused
        // as the image builder refuses it.
        if (!window.at_end()) return RESULT_REFUSED;
        progress.expected = 1;
        if (stop_asked()) return RESULT_STOPPED;
        if (observer != nullptr) observer->part_ends(progress);
        RectanglePlan plan;
        if (!plan_image(name, window.at(0), static_cast<std::uint32_t>(window.end()), max_width, max_height, FORCE,
                        lines, false, plan)) {
            return RESULT_REFUSED;
        }
        say_fill(plan, name, lines);
        const auto mark = [](ContainerHeader& h, std::uint16_t check) {
            h.check = check;
            h.marks = MARK_CHECKED | MARK_LAST;
        };
        PendingPictures pending;
        const int wrote =
            write_pending(plan, nullptr, mark, picture_name(base, false, 0, settings), name, settings, pending, log);
        picture_done(wrote);
        if (wrote != RESULT_OK) return wrote;
        if (stop_asked()) return RESULT_STOPPED;
        const int placed = put_in_place(pending, name, settings, log);
        if (placed > 0 && log != nullptr) log->earlier = earlier_pictures(base, name, false, 1, settings);
        return placed;
    }

    // A part is cut once it holds more than the largest rectangle less one row: the row is
    // room for the header, the white fill and a part that ends a little later. At the
    // narrowest width a row (81 bytes) is one byte short of the header and the two bytes a
    // part holds beyond the limit, so there the limit is a byte lower.
    // A sealed part keeps room for the sealing's fields.
    const std::uint64_t unsealed_limit =
        std::min(row_bytes(max_width) * (max_height - 1), picture_bytes(max_width, max_height) - HEADER_SIZE - 2);
    if (unsealed_limit <= room) return RESULT_DOES_NOT_FIT;
    const std::uint64_t part_limit = unsealed_limit - room;
    // A patch is applied whole: it is never cut.
    const bool ips = is_ips_patch(window.at(0), static_cast<std::uint32_t>(window.end())) != 0;
    // Pictures to come when the size is known: parts cut for size, at least.
    const auto expect = [&](std::uint64_t from, std::uint32_t done) {
        if (!progress.total || *progress.total <= from) return;
        const std::uint64_t left = *progress.total - from;
        progress.expected = done + static_cast<std::uint32_t>(ips ? 1 : (left + part_limit + 1) / (part_limit + 2));
    };
    expect(0, 0);

    PendingPictures pending;
    FileCheck file_check;          // of the bytes of the parts made so far, as extraction writes them
    std::uint64_t part_start = 0;  // the first byte of the part being gathered
    std::uint32_t part = 0;        // its part number
    ZeroRun run;                   // zero bytes in a row just before i, within the part
    std::uint32_t flags = 0;
    bool overflow = false;  // an IPS patch larger than the window: the builder would refuse it

    std::uint64_t i = 0;
    for (;;) {
        // Byte i and the one after it, which tells whether i is the last.
        if (i + 2 - window.start() > window.capacity()) {
            overflow = true;
            window.release_before(i);
        }
        if (!window.fill_to(i + 2)) return input_failed(window, log);
        if (log != nullptr) log->bytes_read = window.end();
        const bool last = window.end() == i + 1;
        const std::uint8_t byte = *window.at(i);
        // A long run of zero bytes (a stub) ends the part at the first byte after it, and so
        // does a part that has outgrown the limit.
        const bool stub_cut = run.length > stub_min && byte != 0;
        const bool size_cut = i - part_start > part_limit;
        if ((!ips && (stub_cut || size_cut)) || last) {
            if (stop_asked()) return RESULT_STOPPED;
            if (observer != nullptr) observer->part_ends(progress);
            if (part >= PART_LIMIT) {
                lines.say("%s: more than %u parts, increase dimensions\n", shown.c_str(), PART_LIMIT);
                return RESULT_DOES_NOT_FIT;
            }
            if (stub_cut) {
                lines.say("%s: detected %llu stub at 0x%X split file here... (part %u)\n", shown.c_str(),
                          static_cast<unsigned long long>(run.length), static_cast<unsigned>(run.start), part);
            } else if (size_cut) {
                lines.say("%s: split file here to respect width and height contrainsts... (part %u)\n", shown.c_str(),
                          part);
            } else if (part != 0) {
                lines.say("%s: final part (part %u)\n", shown.c_str(), part);
            }
            if (part == 0 && !last) flags |= PARTED_FILE;
            if (overflow) return RESULT_DOES_NOT_FIT;

            RectanglePlan plan;
            if (!plan_image(name, window.at(part_start), static_cast<std::uint32_t>(i - part_start + 1), max_width,
                            max_height, flags, lines, part != 0, plan, room)) {
                return RESULT_DOES_NOT_FIT;
            }
            say_fill(plan, name, lines);
            plan.header.set_low_params(static_cast<std::uint16_t>(part));
            const bool parted = (flags & PARTED_FILE) != 0;
            // The marks, once the payload's check (before enciphering) is known.
            const auto mark = [&](ContainerHeader& h, std::uint16_t check) {
                h.check = check;
                h.marks = static_cast<std::uint8_t>(MARK_CHECKED | (last ? MARK_LAST : 0));
                if (!parted) return;
                // The part as extraction writes it back: the known header left out (its
                // template, which the part's first bytes matched exactly), the payload, the
                // zeros trimmed from its end.
                const std::span<const std::uint8_t> left_out = known_header_template(h.known_header_kind());
                file_check.add(left_out.data(), left_out.size());
                file_check.add_checked(check, h.size);
                file_check.add_zeros(h.stub_added_size);
                if (last) {
                    h.marks = MARK_LAST | MARK_FILE_CHECK;
                    h.check = file_check.value();
                }
            };
            std::optional<std::string> key;
            int wrote = RESULT_OK;
            if (sealing) {
                // The password itself is never shown.
                lines.say("%s: sealing with '%s' password\n", shown.c_str(), "***");
                wrote = seal_plan(plan, seal_key, mark, sealed, log);
            } else {
                key = cipher_key(plan.header, name, settings.password, lines);
            }
            // A sealed header is final before its rows are made: they need no check.
            std::function<void(ContainerHeader&, std::uint16_t)> finish;
            if (!sealing) finish = mark;
            if (wrote == RESULT_OK) {
                wrote = write_pending(plan, key ? &*key : nullptr, finish, picture_name(base, parted, part, settings),
                                      name, settings, pending, log);
            }
            picture_done(wrote);
            if (wrote != RESULT_OK) return wrote;
            if (last) break;

            ++part;
            part_start = i + 1;
            run = ZeroRun{};
            window.release_before(part_start);
            expect(part_start, progress.pictures);
            ++i;
            continue;
        }

        // Nothing happens until the next long run of zeros ends, the next size cut or the
        // last byte held: the walk goes straight to the first of them.
        std::uint64_t stop = window.end() - 1;
        if (!ips) stop = std::min(stop, part_start + part_limit + 1);
        i = walk_runs(window, i, stop, !ips, stub_min, run);
    }
    if (stop_asked()) return RESULT_STOPPED;
    const int placed = put_in_place(pending, name, settings, log);
    if (placed > 0 && log != nullptr) {
        log->earlier = earlier_pictures(base, name, (flags & PARTED_FILE) != 0, part + 1, settings);
    }
    return placed;
}

int generate_images(const char* name, const std::uint8_t* data, std::uint32_t size, const GenerationSettings& settings,
                    GenerationLog* log) {
    if (data == nullptr) return RESULT_REFUSED;
    MemoryInput input(data, size);
    return generate_images(name, input, settings, log);
}

}  // namespace kt
