#pragma once
// Result codes shared by every codec operation: 0 or a positive count is success.
namespace kt {

inline constexpr int RESULT_MISSING = -1;       // a missing record or buffer
inline constexpr int RESULT_CANNOT_OPEN = -2;   // a file that cannot be opened
inline constexpr int RESULT_REFUSED = -3;       // arguments or flags that do not allow the operation
inline constexpr int RESULT_DOES_NOT_FIT = -4;  // a size or kind that does not fit

}  // namespace kt
