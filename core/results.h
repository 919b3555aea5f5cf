#pragma once
// Results of the program's operations. An operation returns RESULT_OK or a count (0 and up)
// when it succeeds, and one of the negative codes below when it does not. The baton ledger's
// reader has codes of its own (ledger/baton_ledger.h) beside RESULT_OK.
#include <string>
#include <string_view>

namespace kt {

inline constexpr int RESULT_OK = 0;
inline constexpr int RESULT_MISSING = -1;       // a missing record, buffer or argument
inline constexpr int RESULT_CANNOT_OPEN = -2;   // a file that cannot be opened, read or written
inline constexpr int RESULT_REFUSED = -3;       // arguments or flags that do not allow the operation
inline constexpr int RESULT_DOES_NOT_FIT = -4;  // a size or kind that does not fit
inline constexpr int RESULT_STOPPED = -5;       // work stopped, as its caller asked, before its end

// The reason given when memory runs out, which callers may tell apart from the others.
inline constexpr std::string_view OUT_OF_MEMORY = "out of memory";

// Puts `text` into `why` when the caller asked for a reason (`why` is not nullptr).
void set_reason(std::string* why, std::string_view text);

// A short text for a result, for messages: "missing", "cannot open", ... "ok" for RESULT_OK
// and counts.
const char* result_text(int result);

}  // namespace kt
