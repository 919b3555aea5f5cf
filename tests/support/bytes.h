#pragma once
// Byte strings and captured standard output, for tests of code that prints its progress.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace kttest {

using Bytes = std::vector<std::uint8_t>;

// Runs `fn` and returns what it printed on standard output.
inline std::string capture_stdout(const std::function<void()>& fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// n bytes that no probe recognises and that end on a non-zero byte: 'A', 'B', ... 'Z', 'A', ...
inline Bytes letters(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('A' + i % 26);
    return b;
}

inline Bytes repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace kttest
