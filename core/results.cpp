/*
 * Fills an optional reason and turns result codes into short texts for messages.
 */
#include "core/results.h"

namespace kt {

void set_reason(std::string* why, std::string_view text) {
    if (why != nullptr) *why = text;
}

const char* result_text(int result) {
    // Indexed by the code's distance below RESULT_OK.
    static constexpr const char* texts[] = {
        "ok", "missing record or buffer", "file cannot be opened or written", "refused", "does not fit", "stopped",
    };
    if (result >= RESULT_OK) return texts[0];
    if (result < RESULT_STOPPED) return "unknown result";
    // For example, RESULT_REFUSED, which is -3, reads texts[3], which is "refused".
    return texts[-result];
}

}  // namespace kt
