#pragma once
// A main for benchmarks of code that prints its progress on standard output: that output goes
// to /dev/null and the benchmark report to standard error.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

inline int run_benchmarks_quietly(int argc, char** argv) {
    std::ofstream report("/dev/stderr");
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
