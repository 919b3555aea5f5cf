#pragma once
// The gathering of a parted file's parts: which numbers were found, whether any is missing,
// doubled or beyond the last, judged from the rectangles' headers alone.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/container_header.h"

namespace kt {

// What became of one file that an extraction found: a single rectangle, or all the parts of
// a parted file that carry one name.
struct FileOutcome {
    std::string name;  // as stored, unescaped
    bool parted = false;
    bool written = false;       // the whole file stands under its name; nothing of it otherwise
    bool kept = false;          // not written because a file of that name exists
    std::string patch_kept_as;  // a patch written as this file instead of applied to its target
    // Parted files: the part numbers found, ascending, each once; the first number missing
    // (below the highest one found, or below the part marked last); the part marked last.
    std::vector<std::uint32_t> parts;
    std::optional<std::uint32_t> missing_part;
    std::optional<std::uint32_t> last_part;
    std::optional<std::uint32_t> doubled_part;  // a number two different rectangles carry
    bool parts_beyond_last = false;             // parts numbered above the one marked last
    bool checked = false;                       // its rectangles carry a check of their payload
    bool needs_password = false;                // not written: it is enciphered and no password was given
    std::string why;                            // when not written: what stopped it, in a few words

    bool complete() const { return written && patch_kept_as.empty(); }
};

// True for a rectangle that the gathering of a parted file looks for, by its header as stored.
bool gathered_part(const ContainerHeader& stored);

// The parts of one parted file found so far: the header of the first rectangle of each number.
struct GatheredParts {
    std::map<std::uint32_t, ContainerHeader> parts;
    std::optional<std::uint32_t> doubled;  // a number that two different rectangles carry

    // Adds a rectangle's header as stored; the same rectangle again changes nothing.
    void add(const ContainerHeader& stored);
    // The header of the part marked last, the lowest when several are; nullptr when none is.
    const ContainerHeader* marked_last() const;
};

// Fills the outcome's parts, last part, missing, doubled and beyond-the-last fields from the
// parts found, and its `why` when they stop the file from being written.
void judge_parts(const GatheredParts& gathered, FileOutcome& outcome);

}  // namespace kt
