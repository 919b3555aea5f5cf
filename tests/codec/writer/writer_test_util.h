#pragma once
// Small helpers for the writer's tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

namespace kttest {

// n bytes that no probe recognises and that end on a non-zero byte: 'A', 'B', ... 'Z', 'A', ...
inline Bytes letters(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('A' + i % 26);
    return b;
}

inline Bytes repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

}  // namespace kttest
