// The benchmark runner: the usual Google Benchmark main, preceded by the engine's
// memory figures so a run records them beside its timings.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>

#include "bench_common.hpp"
#include "orvane-dsp/fp_guard.hpp"

int main(int argc, char** argv) {
    // Every case runs under the register the plug-in sets for a host's process call.
    const orvane_dsp::FpGuard fp;
    // --hashes prints a fingerprint of each case's sound instead of timing anything.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--hashes") {
            bench::print_scenario_hashes();
            return 0;
        }
        // --pair A B [ROUNDS [SECONDS]] times case A against case B (or "bare") in turns.
        if (std::string_view(argv[i]) == "--pair" && i + 2 < argc) {
            const int rounds = i + 3 < argc ? std::atoi(argv[i + 3]) : 11;
            const double seconds = i + 4 < argc ? std::atof(argv[i + 4]) : 0.2;
            return bench::run_pair(argv[i + 1], argv[i + 2], rounds > 0 ? rounds : 11,
                                   seconds > 0.0 ? seconds : 0.2);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::print_preamble();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
