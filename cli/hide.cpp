// ktpic hide: a file carried in the low bits of a carrier picture.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "codec/reader/hiding.h"
#include "codec/writer/generation.h"
#include "codec/writer/image_builder.h"
#include "core/files.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace ktpic {
namespace {

constexpr CommandInfo HIDE{"hide", ACCEPT_PASSWORD | NEED_OUTPUT, 2, 2,
                           "Usage: ktpic hide [OPTIONS] -o OUT.bmp FILE CARRIER\n"
                           "\n"
                           "Hides FILE in the lowest 1, 2 or 4 bits of the colour bytes of the picture CARRIER (BMP\n"
                           "or PNG) and writes the result as OUT.bmp; only the first 80 bytes show. 'ktpic extract'\n"
                           "gets FILE back.\n"
                           "\n"
                           "Options:\n"
                           "  -o OUT.bmp            the picture to write (required)\n"
                           "  -p                    encipher with a password asked twice without echo\n"
                           "  --password-file F     encipher with the first line of file F as the password\n"
                           "  -h, --help            show this help\n"
                           "\n"
                           "A password equal to the home key (setting KTPICTURE_HOME_KEY, default \"Varuroz\")\n"
                           "selects the home cipher.\n"
                           "\n"
                           "Exit status: 0 written, 1 the carrier is too small or OUT.bmp cannot be written, 2 usage\n"
                           "error or unreadable input.\n"};

}  // namespace

int cmd_hide(int argc, char** argv) {
    Args args;
    if (const auto status = parse_args(HIDE, argc, argv, args)) return *status;
    const std::string& file = args.files[0];
    const std::string& carrier_path = args.files[1];

    std::vector<std::uint8_t> data;
    std::string why;
    if (kt::read_whole_file(file, data, kt::MAX_PICTURE_BYTES, &why) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic hide: cannot read '%s': %s\n", file.c_str(), why.c_str());
        return EXIT_USAGE;
    }
    std::vector<kt::Picture> loaded;
    if (!load_all(HIDE.name, {carrier_path}, loaded)) return EXIT_USAGE;
    kt::Picture carrier = std::move(loaded[0]);
    std::optional<std::string> password;
    if (args.password.given()) {
        password = read_password(args.password, HIDE.name);
        if (!password) return EXIT_USAGE;
    }
    if (data.empty()) {
        std::fprintf(stderr, "ktpic hide: '%s' is empty, there is nothing to hide\n", file.c_str());
        return EXIT_NOTHING;
    }

    // At depth 4 each payload byte takes two carrier bytes after the 80 header bytes, and the
    // last carrier byte is never used; the carrier must be at least the smallest rectangle.
    const std::uint64_t total = kt::picture_bytes(carrier.width, carrier.height);
    const bool big_enough = carrier.width >= kt::MIN_RECT_WIDTH && carrier.height >= kt::MIN_RECT_HEIGHT;
    const std::uint64_t capacity = big_enough && total > kt::HEADER_SIZE ? (total - kt::HEADER_SIZE - 1) / 2 : 0;
    auto too_small = [&](std::uint64_t needed) {
        std::fprintf(stderr, "ktpic hide: the carrier '%s' (%ux%u) can carry %llu bytes", carrier_path.c_str(),
                     carrier.width, carrier.height, static_cast<unsigned long long>(capacity));
        if (needed > 0)
            std::fprintf(stderr, ", '%s' needs %llu", file.c_str(), static_cast<unsigned long long>(needed));
        std::fputs("\n", stderr);
        return EXIT_NOTHING;
    };
    if (capacity == 0) return too_small(0);

    const std::string name = kt::bare_name(file);
    kt::RectanglePtr record = kt::build_image(name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()),
                                              carrier.width, carrier.height, 0);
    if (!record) return too_small(0);
    kt::encipher_part(record.get(), name.c_str(), password ? password->c_str() : nullptr);
    const int depth = kt::hide_rectangle(record.get(), carrier.rgb, carrier.width, carrier.height);
    if (depth == kt::RESULT_DOES_NOT_FIT) {
        std::fflush(stdout);
        return too_small(record->header.size);
    }
    if (depth < kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic hide: cannot hide '%s': %s\n", file.c_str(), kt::result_text(depth));
        return EXIT_NOTHING;
    }
    std::printf("%s: hidden in %u low bits of '%s'\n", name.c_str(), static_cast<unsigned>(depth),
                carrier_path.c_str());
    std::printf("Writing %s ...\n", args.output.c_str());
    std::fflush(stdout);
    if (kt::save_bmp(record.get(), args.output.c_str()) != 1) {
        std::fprintf(stderr, "ktpic hide: cannot write '%s'\n", args.output.c_str());
        return EXIT_NOTHING;
    }
    return EXIT_DONE;
}

}  // namespace ktpic
