#pragma once
// The baton ledger: a player's name and one entry per baton won.
//
// File layout (integers little-endian):
//    0  5 bytes  magic "KT271", plain
//    5  u16      year (2012)
//    7  u32      N, length of the player name
//   11  N bytes  player name
//  11+N          entries, each:
//                  u8 marker 1 (a reader takes any nonzero value)
//                  u32 + bytes  enigma name
//                  u32 + bytes  enigma text
//                  u32 + bytes  author
//                  u32 + bytes  answer
//                  16 bytes     date
//  last  u8      end marker 0
// Everything from offset 5 on is one run of the key-stream cipher under the home key: the
// stream restarts at offset 5 and runs on, never reset, up to the last byte.
//
// Texts are Windows-1252 bytes with no terminator in the file. A file that ends where a
// marker is expected is a complete ledger.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/cipher.h"
#include "core/results.h"

namespace kt {

inline constexpr std::array<std::uint8_t, 5> LEDGER_MAGIC = {'K', 'T', '2', '7', '1'};
inline constexpr std::uint16_t LEDGER_YEAR = 2012;
inline constexpr std::size_t LEDGER_DATE_SIZE = 16;

// The local date and time of an award, stored as eight u16 in this order; day of the week
// 0 is Sunday.
struct BatonDate {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day_of_week = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t millisecond = 0;
    bool operator==(const BatonDate&) const = default;
};

std::array<std::uint8_t, LEDGER_DATE_SIZE> encode_baton_date(const BatonDate& date);
BatonDate decode_baton_date(const std::array<std::uint8_t, LEDGER_DATE_SIZE>& bytes);

struct BatonEntry {
    std::string enigma_name;
    std::string enigma_text;
    std::string author;
    std::string answer;
    BatonDate date;
    bool operator==(const BatonEntry&) const = default;
};

struct BatonLedger {
    std::array<std::uint8_t, 5> magic = LEDGER_MAGIC;
    std::uint16_t year = LEDGER_YEAR;
    std::string player_name;
    std::vector<BatonEntry> entries;  // in file order

    std::uint32_t entry_count() const { return static_cast<std::uint32_t>(entries.size()); }
    bool operator==(const BatonLedger&) const = default;
};

// read_baton_ledger results besides RESULT_OK. Values of their own, below the core's codes,
// so that no number means one thing to the codec and another to the ledger.
inline constexpr int LEDGER_LATER_YEAR = -11;    // a ledger of 2013 to 2019
inline constexpr int LEDGER_DAMAGED = -13;       // any other year, or a length the file cannot hold
inline constexpr int LEDGER_NOT_A_LEDGER = -14;  // wrong or short magic
static_assert(LEDGER_LATER_YEAR < RESULT_STOPPED, "the core's codes end at RESULT_STOPPED");

// What each program says of a ledger it refuses: one row a code. `reason` is ktpic's, in
// English after "refused: ", and a later year's is told after the year the file holds;
// `status` is the desktop program's status line (UTF-8), spelt as players have always read
// it, slips included: the riddle's tests pin each text.
struct LedgerRefusal {
    int result;
    const char* reason;
    const char* status;
};
inline constexpr std::array<LedgerRefusal, 3> LEDGER_REFUSALS = {{
    {LEDGER_LATER_YEAR, "this program reads ledgers of 2012",
     "La version de ce programme ne supporte que les fichier de l'année 2012"},
    {LEDGER_DAMAGED, "a damaged or tampered ledger",
     "Vous avez tentez de hacker le fichier malheuresement c'est ratée..."},
    {LEDGER_NOT_A_LEDGER, "not a baton ledger", "Ce fichier n'est pas un fichier de bâtons DUD KT271..."},
}};

// The row of a read_baton_ledger result other than RESULT_OK; any code it does not list
// reads as no ledger.
const LedgerRefusal& ledger_refusal(int result);

// ktpic's reason for refusing `ledger`, read with `result`: "a damaged or tampered ledger",
// "a ledger of year 2015; this program reads ledgers of 2012".
std::string ledger_refusal_reason(int result, const BatonLedger& ledger);

BatonEntry make_baton_entry(std::string_view enigma_name, std::string_view enigma_text, std::string_view author,
                            std::string_view answer, const BatonDate& date);
void append_baton_entry(BatonLedger& ledger, std::string_view enigma_name, std::string_view enigma_text,
                        std::string_view author, std::string_view answer, const BatonDate& date);

// Reads a ledger from the file's current position (normally its start) into `ledger`,
// which is emptied first. RESULT_OK, or one of the codes above; on LEDGER_LATER_YEAR and
// LEDGER_DAMAGED for the year, `ledger` holds the magic and the year that were read. A text
// length longer than what is left of the file gives LEDGER_DAMAGED without reading or
// allocating for it. The texts are deciphered with a key stream of the home key of its own.
int read_baton_ledger(std::FILE* file, BatonLedger& ledger);

// One length-prefixed text / one entry, continuing `stream`. False when the file ends
// first.
bool read_ledger_string(std::FILE* file, std::string& text, KeyStream& stream);
bool read_baton_entry(std::FILE* file, BatonEntry& entry, KeyStream& stream);

// Writes the whole ledger at the file's current position. False when a write failed or a
// text is longer than a u32 length can tell. The texts are enciphered with a key stream of
// the home key of its own.
bool write_baton_ledger(std::FILE* file, const BatonLedger& ledger);
bool write_ledger_string(std::FILE* file, std::string_view text, KeyStream& stream);
bool write_baton_entry(std::FILE* file, const BatonEntry& entry, KeyStream& stream);

// Replaces the file at `path` with the ledger, or creates it: the ledger goes to a new file
// in the same directory, which then takes the old one's place, so a failure at any point
// leaves the old file as it was. A symbolic link is followed to the file it names. False
// when the ledger could not be stored.
bool save_baton_ledger(const std::string& path, const BatonLedger& ledger);

}  // namespace kt
