#include "shell/generate.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "codec/writer/generation.h"
#include "core/files.h"

namespace kt {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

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

void cut_to_bare_name(std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos) path.erase(0, slash + 1);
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

    FilePtr file(std::fopen(file_name.c_str(), "rb"));
    if (!file) {
        host.set_status(STATUS_CANNOT_OPEN);
        return 0;
    }
    // The driver writes into the current directory: make it the file's own folder.
    const std::size_t slash = file_name.find_last_of('/');
    if (slash != std::string::npos) {
        const std::string folder = slash == 0 ? "/" : file_name.substr(0, slash);
        if (chdir(folder.c_str()) != 0) {
            host.set_status(STATUS_CANNOT_OPEN);
            return 0;
        }
    }

    // The whole file in memory; the driver takes at most 4 GiB - 1 bytes.
    const std::int64_t length = file_length(file.get());
    if (length == NO_LENGTH || length > static_cast<std::int64_t>(UINT32_MAX)) {
        host.set_status(STATUS_CANNOT_READ);
        return 0;
    }
    const auto size = static_cast<std::uint32_t>(length);
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!data || std::fread(data.get(), 1, size, file.get()) != size || std::ferror(file.get()) != 0) {
        host.set_status(STATUS_CANNOT_READ);
        return 0;
    }
    file.reset();

    const std::uint32_t flags = fields.force ? OPTION_FORCE : 0;
    cut_to_bare_name(file_name);
    if (file_name.size() > MAX_BARE_NAME) {
        host.set_status(STATUS_NAME_TOO_LONG);
        return 0;
    }

    // With the force box ticked a password in the field is left alone.
    std::optional<std::string> password;
    if (!fields.password.empty() && !fields.force) {
        host.set_status(STATUS_PASSWORD);
        password = fields.password;
    }

    const GenerationLimits limits = read_limits(fields.width, fields.height, fields.stub_min);
    host.set_status(STATUS_CREATING);
    const int result =
        generate_images(nullptr, file_name.c_str(), data.get(), size, limits.max_width, limits.max_height, flags,
                        limits.stub_min, password ? password->c_str() : nullptr);
    std::fflush(stdout);
    if (result <= 0) {
        host.set_status(STATUS_FAILED);
    } else {
        host.set_status(result == 1 ? STATUS_ONE_PICTURE : STATUS_PICTURES);
    }
    return result;
}

}  // namespace kt
