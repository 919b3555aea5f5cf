// An IPS patch applied to a target file in the scratch directory.
//
// Input layout:
//   byte 0    bits 0-2: the stored name, from NAMES below (half of them unsafe)
//             bit 3: the patch's "PATCH" magic was left out as a known header
//             bit 4: the target file exists before the patch
//             bit 5: go through restore_file rather than apply_ips_patch
//   byte 1    the target's length in bytes (its bytes count down from 0xFF)
//   rest      the patch as stored in the rectangle
//
// Beside crashes it checks what a patch may leave behind: on any failure the directory is
// exactly as it was; on success the target only grows, or the patch file holds the patch
// whole, and no temporary file is left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec/reader/restoration.h"
#include "core/container_header.h"
#include "core/names.h"
#include "core/results.h"
#include "fuzz_scratch.h"

namespace {

const char* const NAMES[8] = {"target.bin", "target.bin", "target.bin", "t", "", "..", "sub/target.bin", "bad\x01name"};
constexpr std::uint32_t KNOWN_IPS_KIND = 4;
constexpr std::uint32_t RECT_WIDTH = 27;
constexpr std::uint8_t IPS_MAGIC[] = {'P', 'A', 'T', 'C', 'H'};

using Files = std::map<std::string, std::vector<std::uint8_t>>;

Files snapshot() {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

[[noreturn]] void broken(const char* what, int result) {
    std::fprintf(stderr, "ips_fuzz: %s (result %d)\n", what, result);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ktfuzz::setup(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t options = data[0];
    const char* name = NAMES[options & 7];
    const bool magic_left_out = (options & 8) != 0;
    const bool target_exists = (options & 16) != 0;
    const bool through_restore = (options & 32) != 0;
    const std::uint32_t target_length = data[1];
    const std::uint8_t* patch = data + 2;
    const auto patch_size = static_cast<std::uint32_t>(size - 2);

    // The rectangle as the scanner would give it: header, patch, white fill.
    std::uint16_t flags = kt::PATCH | kt::VERSION_1;
    std::uint32_t params = 0;
    if (magic_left_out) {
        flags |= kt::KNOW_HEADER;
        params = KNOWN_IPS_KIND << 16;
    }
    const std::uint32_t height = std::max<std::uint32_t>(2, (80 + patch_size + 3 * RECT_WIDTH - 1) / (3 * RECT_WIDTH));
    kt::RectangleRecord record;
    record.header = kt::build_header(patch_size, flags, RECT_WIDTH, height, name, 0, params, 80);
    record.data.assign(3u * RECT_WIDTH * height, 0xFF);
    const auto header = kt::encode_header(record.header);
    std::copy(header.begin(), header.end(), record.data.begin());
    std::copy(patch, patch + patch_size, record.data.begin() + 80);

    ktfuzz::InScratch in_scratch;
    if (target_exists && kt::is_safe_file_name(name)) {
        std::vector<std::uint8_t> content(target_length);
        for (std::uint32_t i = 0; i < target_length; ++i) content[i] = static_cast<std::uint8_t>(0xFF - i);
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    }
    const Files before = snapshot();

    const kt::RestoreOptions out = in_scratch.options();
    const int result = through_restore ? kt::restore_file(&record, out) : kt::apply_ips_patch(&record, name, out);
    std::fflush(stdout);
    const Files after = snapshot();

    if (result != 0 && result != kt::RESULT_CANNOT_OPEN && result != kt::RESULT_REFUSED &&
        result != kt::RESULT_DOES_NOT_FIT)
        broken("unexpected result", result);
    if (!kt::is_safe_file_name(name) && result != kt::RESULT_REFUSED) broken("an unsafe name was not refused", result);
    if (patch_size <= 2 && result != kt::RESULT_REFUSED) broken("a patch of 2 bytes or less was not refused", result);
    if (result != 0) {
        if (after != before) broken("a failed patch changed the directory", result);
        return 0;
    }
    const auto target = before.find(name);
    if (target != before.end()) {
        if (after.size() != 1) broken("patching left another file", result);
        const auto patched = after.find(name);
        if (patched == after.end() || patched->second.size() < target->second.size()) {
            broken("the patched target lost bytes", result);
        }
    } else {
        std::vector<std::uint8_t> expected;
        if (magic_left_out) expected.assign(std::begin(IPS_MAGIC), std::end(IPS_MAGIC));
        expected.insert(expected.end(), patch, patch + patch_size);
        const auto written = after.find(std::string("patch_") + name + ".ips");
        if (after.size() != 1 || written == after.end() || written->second != expected) {
            broken("the patch file is not the patch", result);
        }
    }
    return 0;
}
