// Fuzzes the baton ledger reader with arbitrary files. A file that reads as a ledger must
// write back to bytes that read as the same ledger, and its texts must survive the trip
// through UTF-8 that the windows and the terminal make.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text_1252.h"
#include "ledger/baton_ledger.h"

namespace {

// Windows-1252 -> UTF-8 -> Windows-1252 gives the text back, except for the five bytes that
// have no character, which come back as '?'.
void check_text(const std::string& text) {
    std::string expected = text;
    for (char& c : expected) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) c = '?';
    }
    if (kt::utf8_to_1252(kt::cp1252_to_utf8(text)) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ::unsetenv("KTPICTURE_HOME_KEY");
    // fmemopen wants a writable buffer of at least one byte, even for an empty file.
    std::string copy(reinterpret_cast<const char*>(data), size);
    copy.push_back('\0');
    std::FILE* in = ::fmemopen(copy.data(), size == 0 ? 1 : size, "rb");
    if (in == nullptr) return 0;
    if (size == 0) std::fgetc(in);  // stand at the end: an empty file
    kt::BatonLedger ledger;
    const int result = kt::read_baton_ledger(in, ledger);
    std::fclose(in);
    if (result != kt::RESULT_OK) return 0;

    char* written = nullptr;
    std::size_t written_size = 0;
    std::FILE* out = ::open_memstream(&written, &written_size);
    if (out == nullptr) return 0;
    const bool ok = kt::write_baton_ledger(out, ledger);
    std::fclose(out);
    if (!ok) std::abort();

    std::FILE* again = ::fmemopen(written, written_size, "rb");
    kt::BatonLedger back;
    const int reread = kt::read_baton_ledger(again, back);
    std::fclose(again);
    std::free(written);
    if (reread != kt::RESULT_OK || !(back == ledger)) std::abort();

    check_text(ledger.player_name);
    for (const kt::BatonEntry& entry : ledger.entries) {
        check_text(entry.enigma_name);
        check_text(entry.answer);
    }
    return 0;
}
