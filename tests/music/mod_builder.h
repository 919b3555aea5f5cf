#pragma once
// Writes small four-channel ProTracker modules ("M.K.") for the tests, so that every note
// the player meets is known in advance.
//
// Layout: title (20 bytes), 31 sample headers of 30 bytes, song length, restart byte,
// 128 orders, "M.K." at 1080, then 64 rows x 4 channels x 4 bytes per pattern, then the
// samples' signed 8-bit data. Every number in it is big-endian.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kttest {

// ProTracker periods; C1 is note 49 in libopenmpt's count.
inline constexpr std::uint16_t C1 = 856, D1 = 762, E1 = 678, G1 = 570, A1 = 508;
inline constexpr std::uint16_t C2 = 428, E2 = 339, G2 = 285, C3 = 214;

struct ModCell {
    std::uint8_t sample = 0;   // 0: none, the channel keeps its last one
    std::uint16_t period = 0;  // 0: no note
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

using ModPattern = std::array<std::array<ModCell, 4>, 64>;  // [row][channel]

struct ModBuilder {
    std::string title = "test";
    std::vector<std::vector<std::int8_t>> samples;  // sample n is samples[n - 1]; even sizes
    std::vector<ModPattern> patterns;
    std::vector<std::uint8_t> orders;

    // A looping square wave, loud enough to hear, `period_bytes` to a cycle.
    void add_square(std::size_t length = 512, std::size_t period_bytes = 32) {
        std::vector<std::int8_t> s(length);
        for (std::size_t i = 0; i < length; ++i) s[i] = (i % period_bytes) < period_bytes / 2 ? 100 : -100;
        samples.push_back(std::move(s));
    }

    std::vector<std::uint8_t> build() const {
        std::vector<std::uint8_t> out(1084, 0);
        for (std::size_t i = 0; i < title.size() && i < 20; ++i) out[i] = static_cast<std::uint8_t>(title[i]);
        for (std::size_t n = 0; n < samples.size() && n < 31; ++n) {
            std::size_t h = 20 + 30 * n;
            auto words = static_cast<std::uint16_t>(samples[n].size() / 2);
            out[h + 22] = static_cast<std::uint8_t>(words >> 8);  // length in words
            out[h + 23] = static_cast<std::uint8_t>(words);
            out[h + 24] = 0;   // finetune
            out[h + 25] = 64;  // volume
            out[h + 26] = 0;   // loop start, words
            out[h + 27] = 0;
            out[h + 28] = static_cast<std::uint8_t>(words >> 8);  // loop length, words
            out[h + 29] = static_cast<std::uint8_t>(words);
        }
        out[950] = static_cast<std::uint8_t>(orders.size());  // song length
        out[951] = 127;                                       // restart: none
        for (std::size_t i = 0; i < orders.size(); ++i) out[952 + i] = orders[i];
        out[1080] = 'M';
        out[1081] = '.';
        out[1082] = 'K';
        out[1083] = '.';
        for (const ModPattern& p : patterns)
            for (const auto& row : p)
                for (const ModCell& c : row) {
                    out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | (c.period >> 8)));
                    out.push_back(static_cast<std::uint8_t>(c.period));
                    out.push_back(static_cast<std::uint8_t>((c.sample & 0x0F) << 4 | c.effect));
                    out.push_back(c.param);
                }
        for (const auto& s : samples)
            for (std::int8_t v : s) out.push_back(static_cast<std::uint8_t>(v));
        return out;
    }
};

}  // namespace kttest
