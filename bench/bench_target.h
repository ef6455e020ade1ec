// SPDX-License-Identifier: GPL-3.0-or-later
// Which instruction set the benchmarks' kernels run on. BRIMVALE_SIMD=avx2 in the environment
// holds them to AVX2 on a machine with AVX-512 (Highway's target mask), so that the figures of
// the processors most players have can be taken on any machine.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <hwy/targets.h>
#include <string>
#include <string_view>

namespace bench {

// Applies BRIMVALE_SIMD before the first kernel runs (the dispatch is fixed at the first call);
// false, with a line on stderr, for a value it does not know.
inline bool ChooseTarget() {
    const char* choice = std::getenv("BRIMVALE_SIMD");
    if (!choice || std::string_view(choice).empty())
        return true;
    if (std::string_view(choice) != "avx2") {
        std::fprintf(stderr, "BRIMVALE_SIMD: unknown instruction set \"%s\" (known: avx2)\n",
                     choice);
        return false;
    }
    // Highway's targets are bits, every better one below AVX2's.
    hwy::DisableTargets(HWY_AVX2 - 1);
    return true;
}

// The instruction set that the kernels' dispatch picks: the best one both compiled in and
// allowed on this CPU (the plugin's copy of the kernels shares the library's mask).
inline std::string Target() {
    const auto targets = hwy::SupportedAndGeneratedTargets();
    return targets.empty() ? "none" : hwy::TargetName(targets.front());
}

// The body of every benchmark program's main: the target choice, then Google Benchmark.
inline int RunBenchmarks(int argc, char** argv) {
    if (!ChooseTarget())
        return 2;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::AddCustomContext("simd", Target());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
