// Counts heap bytes (the benchmark executable's own operator new) so the
// preamble can report what an engine allocates when it is activated.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench_common.hpp"
#include "test-support/alloc_counter.hpp"
#include "zorta-engine/zorta_engine.hpp"

namespace bench {

void print_preamble() {
    for (float rate : {48000.0f, 96000.0f}) {
        std::size_t bytes = 0;
        std::unique_ptr<zorta_engine::ZortaEngine> e;
        {
            test_support::CountAllocations counted(test_support::Threads::All);
            e = std::make_unique<zorta_engine::ZortaEngine>(rate);
            for (uint32_t id = 0; id < 335; ++id)
                e->set_param(id, 0.0f);
            e->reset();
            bytes = counted.bytes();
        }
        std::printf("engine bytes allocated at activation, %.0f kHz: %zu\n", rate / 1000.0f, bytes);
    }
    std::printf("bare kernel: %.3g operator-lane samples per CPU second\n", bare_kernel_rate());
    std::fflush(stdout);
}

}  // namespace bench
