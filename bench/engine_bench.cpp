// The whole engine, driven as the host drives it: built for the sample rate with
// denormals flushed, seeded with all 335 values, reset, pre-rolled, then timed over
// host blocks. Each case reports its real-time factor, the operator-lane samples it
// renders per second and that rate as a fraction of the bare oscillator kernel,
// and checks inside the loop that the sound is real.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "bench_common.hpp"
#include "zorta-engine/params.hpp"
#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/zorta_engine.hpp"

using namespace zorta_engine;
namespace be = tessaplate_bridge::engine;

namespace {

constexpr std::size_t BLOCK = 256;  // host frames per process call
constexpr uint32_t HOST_IDS = 335;

// Host values of the init patch (stepped rows as 0-based steps, as a host sends them).
std::array<float, HOST_IDS> init_host_values() {
  const SharedParams p = SharedParams::make();
  std::array<float, HOST_IDS> v{};
  for (uint32_t id = 0; id < ENGINE_PARAM_COUNT; ++id) {
    const ParamDesc& d = ENGINE_PARAMS[id];
    v[id] = d.kind == ParamKind::Int ? p.values[id] - d.min : p.values[id];
  }
  for (uint32_t s = 0; s < MATRIX_SLOTS; ++s) {
    const MatrixRow r = p.matrix_row(s);
    const uint32_t b = host_id::MATRIX_FIRST + 6 * s;
    v[b + 0] = r.on ? 1.0f : 0.0f;
    v[b + 1] = r.source;
    v[b + 2] = r.dest;
    v[b + 3] = r.curve;
    v[b + 4] = r.scale_by;
    v[b + 5] = r.scale_curve;
    if (s >= 8) v[host_id::SLOT_DEPTH_FIRST + s - 8] = r.depth;
  }
  for (uint32_t o = 0; o < 6; ++o) {
    v[host_id::KS_CURVE_FIRST + 2 * o] = p.ks_curve(o, 0);
    v[host_id::KS_CURVE_FIRST + 2 * o + 1] = p.ks_curve(o, 1);
    v[host_id::EG_CURVE_FIRST + o] = p.eg_curve_linear(o) ? 1.0f : 0.0f;
  }
  return v;
}

// A patch as host values, edited in plain units.
struct Patch {
  std::array<float, HOST_IDS> v = init_host_values();
  Patch& plain(uint32_t id, float value) {
    const ParamDesc& d = ENGINE_PARAMS[id];
    v[id] = d.kind == ParamKind::Int ? value - d.min : value;
    return *this;
  }
  Patch& op(uint32_t o, std::size_t pos, float value) { return plain(static_cast<uint32_t>(OP_BLOCK_SIZE * o + pos), value); }
  Patch& raw(uint32_t id, float value) {
    v[id] = value;
    return *this;
  }
  Patch& slot(uint32_t s, uint8_t source, uint8_t dest, float depth) {
    const uint32_t b = host_id::MATRIX_FIRST + 6 * s;
    raw(b + 0, 1.0f).raw(b + 1, source).raw(b + 2, dest).raw(b + 3, 0).raw(b + 4, 0).raw(b + 5, 0);
    if (s < 8) {
      plain(static_cast<uint32_t>(pid::MTX1_DEPTH + s), depth);
    } else {
      raw(host_id::SLOT_DEPTH_FIRST + s - 8, depth);
    }
    return *this;
  }
  Patch& all_effects() {
    return plain(pid::DELAY_ON, 1).plain(pid::REVERB_ON, 1).plain(pid::PHASER_ON, 1).plain(pid::DYN_ON, 1)
        .plain(pid::DYN_DRIVE, 12.0f).plain(pid::LIMITER_ON, 1);
  }
};

Patch pad_patch() {
  Patch p;
  p.plain(pid::STACK_DENSITY, 4).plain(pid::STACK_DETUNE, 15.0f).plain(pid::STACK_SPREAD, 0.8f);
  p.plain(pid::FILTER_ENABLE, 1).plain(pid::FILTER_CUTOFF, 2500.0f).plain(pid::FILTER_RESONANCE, 0.3f);
  p.plain(pid::DELAY_ON, 1).plain(pid::REVERB_ON, 1);
  p.slot(0, 2, 19, 0.2f).slot(1, 1, 28, 0.3f).slot(2, 4, 2, 0.5f);  // LFO 2 pitch, LFO 1 cutoff, mod env op 1 level
  for (uint32_t o = 0; o < 6; ++o) {
    p.op(o, op_pos::EG_R1, 60).op(o, op_pos::EG_L1 + 2, 90).op(o, op_pos::EG_L1 + 3, 0);
  }
  return p;
}

Patch worst_patch(uint8_t algorithm) {
  Patch p;
  p.raw(host_id::QUALITY, 1.0f);
  p.plain(pid::ALGO, algorithm).plain(pid::FEEDBACK, 7.0f).plain(pid::STACK_DENSITY, 8);
  p.plain(pid::STACK_DETUNE, 25.0f).plain(pid::STACK_SPREAD, 1.0f).plain(pid::STACK_PHASE, 1.0f);
  p.plain(pid::FILTER_ENABLE, 1).plain(pid::FILTER_RESONANCE, 0.95f).plain(pid::FILTER_SLOPE, 1);
  p.all_effects();
  p.plain(pid::LFO2_RATE, 5.0f);
  for (uint32_t o = 0; o < 6; ++o) {
    p.op(o, op_pos::LEVEL, 99).op(o, op_pos::EG_R1, 99).op(o, op_pos::EG_L1, 99).op(o, op_pos::EG_L1 + 1, 99);
    p.op(o, op_pos::EG_L1 + 2, 99).op(o, op_pos::EG_L1 + 3, 0);
  }
  // All 16 slots from LFO 2, onto the pitch, level, pan and phase of operators 1-4.
  for (uint32_t s = 0; s < 16; ++s) {
    const uint32_t op = s / 4 + 1;
    const uint8_t dests[4] = {static_cast<uint8_t>(3 * op - 2), static_cast<uint8_t>(3 * op - 1),
                              static_cast<uint8_t>(3 * op), static_cast<uint8_t>(35 + op)};
    p.slot(s, 2, dests[s % 4], 0.3f);
  }
  return p;
}

Patch silence_patch() {
  Patch p;
  p.all_effects();
  return p;
}

enum class Play { None, Held, HeldWithNewNotes, Storm };

struct Case {
  Patch patch;
  float rate;
  Play play;
  std::size_t held;          // notes held through the run
  uint64_t expect_os;        // oversampling factor the case must run at
  std::size_t min_stacks;    // stacks that must be sounding while timed
};

// Frames the engine delays its sound by beyond the output stage's own.
std::size_t engine_delay(const ZortaEngine& e) { return e.latency(); }

void flush_denormals() { _mm_setcsr(_mm_getcsr() | 0x8040); }

struct Rig {
  std::unique_ptr<ZortaEngine> engine;
  std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
  std::array<std::span<float>, 2> chans{std::span<float>(left), std::span<float>(right)};
  uint8_t next_key = 0;
  std::array<uint8_t, 16> held{};
  std::size_t held_pos = 0;

  void note_on(uint8_t key, float vel = 0.8f) { engine->note(be::NoteEvent::note_on(0, key, vel)); }
  void note_off(uint8_t key) { engine->note(be::NoteEvent::note_off(0, key, 0.0f)); }
  void block() {
    engine->transport(be::TransportInfo{});
    engine->process(be::Channels(chans.data(), chans.size()));
  }
};

Rig build(const Case& c) {
  flush_denormals();
  Rig r;
  r.engine = std::make_unique<ZortaEngine>(c.rate);
  for (uint32_t id = 0; id < HOST_IDS; ++id) r.engine->set_param(id, c.patch.v[id]);
  r.engine->reset();
  for (std::size_t k = 0; k < c.held; ++k) {
    r.held[k] = static_cast<uint8_t>(36 + 3 * k);
    r.note_on(r.held[k]);
  }
  r.next_key = 90;
  const std::size_t preroll = static_cast<std::size_t>(0.5f * c.rate) / BLOCK;
  for (std::size_t b = 0; b < preroll; ++b) r.block();
  return r;
}

// Between blocks: the case's note traffic.
void traffic(Rig& r, const Case& c) {
  if (c.play == Play::HeldWithNewNotes) {
    // Replace the oldest held note: 16 stay held, and the stolen voices' declick
    // tails keep the spare stacks busy.
    const uint8_t old = r.held[r.held_pos];
    r.note_off(old);
    r.held[r.held_pos] = r.next_key;
    r.note_on(r.next_key);
    r.held_pos = (r.held_pos + 1) % c.held;
    r.next_key = static_cast<uint8_t>(r.next_key >= 126 ? 90 : r.next_key + 1);
  } else if (c.play == Play::Storm) {
    for (int k = 0; k < 16; ++k) {
      r.note_on(static_cast<uint8_t>(30 + (r.next_key + 5 * k) % 80), 0.3f + 0.04f * k);
      r.note_off(static_cast<uint8_t>(30 + (r.next_key + 5 * k + 40) % 80));
    }
    r.next_key = static_cast<uint8_t>(r.next_key + 1);
  }
}

void run_case(benchmark::State& state, const Case& c) {
  Rig r = build(c);
  const bool expect_sound = c.play != Play::None;
  double op_lanes = 0.0;
  std::size_t min_sounding = STACK_COUNT;
  uint64_t os_seen = 0;
  // The default patch has no sustain: held long enough, its notes fade out and the
  // case would time a quieter and quieter engine. Every 2 s of audio the rig is
  // built afresh (untimed), so each case times the same stretch of its notes.
  const std::size_t period = static_cast<std::size_t>(2.0f * c.rate) / BLOCK;
  std::size_t blocks = 0;
  // The ceiling is measured in slices between timed blocks (a pass of the kernel
  // every 16 blocks, outside the timing), so a machine whose load drifts moves both
  // figures alike.
  bench::BareMeter bare;
  std::size_t since_slice = 0;
  for (auto _ : state) {
    if (++blocks > period) {
      state.PauseTiming();
      r = build(c);
      blocks = 1;
      state.ResumeTiming();
    }
    if (++since_slice == 16) {
      state.PauseTiming();
      bare.slice(1);
      since_slice = 0;
      state.ResumeTiming();
    }
    traffic(r, c);
    r.block();
    const engine::Engine& core = r.engine->core();
    const std::size_t sounding = core.alloc.sounding_count();
    min_sounding = sounding < min_sounding ? sounding : min_sounding;
    os_seen = core.os_factor;
    for (const Stack& s : core.alloc.stacks) {
      if (s.is_sounding()) op_lanes += static_cast<double>(OPS) * s.density * core.os_factor * BLOCK;
    }
    float peak = 0.0f;
    for (std::size_t i = 0; i < BLOCK; ++i) {
      bench::require(std::isfinite(r.left[i]) && std::isfinite(r.right[i]), "engine output is not finite");
      peak = std::fmax(peak, std::fmax(std::fabs(r.left[i]), std::fabs(r.right[i])));
    }
    if (expect_sound) bench::require(peak > 1e-6f, "engine output is silent");
  }
  bench::require(os_seen == c.expect_os, "the case did not run at its oversampling factor");
  bench::require(min_sounding >= c.min_stacks, "fewer stacks sounding than the case needs");
  const double audio_s = static_cast<double>(state.iterations()) * BLOCK / c.rate;
  state.counters["realtime"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
  state.counters["op_lane_samples/s"] = benchmark::Counter(op_lanes, benchmark::Counter::kIsRate);
  // kIsRate divides by the run's CPU time, so op_lanes / bare kernel rate gives the
  // fraction of its time the bare kernel would need.
  if (since_slice != 0 || bare.rate() == 0.0) bare.slice(1);
  const double bare_rate = bare.rate();
  state.counters["of_bare_kernel"] = benchmark::Counter(op_lanes / bare_rate, benchmark::Counter::kIsRate);
  // The ceiling itself, so a slow figure on a busy machine shows as one.
  state.counters["bare_kernel_op_lanes/s"] = bare_rate;
  state.counters["os"] = static_cast<double>(os_seen);
  state.counters["min_stacks"] = static_cast<double>(min_sounding);
}

}  // namespace

namespace bench {

// A fingerprint of each case's sound: the case is built as for timing and its first
// 150 host blocks after the pre-roll are hashed (FNV-1a over the float bits of both
// channels). The engine's own delay beyond the output stage's is skipped, so a change
// of latency alone leaves the figures as they were and any other change of sound
// shows.
void print_scenario_hashes() {
  struct Named {
    const char* name;
    Case c;
  };
  const Named cases[] = {
      {"silence_all_fx_48k", {silence_patch(), 48000.0f, Play::None, 0, 1, 0}},
      {"default_notes8_48k", {Patch{}, 48000.0f, Play::Held, 8, 1, 8}},
      {"default_notes16_48k", {Patch{}, 48000.0f, Play::Held, 16, 1, 16}},
      {"pad_48k", {pad_patch(), 48000.0f, Play::Held, 8, 2, 8}},
      {"worst_algo32_48k", {worst_patch(32), 48000.0f, Play::HeldWithNewNotes, 16, 4, 16}},
      {"worst_algo18_48k", {worst_patch(18), 48000.0f, Play::HeldWithNewNotes, 16, 4, 16}},
      {"worst_algo32_96k", {worst_patch(32), 96000.0f, Play::HeldWithNewNotes, 16, 4, 16}},
      {"worst_algo18_96k", {worst_patch(18), 96000.0f, Play::HeldWithNewNotes, 16, 4, 16}},
      {"note_storm_48k", {Patch{}, 48000.0f, Play::Storm, 0, 1, 4}},
  };
  constexpr std::size_t BLOCKS = 150;
  for (const Named& n : cases) {
    Rig r = build(n.c);
    const std::size_t skip = engine_delay(*r.engine);
    std::size_t seen = 0;
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](float v) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      for (int k = 0; k < 4; ++k) {
        h ^= (bits >> (8 * k)) & 0xFFu;
        h *= 0x100000001b3ull;
      }
    };
    for (std::size_t b = 0; seen < BLOCKS * BLOCK + skip; ++b) {
      traffic(r, n.c);
      r.block();
      for (std::size_t i = 0; i < BLOCK; ++i, ++seen) {
        if (seen < skip || seen >= BLOCKS * BLOCK + skip) continue;
        mix(r.left[i]);
        mix(r.right[i]);
      }
    }
    std::printf("scenario %-22s %016llx\n", n.name, static_cast<unsigned long long>(h));
  }
  std::fflush(stdout);
}

}  // namespace bench

namespace {

void BM_Silence(benchmark::State& s, float rate) { run_case(s, {silence_patch(), rate, Play::None, 0, 1, 0}); }
void BM_Default(benchmark::State& s, float rate, std::size_t notes) {
  run_case(s, {Patch{}, rate, Play::Held, notes, 1, notes});
}
void BM_Pad(benchmark::State& s, float rate) { run_case(s, {pad_patch(), rate, Play::Held, 8, 2, 8}); }
void BM_Worst(benchmark::State& s, float rate, uint8_t algorithm) {
  run_case(s, {worst_patch(algorithm), rate, Play::HeldWithNewNotes, 16, 4, 16});
}
void BM_NoteStorm(benchmark::State& s, float rate) { run_case(s, {Patch{}, rate, Play::Storm, 0, 1, 4}); }

BENCHMARK_CAPTURE(BM_Silence, all_fx_48k, 48000.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Default, notes8_48k, 48000.0f, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Default, notes16_48k, 48000.0f, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pad, 48k, 48000.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo32_48k, 48000.0f, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo18_48k, 48000.0f, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo32_96k, 96000.0f, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo18_96k, 96000.0f, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NoteStorm, 48k, 48000.0f)->Unit(benchmark::kMicrosecond);

}  // namespace
