// ktpic hide: a file carried in the low bits of a carrier picture.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/pictures.h"
#include "codec/line_sink.h"
#include "codec/picture_format.h"
#include "codec/reader/hiding.h"
#include "codec/writer/generation.h"
#include "codec/writer/image_builder.h"
#include "core/files.h"
#include "core/names.h"
#include "core/picture_size.h"
#include "core/results.h"

namespace ktpic {

int run_hide(const Args& args) {
    const std::string& file = args.files[0];
    const std::string& carrier_path = args.files[1];
    const std::optional<std::string> stored = stored_name(args, file);
    if (!stored) return EXIT_NOTHING;
    const std::string& name = *stored;
    const std::string shown_file = kt::shown_name(file);
    const std::string shown_carrier = kt::shown_name(carrier_path);

    std::vector<std::uint8_t> data;
    if (!read_input(args, file, data)) return EXIT_NOTHING;
    std::vector<kt::Picture> loaded;
    if (!load_all(args.command, {carrier_path}, loaded)) return EXIT_NOTHING;
    kt::Picture carrier = std::move(loaded[0]);
    std::optional<std::string> password;
    if (const auto status = read_password(args, true, password)) return *status;
    if (data.empty()) {
        std::fprintf(stderr, "ktpic hide: '%s' is empty, there is nothing to hide\n", shown_file.c_str());
        return EXIT_NOTHING;
    }

    // At depth 4 each payload byte takes two carrier bytes after the 80 header bytes, and the
    // last carrier byte is never used; the carrier must be at least the smallest rectangle.
    const std::uint64_t total = kt::picture_bytes(carrier.width, carrier.height);
    const bool big_enough = carrier.width >= kt::MIN_RECT_WIDTH && carrier.height >= kt::MIN_RECT_HEIGHT;
    const std::uint64_t capacity = big_enough && total > kt::HEADER_SIZE ? (total - kt::HEADER_SIZE - 1) / 2 : 0;
    auto too_small = [&](std::uint64_t needed) {
        std::fprintf(stderr, "ktpic hide: the carrier '%s' (%ux%u) can carry %llu bytes", shown_carrier.c_str(),
                     carrier.width, carrier.height, static_cast<unsigned long long>(capacity));
        if (needed > 0)
            std::fprintf(stderr, ", '%s' needs %llu", shown_file.c_str(), static_cast<unsigned long long>(needed));
        std::fputs("\n", stderr);
        return EXIT_NOTHING;
    };
    if (capacity == 0) return too_small(0);

    kt::StandardOutputLines out;  // the codec's lines, exactly as it says them
    std::string why;
    kt::RectanglePtr record = kt::build_image(name.c_str(), data.data(), static_cast<std::uint32_t>(data.size()),
                                              carrier.width, carrier.height, 0, out, {}, &why);
    if (!record && why == kt::OUT_OF_MEMORY) {
        std::fflush(stdout);
        std::fprintf(stderr, "ktpic hide: cannot hide '%s': %s\n", shown_file.c_str(), why.c_str());
        return EXIT_NOTHING;
    }
    if (!record) return too_small(0);
    kt::mark_payload(record.get(), true);  // checked before it is enciphered
    kt::encipher_part(record.get(), name.c_str(), password ? password->c_str() : nullptr, out);
    const int depth = kt::hide_rectangle(record.get(), carrier.rgb, carrier.width, carrier.height);
    if (depth == kt::RESULT_DOES_NOT_FIT) {
        std::fflush(stdout);
        return too_small(record->header.size);
    }
    if (depth < kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic hide: cannot hide '%s': %s\n", shown_file.c_str(), kt::result_text(depth));
        return EXIT_NOTHING;
    }
    std::printf("%s: hidden in %u low bits of '%s'\n", kt::shown_name(name).c_str(), static_cast<unsigned>(depth),
                shown_carrier.c_str());
    kt::OutputFolder folder;
    std::string out_name;
    if (!open_output_path(args, args.output, folder, out_name)) return EXIT_NOTHING;
    std::printf("Writing %s ...\n", kt::shown_name(args.output).c_str());
    std::fflush(stdout);
    if (kt::save_record(record.get(), folder, out_name, picture_encoding(args, args.output), &why) != kt::RESULT_OK) {
        std::fprintf(stderr, "ktpic hide: cannot write '%s': %s\n", kt::shown_name(args.output).c_str(), why.c_str());
        return EXIT_NOTHING;
    }
    return EXIT_DONE;
}

}  // namespace ktpic
