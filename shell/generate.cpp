#include "shell/generate.h"

#include <cstdio>
#include <filesystem>

#include "codec/line_sink.h"
#include "core/names.h"
#include "core/output.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace kt {
std::int32_t parse_digits(std::string_view text) {
    std::uint32_t value = 0;  // unsigned, so that the wrap-around is defined
    for (char c : text) {
        if (c == ',' || c == '.') break;
        if (c >= '0' && c <= '9') value = value * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t read_number_field(std::string_view text) { return text.empty() ? 0 : parse_digits(text); }

PictureLimits read_limits(std::string_view width, std::string_view height, std::string_view stub_min) {
    PictureLimits limits;
    const auto w = static_cast<std::uint32_t>(read_number_field(width));
    const auto h = static_cast<std::uint32_t>(read_number_field(height));
    const auto s = static_cast<std::uint32_t>(read_number_field(stub_min));
    if (h > 2) limits.max_height = h;
    if (w > 30) limits.max_width = w;
    if (s > 30) limits.stub_min = s;
    return limits;
}

std::string kept_status(const std::string& picture) { return shown_name(picture) + " existe déjà."; }

std::string creating_status(std::uint32_t done, std::optional<std::uint32_t> expected) {
    std::string text = STATUS_CREATING;
    text += " (";
    text += std::to_string(done);
    if (expected) {
        text += '/';
        text += std::to_string(*expected);
    }
    text += ')';
    return text;
}

std::unique_ptr<Generation> prepare_generate(std::string& file_name, const GenerateFields& fields, GenerateHost& host) {
    if (file_name.empty()) {
        std::optional<std::string> chosen = host.ask_open_file(file_name);
        if (!chosen) {
            host.set_status(STATUS_NO_FILE);
            host.show_file(file_name);
            return nullptr;
        }
        file_name = *chosen;  // goes straight on, without showing it
    }

    auto job = std::make_unique<Generation>();
    // The file is read as the pictures are made, never whole. One that cannot be opened says
    // so, whatever stops it (missing, or not ours to read); one too large to be held cannot be
    // read whole.
    const int opened = job->data_.open(file_name);
    if (opened == RESULT_CANNOT_OPEN) {
        host.set_status(STATUS_CANNOT_OPEN);
        return nullptr;
    }
    if (opened != RESULT_OK) {
        host.set_status(STATUS_CANNOT_READ);
        return nullptr;
    }
    // The pictures go next to the file: its folder, held open, whatever the current one is.
    const FolderAndName where = split_path(file_name);
    std::string why;
    if (OutputFolder::open(where.folder, job->folder_, &why) != RESULT_OK) {
        host.set_status(cannot_open_folder_status(where.folder, why));
        return nullptr;
    }
    job->name_ = where.name;
    // The codec decides which names it stores; its refusal is told before the work starts.
    if (const NameRefusal refused = name_refusal(job->name_); refused != NameRefusal::none) {
        host.set_status(refused == NameRefusal::too_long ? STATUS_NAME_TOO_LONG : STATUS_UNSAFE_NAME);
        return nullptr;
    }

    // With the force box ticked a password in the field is left alone, and nothing is sealed.
    if (fields.seal && !fields.force && fields.password.empty()) {
        host.set_status(STATUS_SEAL_NEEDS_PASSWORD);
        return nullptr;
    }
    job->seal_ = fields.seal && !fields.force;
    if (!fields.password.empty() && !fields.force) {
        host.set_status(STATUS_PASSWORD);
        job->password_ = fields.password;
    }
    job->limits_ = read_limits(fields.width, fields.height, fields.stub_min);
    job->force_ = fields.force;
    job->input_ = identity_of(file_name);
    host.set_status(STATUS_CREATING);
    return job;
}

namespace {

// A picture's full path, for the clipboard, whatever the current folder becomes.
std::string picture_path(const OutputFolder& folder, const std::string& name) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(folder.path().empty() ? "." : folder.path(), ec);
    return ((ec ? std::filesystem::path(folder.path()) : full) / name).lexically_normal().string();
}

}  // namespace

std::string Generation::run(const WorkControl& control) {
    // Tells the status after each picture.
    struct Progress : GenerationObserver {
        const WorkControl* control = nullptr;
        void picture_done(const GenerationProgress& p) override {
            control->tell(creating_status(p.pictures, p.expected));
        }
    } progress;
    progress.control = &control;

    GenerationSettings settings;
    settings.folder = &folder_;
    static_cast<PictureLimits&>(settings) = limits_;
    settings.force = force_;
    settings.password = password_ ? password_->c_str() : nullptr;
    settings.seal = seal_;
    settings.input = input_;
    settings.observer = &progress;
    settings.stop = control.stop;
    StandardOutputLines out;  // the codec's lines go where the program's output goes
    settings.lines = &out;
    GenerationLog log;
    result_ = generate_images(name_.c_str(), data_, settings, &log);
    std::fflush(stdout);
    if (result_ > 0 && log.failed.empty()) {
        for (const std::string& written : log.written) pictures_.push_back(picture_path(folder_, written));
        return result_ == 1 ? STATUS_ONE_PICTURE : STATUS_PICTURES;
    }
    // A run that failed or was stopped left the folder as it was (only Quit stops a run, so
    // its text is not seen). The codec names the failure; the status line says it.
    switch (log.failure) {
        case GenerationFailure::kept:
            return kept_status(log.kept);
        case GenerationFailure::unreadable:
            return STATUS_CANNOT_READ;
        case GenerationFailure::cannot_write:
            return cannot_write_status(log.failed[0], log.why);
        default:
            return STATUS_FAILED;
    }
}

int run_generate(std::string& file_name, const GenerateFields& fields, GenerateHost& host) {
    const std::unique_ptr<Generation> job = prepare_generate(file_name, fields, host);
    if (!job) return 0;
    host.set_status(job->run());
    return job->result();
}

}  // namespace kt
