#pragma once
// Turns a plain rectangle record back into the file (or the part of a file) it stores, in the
// current directory; applies IPS patches to the file they name.
#include <string>

#include "core/container_header.h"

namespace kt {

// The stored file name: the name field up to its first zero byte, at most 42 bytes.
std::string output_name(const ContainerHeader& header);

// A name that can only mean a file in the current directory: not empty, not "." or "..",
// and free of '/', '\\' and bytes below 0x20.
bool is_safe_file_name(const std::string& name);

// Writes the record's file: the known header when one was left out, the payload, then the
// trimmed zero bytes (by making the file longer, which writes nothing). Part 0 and whole files replace an existing
// file; later parts are added at its end. A patch (PATCH) goes to apply_ips_patch instead. Normalises the record's
// flags first (header write-back). Returns RESULT_OK when written; RESULT_MISSING for a missing record;
// RESULT_CANNOT_OPEN when the file cannot be opened or written; RESULT_REFUSED for an unsafe stored name, or a name at
// which something other than a regular file stands (a symbolic link, a folder, a device: never written through),
// nothing written; RESULT_DOES_NOT_FIT for an unknown known-header kind (nothing written) or a payload that runs past
// the data buffer; for a patch, what apply_ips_patch returns.
int restore_file(RectangleRecord* record);

// Applies the record's IPS patch to the file `target`; when there is no such file, writes the
// patch as "patch_" + target + ".ips". The patched target replaces the old file only once it
// is completely written. Returns RESULT_OK when patched or written; RESULT_CANNOT_OPEN when the
// output cannot be written; RESULT_REFUSED for a missing record or name, no data, no PATCH
// flag, a size of 2 or less, an unsafe target name, or a target (or patch file) that is not a
// regular file, a symbolic link among them; RESULT_DOES_NOT_FIT for a corrupted
// patch, in which case the target stays as it was, or a target too large to hold in memory.
int apply_ips_patch(RectangleRecord* record, const char* target);

}  // namespace kt
