#pragma once
// Writing back the files an extraction finds, into the output folder: a whole file from its
// rectangle at once, a parted file part by part as the pictures bring its parts. A part that
// comes before its turn waits in a PartHold; a parted file takes its name only once every
// part is written and its whole-file check agrees. What is written, and the codec's lines
// about it, are decided here; which rectangle comes when is the extraction driver's.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "codec/reader/gathering.h"
#include "codec/reader/restoration.h"
#include "core/container_header.h"
#include "core/output.h"
#include "core/seal.h"

namespace kt {

// A part's bytes: a record of its own (copied, unhidden or deciphered), or, for a part that
// needs neither, its header (flags normalised) and its payload where it stands in the picture
// at hand, or its header and the ticket of its payload in the hold.
struct PartBytes {
    RectanglePtr record;
    ContainerHeader header;
    const std::uint8_t* payload = nullptr;
    std::optional<std::uint16_t> check;  // the payload's crc16_ccitt, when the picture gave it
    std::optional<std::size_t> held;
};

// A part that came before its turn: what was said about it, and its bytes in the hold (or why
// it cannot be written, told when its turn comes).
struct WaitingPart {
    std::string lines;
    std::optional<std::size_t> ticket;
    std::string fails;  // empty when it can be written
    bool needs_password = false;
    std::optional<std::uint16_t> check;  // the crc16_ccitt of its payload, once taken
    std::optional<SealRun> run;          // the run it was sealed in, when it was
};

// One parted file being written.
struct PartedWriting {
    bool started = false;  // part 0 was written, or refused
    bool given_up = false;
    std::string why;  // when given up
    bool needs_password = false;
    bool kept = false;
    OutputFile out;
    std::uint32_t next = 0;  // the part to write next
    std::uint16_t check = CRC16_START;
    std::optional<SealRun> run;  // part 0's sealing run, which every other part must share
    std::string lines;           // what writing it has said so far
    std::map<std::uint32_t, WaitingPart> waiting;
};

class RestoredFiles {
  public:
    // Files go where `options` says, the codec's lines about whole files to options.lines;
    // `password` deciphers CRYPTED rectangles and opens SEALED ones (nullptr for none); `stop_requested` is asked
    // before each part is written, and true gives the file up.
    RestoredFiles(const RestoreOptions& options, const char* password, std::function<bool()> stop_requested);

    // A whole file from its record (copied from its rectangle, unhidden when it was hidden);
    // `stored` is its header as it stands in the picture. Deciphers, checks and restores it,
    // and says how it went in `outcome`. True when it was written.
    bool restore_whole(RectanglePtr record, const ContainerHeader& stored, FileOutcome& outcome);
    // restore_whole for a rectangle that needs no deciphering, read where it stands in its
    // picture: `payload` holds stored.size bytes, whose check is `check` when known.
    bool restore_whole_at(const ContainerHeader& stored, const std::uint8_t* payload,
                          std::optional<std::uint16_t> check, FileOutcome& outcome);

    // Part `number` of the parted file `name`, deciphered and checked now; written when it is
    // the one due, else held until it is. `gathered` holds the parts found so far: the room
    // the file asks for when its part 0 comes is what they take.
    void add_part(const std::string& name, PartedWriting& file, const GatheredParts& gathered, std::uint32_t number,
                  PartBytes bytes);

    // Gives the file up for the reason `why`: nothing of it is written, its held parts are let go.
    void give_up(PartedWriting& file, const std::string& why);

    // Once every picture is read and the gathering found every part (`o` judged by
    // judge_parts): stores the file under its name when every part was written and its
    // whole-file check agrees, else gives it up. Adds what writing it said to `block`, fills
    // `o`; `stopped` when the run was stopped before its end. True when stored.
    bool finish(const std::string& name, PartedWriting& file, const GatheredParts& gathered, FileOutcome& o,
                std::string& block, bool stopped);

  private:
    // What decipher did: `why` is empty when the record is now plain.
    struct Opened {
        std::string why;
        bool needs_password = false;
        std::optional<SealRun> run;  // the run a sealed record was opened with
    };

    bool told(int restored, const RestoreDetails& details, FileOutcome& outcome);
    Opened decipher(RectangleRecord* r, const std::string& name, LineSink& lines);
    void start(const std::string& name, PartedWriting& file, const GatheredParts& gathered,
               const ContainerHeader& first);
    void write_part(const std::string& name, PartedWriting& file, const GatheredParts& gathered, std::uint32_t number,
                    WaitingPart part, PartBytes bytes);

    RestoreOptions options_;
    const char* password_;
    SealKeyCache keys_;  // the key of each sealing run met, derived once
    std::function<bool()> stop_requested_;
    PartHold hold_;
};

}  // namespace kt
