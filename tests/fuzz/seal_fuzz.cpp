// Sealed rectangles from anywhere: arbitrary bytes as a record's data buffer, its first 80
// bytes as its header. Beside crashes it checks that:
//   - opening with a key of ours either fails and leaves the record as it was (but for a
//     payload the library zeroed), or succeeds and gives a plain, unsealed record;
//   - sealing either refuses and leaves the record exactly as it was, or seals a payload that
//     opens back to the same bytes and the same header.
// The key is derived once, at the cheapest limits: no input makes this target derive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/container_header.h"
#include "core/seal.h"

namespace {

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "seal_fuzz: %s\n", what);
        std::abort();
    }
}

const kt::SealKey& fuzz_key() {
    static kt::SealKey key;
    if (!key.ready()) {
        kt::SealRun run;
        run.limits = {1, 8};
        require(kt::derive_seal_key("fuzz", run, key) == kt::SealStatus::ok, "no key");
    }
    return key;
}

kt::RectangleRecord record_of(const std::uint8_t* data, std::size_t size) {
    kt::RectangleRecord r;
    r.header = kt::decode_header(data);
    r.data.assign(data, data + size);
    return r;
}

std::vector<std::uint8_t> payload_of(const kt::RectangleRecord& r) {
    const auto at = r.data.begin() + r.header.data_offset;
    return {at, at + r.header.size};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kt::HEADER_SIZE) return 0;
    const kt::SealKey& key = fuzz_key();

    kt::RectangleRecord opened = record_of(data, size);
    (void)kt::sealed_run_of(opened);
    const kt::ContainerHeader stored = opened.header;
    if (kt::open_rectangle(&opened, key) == kt::SealStatus::ok) {
        require((opened.header.flags & kt::SEALED) == 0, "an opened record stays sealed");
        require(opened.header.size + kt::SEAL_OVERHEAD == stored.size, "an opened record has another size");
    } else {
        require(opened.header == stored, "a record that did not open changed its header");
    }

    kt::RectangleRecord sealed = record_of(data, size);
    const kt::RectangleRecord before = sealed;
    if (kt::seal_rectangle(&sealed, key) != kt::SealStatus::ok) {
        require(sealed.header == before.header && sealed.data == before.data, "a refused record changed");
        return 0;
    }
    require(kt::sealed_run_of(sealed) == key.run(), "a sealed record names another run");
    require(kt::open_rectangle(&sealed, key) == kt::SealStatus::ok, "a sealed record does not open");
    require(payload_of(sealed) == payload_of(before), "the payload did not come back");
    kt::ContainerHeader expected = before.header;
    expected.flags = kt::normalise_flags(expected.flags);
    expected.data_offset += static_cast<std::uint32_t>(kt::SEAL_OVERHEAD);
    require(sealed.header == expected, "the header did not come back");
    return 0;
}
