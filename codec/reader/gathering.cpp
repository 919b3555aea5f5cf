#include "codec/reader/gathering.h"

namespace kt {

bool gathered_part(const ContainerHeader& h) {
    return (h.flags & PARTED_FILE) && !(h.flags & FORCE) && (h.flags & VERSION_1);
}

void GatheredParts::add(const ContainerHeader& stored) {
    const auto [at, inserted] = parts.emplace(stored.part_number(), stored);
    if (!inserted && at->second != stored && !doubled) doubled = at->first;
}

const ContainerHeader* GatheredParts::marked_last() const {
    for (const auto& [number, header] : parts) {
        if (header.last()) return &header;
    }
    return nullptr;
}

void judge_parts(const GatheredParts& gathered, FileOutcome& o) {
    o.parts.clear();
    std::optional<std::uint32_t> last;
    for (const auto& [number, h] : gathered.parts) {
        o.parts.push_back(number);
        // The last part of a file with a whole-file check carries that instead of its own.
        o.checked = o.checked || (h.marks & (MARK_CHECKED | MARK_FILE_CHECK)) != 0;
        if (h.last() && !last) last = number;
    }
    if (o.parts.empty()) {
        o.missing_part = 0;
        o.why = "part 0 is missing";
        return;
    }
    o.last_part = last;
    std::uint32_t next = 0;
    while (next < PART_LIMIT && gathered.parts.count(next) != 0) ++next;
    const std::uint32_t highest = o.parts.back();
    if (o.checked) {
        // The writer marks its last part: without it, or below it, a part is missing.
        if (!last || next <= *last) o.missing_part = next;
    } else if (next < highest || highest == 0) {
        // Part 0 is marked as a part only when its file was cut, so a parted file has a part 1
        // at least: part 0 alone is not the whole file.
        o.missing_part = next;
    }
    o.doubled_part = gathered.doubled;
    o.parts_beyond_last = last && highest > *last;
    if (o.doubled_part) {
        o.why = "two different rectangles are its part " + std::to_string(*o.doubled_part);
    } else if (next == 0) {
        o.why = "part 0 is missing";
    } else if (o.missing_part) {
        o.why = o.checked && (!last || *o.missing_part == *last)
                    ? "its last part is missing"
                    : "part " + std::to_string(*o.missing_part) + " is missing";
    } else if (o.parts_beyond_last) {
        o.why = "parts beyond its last part " + std::to_string(*last) + " were found (pictures of another run of it?)";
    }
}

}  // namespace kt
