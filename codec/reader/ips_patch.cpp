/*
 * Applies IPS records held in memory to a byte vector. Each record is announced, then either
 * copied in or expanded as a run. The vector is zero-extended whenever a record reaches past its
 * end. The corrupted lambda reports a record that overruns the patch and returns the failure code.
 * An allocation failure during growth becomes an out-of-memory reason.
 */
#include "codec/reader/ips_patch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/ips_format.h"
#include "core/bytes.h"
#include "core/results.h"

namespace kt {

int apply_ips_records(const std::uint8_t* records, std::size_t size, std::vector<std::uint8_t>& content,
                      LineSink& lines, std::string* why) {
    const auto corrupted = [&] {
        lines.say("%s\n", "IPS corrupted");
        set_reason(why, "the patch is damaged");
        return RESULT_DOES_NOT_FIT;
    };
    std::size_t p = 0;
    try {
        // Strictly more than a record head must remain; exactly a head's worth left ends the walk
        // with RESULT_OK.
        while (p + IPS_RECORD_HEADER_SIZE < size) {
            const std::uint32_t offset = load_u24be(records + p + IPS_OFFSET_AT);
            const std::uint32_t n = load_u16be(records + p + IPS_SIZE_AT);
            lines.say("Offset : 0x%X, Size : %u\n", offset, n);
            // The marker's own "Offset" line is printed before the walk stops.
            if (offset == IPS_END_MARKER) break;
            if (n > 0) {
                if (p + IPS_RECORD_HEADER_SIZE + n > size) return corrupted();
                // Growing first lets a record start past the end. For example, offset 0x10 and n 4
                // on an 8-byte content gives 20 bytes, with 8 zeros between.
                if (content.size() < std::size_t{offset} + n) content.resize(std::size_t{offset} + n, 0);
                std::memcpy(content.data() + offset, records + p + IPS_DATA_AT, n);
                p += IPS_RECORD_HEADER_SIZE + n;
            } else {
                // A zero size selects the run form, which needs more bytes than a run record after
                // p.
                if (p + IPS_RUN_RECORD_SIZE >= size) return corrupted();
                const std::uint32_t count = load_u16be(records + p + IPS_RUN_COUNT_AT);
                const std::uint8_t value = records[p + IPS_RUN_VALUE_AT];
                if (content.size() < std::size_t{offset} + count) content.resize(std::size_t{offset} + count, 0);
                lines.say("RLE compression : %u, Value : %u\n", count, value);
                std::fill_n(content.begin() + offset, count, value);
                p += IPS_RUN_RECORD_SIZE;
            }
        }
    } catch (const std::bad_alloc&) {
        set_reason(why, OUT_OF_MEMORY);
        return RESULT_DOES_NOT_FIT;
    }
    return RESULT_OK;
}

}  // namespace kt
