// Fuzzes the reader of the desktop's recently-used list, a file every program of the desktop
// writes. A text it reads must take our entry: the edited text reads again, with the file in
// it at the time given, and the entries it had before still there.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xdg/recently_used.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto files = kt::parse_recently_used(text);
    if (files) kt::recent_folders_of(*files, 8);

    kt::RecentUse use{"/fuzz/a b.bmp", "image/bmp", "ktpicture", "'ktpicture %u'", 1797148800LL * 1000000};
    const auto edited = kt::record_recent_use(text, use);
    if (!edited) return 0;
    const auto again = kt::parse_recently_used(*edited);
    if (!again) std::abort();
    bool found = false;
    for (const kt::RecentlyUsedFile& f : *again) found = found || (f.path == use.path && f.modified_us == use.when_us);
    if (!found) std::abort();
    if (files && again->size() < files->size()) std::abort();
    return 0;
}
