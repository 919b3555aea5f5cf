#include "core/results.h"

namespace kt {

const char* result_text(int result) {
    switch (result) {
        case RESULT_MISSING:
            return "missing record or buffer";
        case RESULT_CANNOT_OPEN:
            return "file cannot be opened or written";
        case RESULT_REFUSED:
            return "refused";
        case RESULT_DOES_NOT_FIT:
            return "does not fit";
        default:
            return result >= RESULT_OK ? "ok" : "unknown result";
    }
}

}  // namespace kt
