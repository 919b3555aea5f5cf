/*
 * Reads and writes the baton ledger format laid out in the header, and saves a ledger to a path.
 * Each whole-ledger read or write makes one home-key KeyStream after the plain magic. It passes
 * that stream through the string, entry and marker helpers in file order, so every byte uses the
 * key position of its offset. Saving writes the whole ledger into a memory stream first and hands
 * the finished bytes to the output writer.
 */
#include "ledger/baton_ledger.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/bytes.h"
#include "core/cipher.h"
#include "core/files.h"
#include "core/output.h"
#include "core/results.h"

namespace kt {
namespace {

// Reads exactly n bytes; false when the file ends or fails first.
bool read_exact(std::FILE* file, std::uint8_t* bytes, std::size_t n) { return std::fread(bytes, 1, n, file) == n; }

// The stream advances by one byte even when fputc fails.
bool write_enciphered_byte(std::FILE* file, std::uint8_t value, KeyStream& stream) {
    return std::fputc(stream.encipher(value), file) != EOF;
}

}  // namespace

// Each field goes in as a little-endian u16 at two bytes per field, in BatonDate's field order;
// year 2012 (0x07DC) becomes bytes 0xDC 0x07 at offsets 0 and 1.
std::array<std::uint8_t, LEDGER_DATE_SIZE> encode_baton_date(const BatonDate& date) {
    std::array<std::uint8_t, LEDGER_DATE_SIZE> bytes{};
    store_u16le(bytes.data() + 0, date.year);
    store_u16le(bytes.data() + 2, date.month);
    store_u16le(bytes.data() + 4, date.day_of_week);
    store_u16le(bytes.data() + 6, date.day);
    store_u16le(bytes.data() + 8, date.hour);
    store_u16le(bytes.data() + 10, date.minute);
    store_u16le(bytes.data() + 12, date.second);
    store_u16le(bytes.data() + 14, date.millisecond);
    return bytes;
}

// This is the exact inverse of encode_baton_date, with the same offsets and order.
BatonDate decode_baton_date(const std::array<std::uint8_t, LEDGER_DATE_SIZE>& bytes) {
    BatonDate date;
    date.year = load_u16le(bytes.data() + 0);
    date.month = load_u16le(bytes.data() + 2);
    date.day_of_week = load_u16le(bytes.data() + 4);
    date.day = load_u16le(bytes.data() + 6);
    date.hour = load_u16le(bytes.data() + 8);
    date.minute = load_u16le(bytes.data() + 10);
    date.second = load_u16le(bytes.data() + 12);
    date.millisecond = load_u16le(bytes.data() + 14);
    return date;
}

BatonEntry make_baton_entry(std::string_view enigma_name, std::string_view enigma_text, std::string_view author,
                            std::string_view answer, const BatonDate& date) {
    return BatonEntry{std::string(enigma_name), std::string(enigma_text), std::string(author), std::string(answer),
                      date};
}

void append_baton_entry(BatonLedger& ledger, std::string_view enigma_name, std::string_view enigma_text,
                        std::string_view author, std::string_view answer, const BatonDate& date) {
    ledger.entries.push_back(make_baton_entry(enigma_name, enigma_text, author, answer, date));
}

// The four length bytes are deciphered before they are read as a number. A length of 0 yields an
// empty text and true. On failure `text` keeps the pieces already read.
bool read_ledger_string(std::FILE* file, std::string& text, KeyStream& stream) {
    text.clear();
    std::uint8_t length_bytes[4];
    if (!read_exact(file, length_bytes, sizeof length_bytes)) return false;
    stream.decipher(length_bytes, sizeof length_bytes);
    std::uint32_t left = load_u32le(length_bytes);
    // The length comes from the file and may be anything: take the text in pieces, so that
    // memory only ever grows by what the file really holds.
    std::uint8_t piece[4096];
    while (left > 0) {
        // For example, a length of 10000 is read as 4096, 4096 and then 1808 bytes, and each piece
        // is deciphered in turn so the stream stays in step.
        const std::size_t n = std::min<std::size_t>(left, sizeof piece);
        if (!read_exact(file, piece, n)) return false;
        stream.decipher(piece, n);
        text.append(reinterpret_cast<const char*>(piece), n);
        left -= static_cast<std::uint32_t>(n);
    }
    return true;
}

// The four texts are read in file order, and reading stops at the first failure, leaving the
// fields before it filled.
bool read_baton_entry(std::FILE* file, BatonEntry& entry, KeyStream& stream) {
    if (!read_ledger_string(file, entry.enigma_name, stream) || !read_ledger_string(file, entry.enigma_text, stream) ||
        !read_ledger_string(file, entry.author, stream) || !read_ledger_string(file, entry.answer, stream)) {
        return false;
    }
    std::array<std::uint8_t, LEDGER_DATE_SIZE> date{};
    if (!read_exact(file, date.data(), date.size())) return false;
    stream.decipher(date.data(), date.size());
    entry.date = decode_baton_date(date);
    return true;
}

int read_baton_ledger(std::FILE* file, BatonLedger& ledger) {
    ledger = BatonLedger{};
    // BatonLedger{} fills in the default magic and year. Clearing them means a short file never
    // appears to have held the real magic or year.
    ledger.magic = {};
    ledger.year = 0;
    if (!read_exact(file, ledger.magic.data(), ledger.magic.size()) || ledger.magic != LEDGER_MAGIC) {
        return LEDGER_NOT_A_LEDGER;
    }

    // The key stream starts only after the magic, which is stored plain.
    KeyStream stream = KeyStream::home();
    std::uint8_t year[2];
    if (!read_exact(file, year, sizeof year)) return LEDGER_DAMAGED;
    stream.decipher(year, sizeof year);
    ledger.year = load_u16le(year);
    // 2013 to 2019 are ledgers of later versions; any other year but ours was tampered with.
    if (static_cast<std::uint16_t>(ledger.year - 2013u) <= 6) return LEDGER_LATER_YEAR;
    if (ledger.year != LEDGER_YEAR) return LEDGER_DAMAGED;

    if (!read_ledger_string(file, ledger.player_name, stream)) return LEDGER_DAMAGED;

    for (;;) {
        const int marker = std::fgetc(file);
        if (marker == EOF) break;  // a missing end marker still ends the ledger
        // Each marker is deciphered and so uses one key byte. Zero ends the ledger, and any other
        // value begins an entry.
        if (stream.decipher(static_cast<std::uint8_t>(marker)) == 0) break;
        // The entry is added before it is read, so after LEDGER_DAMAGED the ledger holds a partly
        // filled last entry.
        BatonEntry& entry = ledger.entries.emplace_back();
        if (!read_baton_entry(file, entry, stream)) return LEDGER_DAMAGED;
    }
    return RESULT_OK;
}

// Codes are matched by a linear search, and any unlisted code falls back to the last row,
// LEDGER_NOT_A_LEDGER.
const LedgerRefusal& ledger_refusal(int result) {
    for (const LedgerRefusal& row : LEDGER_REFUSALS) {
        if (row.result == result) return row;
    }
    return LEDGER_REFUSALS.back();
}

std::string ledger_refusal_reason(int result, const BatonLedger& ledger) {
    const LedgerRefusal& row = ledger_refusal(result);
    // Only the later-year row is prefixed. Year 2015 gives "a ledger of year 2015; this program
    // reads ledgers of 2012".
    if (row.result != LEDGER_LATER_YEAR) return row.reason;
    return "a ledger of year " + std::to_string(ledger.year) + "; " + row.reason;
}

bool write_ledger_string(std::FILE* file, std::string_view text, KeyStream& stream) {
    // This check comes before the cast, so an oversized text returns false without writing
    // anything or advancing the stream.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    std::uint8_t length_bytes[4];
    store_u32le(length_bytes, static_cast<std::uint32_t>(text.size()));
    stream.encipher(length_bytes, sizeof length_bytes);
    // Enciphering works in place and the view cannot be modified, so the text is copied first.
    std::vector<std::uint8_t> copy(text.begin(), text.end());
    stream.encipher(copy.data(), copy.size());
    return write_bytes(file, length_bytes, sizeof length_bytes) && write_bytes(file, copy.data(), copy.size());
}

bool write_baton_entry(std::FILE* file, const BatonEntry& entry, KeyStream& stream) {
    bool ok = write_ledger_string(file, entry.enigma_name, stream);
    // The write comes before `&& ok` so it still runs after an earlier failure and the stream
    // keeps advancing.
    ok = write_ledger_string(file, entry.enigma_text, stream) && ok;
    ok = write_ledger_string(file, entry.author, stream) && ok;
    ok = write_ledger_string(file, entry.answer, stream) && ok;
    std::array<std::uint8_t, LEDGER_DATE_SIZE> date = encode_baton_date(entry.date);
    stream.encipher(date.data(), date.size());
    return write_bytes(file, date.data(), date.size()) && ok;
}

bool write_baton_ledger(std::FILE* file, const BatonLedger& ledger) {
    // Every field is written even after a failure, so that the key stream always runs over
    // the whole ledger; the result tells whether all of it reached the file.
    bool ok = write_bytes(file, ledger.magic.data(), ledger.magic.size());
    KeyStream stream = KeyStream::home();
    std::uint8_t year[2];
    store_u16le(year, ledger.year);
    stream.encipher(year, sizeof year);
    ok = write_bytes(file, year, sizeof year) && ok;
    ok = write_ledger_string(file, ledger.player_name, stream) && ok;
    for (const BatonEntry& entry : ledger.entries) {
        // A marker of 1 comes before each entry, and 0 follows the last one, which is what the
        // reader's loop expects.
        ok = write_enciphered_byte(file, 1, stream) && ok;
        ok = write_baton_entry(file, entry, stream) && ok;
    }
    ok = write_enciphered_byte(file, 0, stream) && ok;
    return ok;
}

bool save_baton_ledger(const std::string& path, const BatonLedger& ledger) {
    // The ledger is made in memory, then stored through the one output writer.
    char* buffer = nullptr;
    std::size_t size = 0;
    // `buffer` and `size` become valid for use once the memory stream has been closed.
    std::FILE* memory = open_memstream(&buffer, &size);
    if (memory == nullptr) return false;
    bool ok = write_baton_ledger(memory, ledger);
    ok = std::fclose(memory) == 0 && ok;
    // Ownership of the buffer is taken after fclose, so it is freed on every return path,
    // including a failed write.
    const std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
    if (!ok) return false;
    // The path is split into folder and name, and the finished bytes are written under that name,
    // replacing any file already there.
    const FolderAndName where = split_path(path);
    OutputFolder folder;
    if (OutputFolder::open(where.folder, folder) != RESULT_OK) return false;
    return write_output(folder, where.name, reinterpret_cast<const std::uint8_t*>(buffer), size, Existing::REPLACE) ==
           RESULT_OK;
}

}  // namespace kt
