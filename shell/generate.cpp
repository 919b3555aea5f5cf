#include "shell/generate.h"

#include <cstdio>

#include "codec/report.h"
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

GenerationLimits read_limits(std::string_view width, std::string_view height, std::string_view stub_min) {
    GenerationLimits limits;
    const auto w = static_cast<std::uint32_t>(read_number_field(width));
    const auto h = static_cast<std::uint32_t>(read_number_field(height));
    const auto s = static_cast<std::uint32_t>(read_number_field(stub_min));
    if (h > 2) limits.max_height = h;
    if (w > 30) limits.max_width = w;
    if (s > 30) limits.stub_min = s;
    return limits;
}

std::string cannot_write_status(const std::string& picture, const std::string& why) {
    return "Echec : " + shown_name(picture) + " : " + why;
}

int run_generate(std::string& file_name, const GenerateFields& fields, GenerateHost& host) {
    if (file_name.empty()) {
        std::optional<std::string> chosen = host.ask_open_file(file_name);
        if (!chosen) {
            host.set_status(STATUS_NO_FILE);
            host.show_file(file_name);
            return 0;
        }
        file_name = *chosen;  // goes straight on, without showing it
    }

    // The pictures go next to the file: its folder, held open, whatever the current one is.
    const FolderAndName where = split_path(file_name);
    OutputFolder folder;
    if (identity_of(file_name) == std::nullopt || OutputFolder::open(where.folder, folder) != RESULT_OK) {
        host.set_status(STATUS_CANNOT_OPEN);
        return 0;
    }
    // The file is read as the pictures are made, never whole.
    FileInput data;
    const int opened = data.open(file_name);
    if (opened == RESULT_CANNOT_OPEN && identity_of(file_name) == std::nullopt) {
        host.set_status(STATUS_CANNOT_OPEN);
        return 0;
    }
    if (opened != RESULT_OK) {
        host.set_status(STATUS_CANNOT_READ);
        return 0;
    }
    const std::string& name = where.name;
    if (name.size() > NAME_FIELD_SIZE) {
        host.set_status(STATUS_NAME_TOO_LONG);
        return 0;
    }
    if (!is_safe_file_name(name)) {
        host.set_status(STATUS_UNSAFE_NAME);
        return 0;
    }

    // With the force box ticked a password in the field is left alone.
    std::optional<std::string> password;
    if (!fields.password.empty() && !fields.force) {
        host.set_status(STATUS_PASSWORD);
        password = fields.password;
    }

    const GenerationLimits limits = read_limits(fields.width, fields.height, fields.stub_min);
    GenerationSettings settings;
    settings.folder = &folder;
    settings.max_width = limits.max_width;
    settings.max_height = limits.max_height;
    settings.stub_min = limits.stub_min;
    settings.force = fields.force;
    settings.password = password ? password->c_str() : nullptr;
    settings.input = identity_of(file_name);
    StandardOutputReport out;  // the codec's lines go where the program's output goes
    settings.report = &out;
    host.set_status(STATUS_CREATING);
    GenerationLog log;
    const int result = generate_images(name.c_str(), data, settings, &log);
    std::fflush(stdout);
    if (result > 0 && log.failed.empty()) {
        host.set_status(result == 1 ? STATUS_ONE_PICTURE : STATUS_PICTURES);
        return result;
    }
    for (const std::string& written : log.written) folder.remove(written);
    if (!log.input_failed.empty()) {
        host.set_status(STATUS_CANNOT_READ);
    } else {
        host.set_status(log.failed.empty() ? STATUS_FAILED : cannot_write_status(log.failed[0], log.why));
    }
    return result;
}

}  // namespace kt
