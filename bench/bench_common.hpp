#pragma once
// Shared helpers of the benchmarks.

#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace bench {

// An honesty check: a benchmark whose output stops being real must not report a
// figure. Ends the run with a message (the smoke test then fails).
inline void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark check failed: %s\n", what);
        std::exit(1);
    }
}

}  // namespace bench

namespace bench {
// Printed before the benchmarks run (engine memory at activation and the like).
void print_preamble();
// Prints one hash of the sound of each benchmark case (main's --hashes).
void print_scenario_hashes();
// Times two cases in turns (main's --pair a b [rounds] [seconds per side a round]).
int run_pair(std::string_view a, std::string_view b, int rounds, double round_s);
// Operator-lane samples per CPU second of the bare oscillator kernel on this
// machine, measured once (about a tenth of a second).
double bare_kernel_rate();
// The bare kernel measured in slices between a case's timed blocks, so its rate
// comes from the same stretch of machine load as the case's own figures.
class BareMeter {
  public:
    BareMeter();
    ~BareMeter();
    BareMeter(const BareMeter&) = delete;
    BareMeter& operator=(const BareMeter&) = delete;
    // Runs the kernel for `passes` timed passes (after a warm-up pass), adding their
    // CPU time and samples.
    void slice(int passes);
    // Operator-lane samples per CPU second over all slices so far.
    double rate() const;
    // CPU seconds of the slices so far.
    double seconds() const { return seconds_; }
    // Forgets the slices so far.
    void restart() {
        seconds_ = 0.0;
        samples_ = 0.0;
    }

  private:
    struct Set;
    Set* set_;
    double seconds_ = 0.0;
    double samples_ = 0.0;
};
}  // namespace bench
