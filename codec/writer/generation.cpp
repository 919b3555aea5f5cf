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
#include "codec/writer/input_window.h"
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
    std::vector<std::uint8_t> rows;  // the buffer of write_image, kept from picture to picture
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
    const int written = write_image(out, settings.encoding, plan, key, finish_header, &why, &pending.rows);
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
    // Copied and checked a block at a time, each block checked while it is still in the cache.
    constexpr std::uint32_t BLOCK = 64 * 1024;
    std::uint16_t check = CRC16_START;
    for (std::uint32_t at = 0; at < h.size; at += BLOCK) {
        const std::uint32_t n = std::min(BLOCK, h.size - at);
        plan.copy_payload(at, n, payload + at);
        check = crc16_ccitt_more(check, payload + at, n);
    }
    finish_header(h, check);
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

// The probes look at no more than this many first bytes of a file.
constexpr std::uint64_t PROBED_BYTES = 132;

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

namespace {

// Why the settings or the name cannot make a run; RESULT_OK when they can.
int refuse_settings(const char* name, const GenerationSettings& settings, GenerationLog* log) {
    if (settings.max_height < MIN_RECT_HEIGHT || settings.max_width < MIN_RECT_WIDTH || name == nullptr ||
        settings.stub_min < MIN_STUB || settings.folder == nullptr || settings.lines == nullptr) {
        return RESULT_REFUSED;
    }
    if (const NameRefusal refused = name_refusal(name); refused != NameRefusal::none) {
        if (log != nullptr) {
            log->name_refused = refused;
            log->why = name_refusal_text(refused);
        }
        return RESULT_REFUSED;
    }
    // Every byte count of the maximum rectangle must fit in 32 bits.
    if (!fits_picture_limit(settings.max_width, settings.max_height)) return RESULT_REFUSED;
    // Sealing goes with a password and never with force.
    if (settings.seal && (settings.password == nullptr || settings.force)) return RESULT_REFUSED;
    return RESULT_OK;
}

// The failure of a run that did not set one itself, from its result and what the log holds.
GenerationFailure failure_of(int result, const GenerationLog& log) {
    if (result > 0 && log.failed.empty()) return GenerationFailure::none;
    if (result == RESULT_STOPPED) return GenerationFailure::stopped;
    if (!log.kept.empty()) return GenerationFailure::kept;
    if (!log.sealing_failed.empty()) return GenerationFailure::sealing;
    if (!log.input_failed.empty()) return GenerationFailure::unreadable;
    if (!log.failed.empty()) return GenerationFailure::cannot_write;
    return result == RESULT_DOES_NOT_FIT ? GenerationFailure::does_not_fit : GenerationFailure::settings;
}

// One run of generate_images: the input read through its window, the parts cut from it, each
// part's picture written and kept waiting, then every picture named at once.
class GenerationRun {
  public:
    GenerationRun(const char* name, InputSource& input, const GenerationSettings& settings, GenerationLog* log)
        : name_(name),
          base_(settings.output_name != nullptr ? settings.output_name : name),
          shown_(shown_name(name)),
          settings_(settings),
          log_(log),
          lines_(*settings.lines),
          // The window holds a whole part and the byte after it: no part is larger than the
          // largest rectangle (an IPS patch, which is never cut, may come close).
          largest_(picture_bytes(settings.max_width, settings.max_height)),
          window_(input, largest_ + 2 + READ_PIECE, settings.observer, settings.stop),
          progress_(window_.progress()),
          sealing_(settings.seal && settings.password != nullptr),
          // A sealed part keeps room for the sealing's fields.
          room_(sealing_ ? static_cast<std::uint32_t>(SEAL_OVERHEAD) : 0) {}

    // Reads the first bytes (all of them with force) and, when sealing, derives the run's one
    // key. RESULT_OK, or why the run cannot go on.
    int start() {
        if (!window_.fill_to(settings_.force ? largest_ + 1 : PROBED_BYTES)) return input_failed(window_, log_);
        if (log_ != nullptr) log_->bytes_read = window_.end();
        if (window_.end() == 0) {
            if (log_ != nullptr) log_->failure = GenerationFailure::empty;
            return RESULT_REFUSED;
        }
        if (sealing_) {
            if (const SealStatus status = new_seal_key(settings_.password, seal_key_); status != SealStatus::ok) {
                if (log_ != nullptr) log_->sealing_failed = seal_status_text(status);
                return RESULT_REFUSED;
            }
        }
        return RESULT_OK;
    }

    // One picture of the whole file, its bytes unchanged: a file larger than the largest
    // rectangle is refused as the image builder refuses it.
    int one_picture() {
        if (!window_.at_end()) return too_large();
        progress_.expected = 1;
        if (stop_asked()) return RESULT_STOPPED;
        if (settings_.observer != nullptr) settings_.observer->part_ends(progress_);
        RectanglePlan plan;
        if (!plan_image(name_, window_.at(0), static_cast<std::uint32_t>(window_.end()), settings_.max_width,
                        settings_.max_height, FORCE, lines_, false, plan)) {
            return too_large();
        }
        say_fill(plan, name_, lines_);
        const auto mark = [](ContainerHeader& h, std::uint16_t check) {
            h.check = check;
            h.marks = MARK_CHECKED | MARK_LAST;
        };
        const int wrote = picture_done(write_pending(plan, nullptr, mark, picture_name(base_, false, 0, settings_),
                                                     name_, settings_, pending_, log_));
        if (wrote != RESULT_OK) return wrote;
        return finish(false, 1);
    }

    // The file cut into parts where a long run of zero bytes ends (a stub) and where a part
    // outgrows the largest rectangle, each part a picture.
    int parts() {
        // A part is cut once it holds more than the largest rectangle less one row: the row is
        // room for the header, the white fill and a part that ends a little later. At the
        // narrowest width a row (81 bytes) is one byte short of the header and the two bytes a
        // part holds beyond the limit, so there the limit is a byte lower.
        const std::uint64_t unsealed_limit =
            std::min(row_bytes(settings_.max_width) * (settings_.max_height - 1), largest_ - HEADER_SIZE - 2);
        if (unsealed_limit <= room_) return RESULT_DOES_NOT_FIT;
        part_limit_ = unsealed_limit - room_;
        // A patch is applied whole: it is never cut.
        ips_ = is_ips_patch(window_.at(0), static_cast<std::uint32_t>(window_.end())) != 0;
        expect(0, 0);

        ZeroRun run;            // zero bytes in a row just before i, within the part
        bool overflow = false;  // an IPS patch larger than the window: the builder would refuse it
        std::uint64_t i = 0;
        for (;;) {
            // Byte i and the one after it, which tells whether i is the last.
            if (i + 2 - window_.start() > window_.capacity()) {
                overflow = true;
                window_.release_before(i);
            }
            if (!window_.fill_to(i + 2)) return input_failed(window_, log_);
            if (log_ != nullptr) log_->bytes_read = window_.end();
            const bool last = window_.end() == i + 1;
            const std::uint8_t byte = *window_.at(i);
            // A long run of zero bytes (a stub) ends the part at the first byte after it, and
            // so does a part that has outgrown the limit.
            const bool stub_cut = run.length > settings_.stub_min && byte != 0;
            const bool size_cut = i - part_start_ > part_limit_;
            if ((!ips_ && (stub_cut || size_cut)) || last) {
                if (stop_asked()) return RESULT_STOPPED;
                if (settings_.observer != nullptr) settings_.observer->part_ends(progress_);
                if (part_ >= PART_LIMIT) {
                    lines_.say("%s: more than %u parts, increase dimensions\n", shown_.c_str(), PART_LIMIT);
                    return RESULT_DOES_NOT_FIT;
                }
                if (stub_cut) {
                    lines_.say("%s: detected %llu stub at 0x%X split file here... (part %u)\n", shown_.c_str(),
                               static_cast<unsigned long long>(run.length), static_cast<unsigned>(run.start), part_);
                } else if (size_cut) {
                    // Spelt as it always was (see line_sink.h).
                    lines_.say("%s: split file here to respect width and height contrainsts... (part %u)\n",
                               shown_.c_str(), part_);
                } else if (part_ != 0) {
                    lines_.say("%s: final part (part %u)\n", shown_.c_str(), part_);
                }
                if (part_ == 0 && !last) flags_ |= PARTED_FILE;
                if (overflow) return RESULT_DOES_NOT_FIT;
                if (const int wrote = write_part(i, last); wrote != RESULT_OK) return wrote;
                if (last) break;

                ++part_;
                part_start_ = i + 1;
                run = ZeroRun{};
                window_.release_before(part_start_);
                expect(part_start_, progress_.pictures);
                ++i;
                continue;
            }

            // Nothing happens until the next long run of zeros ends, the next size cut or the
            // last byte held: the walk goes straight to the first of them.
            std::uint64_t stop = window_.end() - 1;
            if (!ips_) stop = std::min(stop, part_start_ + part_limit_ + 1);
            i = walk_runs(window_, i, stop, !ips_, settings_.stub_min, run);
        }
        return finish((flags_ & PARTED_FILE) != 0, part_ + 1);
    }

  private:
    // With force, an input larger than one picture holds: refused.
    int too_large() {
        if (log_ != nullptr) log_->failure = GenerationFailure::too_large;
        return RESULT_REFUSED;
    }

    bool stop_asked() const { return settings_.stop != nullptr && settings_.stop->load(std::memory_order_relaxed); }

    // Counts a picture made (or tried) and tells the observer; gives back what writing it did.
    int picture_done(int wrote) {
        ++progress_.pictures;
        if (settings_.observer != nullptr) settings_.observer->picture_done(progress_);
        return wrote;
    }

    // Pictures to come when the size is known: parts cut for size, at least.
    void expect(std::uint64_t from, std::uint32_t done) {
        if (!progress_.total || *progress_.total <= from) return;
        const std::uint64_t left = *progress_.total - from;
        progress_.expected = done + static_cast<std::uint32_t>(ips_ ? 1 : (left + part_limit_ + 1) / (part_limit_ + 2));
    }

    // Makes the picture of the part from part_start_ to `i` (included), enciphered or sealed
    // when asked, and keeps it waiting for its name. RESULT_OK, or what ends the run.
    int write_part(std::uint64_t i, bool last) {
        RectanglePlan plan;
        if (!plan_image(name_, window_.at(part_start_), static_cast<std::uint32_t>(i - part_start_ + 1),
                        settings_.max_width, settings_.max_height, flags_, lines_, part_ != 0, plan, room_)) {
            return RESULT_DOES_NOT_FIT;
        }
        say_fill(plan, name_, lines_);
        plan.header.set_low_params(static_cast<std::uint16_t>(part_));
        const bool parted = (flags_ & PARTED_FILE) != 0;
        // The marks, once the payload's check (before enciphering) is known.
        const auto mark = [&](ContainerHeader& h, std::uint16_t check) {
            h.check = check;
            h.marks = static_cast<std::uint8_t>(MARK_CHECKED | (last ? MARK_LAST : 0));
            if (!parted) return;
            // The part as extraction writes it back: the known header left out (its template,
            // which the part's first bytes matched exactly), the payload, the zeros trimmed
            // from its end.
            const std::span<const std::uint8_t> left_out = known_header_template(h.known_header_kind());
            file_check_.add(left_out.data(), left_out.size());
            file_check_.add_checked(check, h.size);
            file_check_.add_zeros(h.stub_added_size);
            if (last) {
                h.marks = MARK_LAST | MARK_FILE_CHECK;
                h.check = file_check_.value();
            }
        };
        std::optional<std::string> key;
        int wrote = RESULT_OK;
        if (sealing_) {
            // The password itself is never shown.
            lines_.say("%s: sealing with '%s' password\n", shown_.c_str(), "***");
            wrote = seal_plan(plan, seal_key_, mark, sealed_, log_);
        } else {
            key = cipher_key(plan.header, name_, settings_.password, lines_);
        }
        // A sealed header is final before its rows are made: they need no check.
        std::function<void(ContainerHeader&, std::uint16_t)> finish_header;
        if (!sealing_) finish_header = mark;
        if (wrote == RESULT_OK) {
            wrote = write_pending(plan, key ? &*key : nullptr, finish_header,
                                  picture_name(base_, parted, part_, settings_), name_, settings_, pending_, log_);
        }
        return picture_done(wrote);
    }

    // Names every picture at once, then finds the pictures of an earlier run that this one's
    // names did not cover. The number of pictures put in place, or what failed.
    int finish(bool parted, std::uint32_t count) {
        if (stop_asked()) return RESULT_STOPPED;
        const int placed = put_in_place(pending_, name_, settings_, log_);
        if (placed > 0 && log_ != nullptr) log_->earlier = earlier_pictures(base_, name_, parted, count, settings_);
        return placed;
    }

    const char* name_;
    const char* base_;  // what the pictures are named after
    std::string shown_;
    const GenerationSettings& settings_;
    GenerationLog* log_;
    LineSink& lines_;
    std::uint64_t largest_;  // bytes of the largest rectangle
    InputWindow window_;
    GenerationProgress& progress_;
    bool sealing_;
    std::uint32_t room_;
    SealKey seal_key_;                  // one key for the whole run, derived before the first part
    std::vector<std::uint8_t> sealed_;  // the part being sealed; its memory serves every part
    PendingPictures pending_;
    std::uint64_t part_limit_ = 0;  // bytes a part holds before it is cut for size
    bool ips_ = false;
    FileCheck file_check_;          // of the bytes of the parts made so far, as extraction writes them
    std::uint64_t part_start_ = 0;  // the first byte of the part being gathered
    std::uint32_t part_ = 0;        // its part number
    std::uint32_t flags_ = 0;
};

}  // namespace

int generate_images(const char* name, InputSource& input, const GenerationSettings& settings, GenerationLog* log) {
    GenerationLog unasked;  // the failure is named even for a caller that does not ask
    GenerationLog& told = log != nullptr ? *log : unasked;
    const int result = [&] {
        if (const int refused = refuse_settings(name, settings, &told); refused != RESULT_OK) {
            told.failure =
                told.name_refused != NameRefusal::none ? GenerationFailure::name : GenerationFailure::settings;
            return refused;
        }
        // Every picture of the run stays open until they all take their names together.
        allow_open_files();
        GenerationRun run(name, input, settings, &told);
        if (const int started = run.start(); started != RESULT_OK) return started;
        return settings.force ? run.one_picture() : run.parts();
    }();
    if (told.failure == GenerationFailure::none) told.failure = failure_of(result, told);
    return result;
}

int generate_images(const char* name, const std::uint8_t* data, std::uint32_t size, const GenerationSettings& settings,
                    GenerationLog* log) {
    if (data == nullptr) {
        if (log != nullptr) log->failure = GenerationFailure::settings;
        return RESULT_REFUSED;
    }
    MemoryInput input(data, size);
    return generate_images(name, input, settings, log);
}

}  // namespace kt
