// The benchmark runner: the usual Google Benchmark main, preceded by the engine's
// memory figures so a run records them beside its timings.
#include <benchmark/benchmark.h>

#include <string_view>

#include "bench_common.hpp"

int main(int argc, char** argv) {
  // --hashes prints a fingerprint of each case's sound instead of timing anything.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--hashes") {
      bench::print_scenario_hashes();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::print_preamble();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
