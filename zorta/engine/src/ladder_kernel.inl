// The ladder kernel over a vector type V (included inside an anonymous namespace
// by each instruction set's file). Every lane does exactly the operations of the
// scalar form in the same order, so every instruction set gives the same bits.
//
// All the chunks of a run go through one sample loop: the recursion of a lane is a
// long chain of dependent divisions, and the independent lane groups of the other
// chunks are what keeps the processor busy meanwhile.

// tanh(z) / z by the Pade form; 1 / |z| once the stage is saturated. Numerator and
// denominator are chosen before the one division, which rounds exactly as either
// branch's own division would.
template <class V>
inline typename V::f tanh_ratio_v(typename V::f z) noexcept {
  using f = typename V::f;
  const f a = V::abs(z);
  const f z2 = V::mul(z, z);
  const f z4 = V::mul(z2, z2);
  const f z6 = V::mul(z4, z2);
  const f num = V::add(V::add(V::set1(10395.0f), V::mul(V::set1(1260.0f), z2)), V::mul(V::set1(21.0f), z4));
  const f den = V::add(V::add(V::add(V::set1(10395.0f), V::mul(V::set1(4725.0f), z2)), V::mul(V::set1(210.0f), z4)),
                       z6);
  const f inside = V::lt(a, V::set1(CLIP));
  return V::div(V::select(inside, num, V::set1(1.0f)), V::select(inside, den, a));
}

template <class V, int R>
inline typename V::f respond_v(typename V::f u, typename V::f y1, typename V::f y2, typename V::f y3,
                               typename V::f y4) noexcept {
  if constexpr (R == LP2) return y2;
  if constexpr (R == LP4) return y4;
  if constexpr (R == HP2) return V::add(V::sub(u, V::mul(V::set1(2.0f), y1)), y2);
  if constexpr (R == HP4) {
    return V::add(V::sub(V::add(V::sub(u, V::mul(V::set1(4.0f), y1)), V::mul(V::set1(6.0f), y2)),
                         V::mul(V::set1(4.0f), y3)),
                  y4);
  }
  if constexpr (R == BP2) return V::sub(V::mul(V::set1(2.0f), y1), V::mul(V::set1(2.0f), y2));
  if constexpr (R == BP4) {
    return V::add(V::sub(V::mul(V::set1(4.0f), y2), V::mul(V::set1(8.0f), y3)), V::mul(V::set1(4.0f), y4));
  }
  if constexpr (R == NOTCH) return V::add(V::sub(u, V::mul(V::set1(2.0f), y1)), V::mul(V::set1(2.0f), y2));
  return V::zero();
}

// Each chunk's slots summed in slot order, the chunks added in turn, as if each
// chunk had been filtered on its own.
inline void add_to_mix(LadderJob& job, std::size_t i, const float* out) noexcept {
  for (std::size_t c = 0; c < job.chunks; ++c) {
    const float* o = out + c * LANES;
    float sl = 0.0f, sr = 0.0f;
    for (std::size_t l = 0; l < job.used[c]; l += 2) {
      sl += o[l];
      sr += o[l + 1];
    }
    job.mix_l[i] += sl;
    job.mix_r[i] += sr;
  }
}

// One group of V::N lanes, one sample. `LAST` lands the gain ramp exactly on its target.
template <class V, int R, bool LAST>
inline void step_group(OtaLadderLanes& L, std::size_t off, const float* in, float* gain, const float* gain_inc,
                       const float* gain_target, const uint32_t* mask, float* out) noexcept {
  using f = typename V::f;
  const f gl = LAST ? V::load(gain_target) : V::add(V::load(gain), V::load(gain_inc));
  V::store(gain, gl);
  const f x = V::div(V::band(V::loadu(in), V::loadmask(mask)), V::max(gl, V::set1(0.001f)));
  const f G = V::load(L.g.data() + off);
  const f c = V::sub(V::set1(1.0f), G);
  const f s1 = V::load(L.s1.data() + off), s2 = V::load(L.s2.data() + off);
  const f s3 = V::load(L.s3.data() + off), s4 = V::load(L.s4.data() + off);
  const f a1 = V::mul(G, V::load(L.t1.data() + off)), a2 = V::mul(G, V::load(L.t2.data() + off));
  const f a3 = V::mul(G, V::load(L.t3.data() + off)), a4 = V::mul(G, V::load(L.t4.data() + off));
  const f P = V::mul(V::mul(V::mul(a1, a2), a3), a4);
  const f S = V::add(
      V::mul(V::add(V::mul(V::add(V::mul(V::mul(a2, c), s1), V::mul(c, s2)), a3), V::mul(c, s3)), a4),
      V::mul(c, s4));
  const f k = V::load(L.k.data() + off);
  const f d = V::load(L.d.data() + off);
  const f u = V::div(V::sub(x, V::mul(k, S)), V::add(V::set1(1.0f), V::mul(k, P)));

  const f t1 = tanh_ratio_v<V>(V::mul(d, u));
  const f y1 = V::add(V::mul(V::mul(G, t1), u), V::mul(c, s1));
  const f t2 = tanh_ratio_v<V>(V::mul(d, y1));
  const f y2 = V::add(V::mul(V::mul(G, t2), y1), V::mul(c, s2));
  const f t3 = tanh_ratio_v<V>(V::mul(d, y2));
  const f y3 = V::add(V::mul(V::mul(G, t3), y2), V::mul(c, s3));
  const f t4 = tanh_ratio_v<V>(V::mul(d, y3));
  const f y4 = V::add(V::mul(V::mul(G, t4), y3), V::mul(c, s4));
  const f two = V::set1(2.0f);
  V::store(L.s1.data() + off, V::sub(V::mul(two, y1), s1));
  V::store(L.s2.data() + off, V::sub(V::mul(two, y2), s2));
  V::store(L.s3.data() + off, V::sub(V::mul(two, y3), s3));
  V::store(L.s4.data() + off, V::sub(V::mul(two, y4), s4));
  V::store(L.t1.data() + off, t1);
  V::store(L.t2.data() + off, t2);
  V::store(L.t3.data() + off, t3);
  V::store(L.t4.data() + off, t4);
  V::store(out, V::mul(gl, respond_v<V, R>(u, y1, y2, y3, y4)));
}

struct GroupRef {
  OtaLadderLanes* lanes;
  std::size_t off;    // first lane within its chunk
  std::size_t at;     // first lane within the job's arrays
  const float* in;    // the chunk's lane buffer
};

// Per-sample values of every group, handed from one stage to the next.
struct StageVals {
  alignas(64) std::array<float, CHUNKS * LANES> gain, u, y1, y2, y3, y4;
};

// One stage of every group: t = T(d y_in), y = G t y_in + c s, s = 2 y - s.
template <class V>
inline void stage_all(const GroupRef* groups, std::size_t count, std::array<float, LANES> OtaLadderLanes::*s_field,
                      std::array<float, LANES> OtaLadderLanes::*t_field, const float* y_in, float* y_out) noexcept {
  using f = typename V::f;
  for (std::size_t g = 0; g < count; ++g) {
    const GroupRef& r = groups[g];
    OtaLadderLanes& L = *r.lanes;
    float* sp = (L.*s_field).data() + r.off;
    const f G = V::load(L.g.data() + r.off);
    const f c = V::sub(V::set1(1.0f), G);
    const f d = V::load(L.d.data() + r.off);
    const f x = V::load(y_in + r.at);
    const f s = V::load(sp);
    const f t = tanh_ratio_v<V>(V::mul(d, x));
    const f y = V::add(V::mul(V::mul(G, t), x), V::mul(c, s));
    V::store(sp, V::sub(V::mul(V::set1(2.0f), y), s));
    V::store((L.*t_field).data() + r.off, t);
    V::store(y_out + r.at, y);
  }
}

// One sample of every group, stage by stage across the groups: the independent
// groups sit next to each other in the instruction stream, so the processor works
// on all of them while each waits on its own divisions. A lone group is faster
// kept in registers (step_group).
template <class V, int R, bool LAST>
inline void step_all(LadderJob& job, const GroupRef* groups, std::size_t count, std::size_t i, StageVals& sv,
                     float* out) noexcept {
  using f = typename V::f;
  for (std::size_t g = 0; g < count; ++g) {
    const GroupRef& r = groups[g];
    OtaLadderLanes& L = *r.lanes;
    const std::size_t off = r.off;
    const f gl = LAST ? V::load(job.gain_target.data() + r.at)
                      : V::add(V::load(job.gain.data() + r.at), V::load(job.gain_inc.data() + r.at));
    V::store(job.gain.data() + r.at, gl);
    const f x = V::div(V::band(V::loadu(r.in + i * LANES + off), V::loadmask(job.in_mask.data() + r.at)),
                       V::max(gl, V::set1(0.001f)));
    const f G = V::load(L.g.data() + off);
    const f c = V::sub(V::set1(1.0f), G);
    const f s1 = V::load(L.s1.data() + off), s2 = V::load(L.s2.data() + off);
    const f s3 = V::load(L.s3.data() + off), s4 = V::load(L.s4.data() + off);
    const f a1 = V::mul(G, V::load(L.t1.data() + off)), a2 = V::mul(G, V::load(L.t2.data() + off));
    const f a3 = V::mul(G, V::load(L.t3.data() + off)), a4 = V::mul(G, V::load(L.t4.data() + off));
    const f P = V::mul(V::mul(V::mul(a1, a2), a3), a4);
    const f S = V::add(
        V::mul(V::add(V::mul(V::add(V::mul(V::mul(a2, c), s1), V::mul(c, s2)), a3), V::mul(c, s3)), a4),
        V::mul(c, s4));
    const f k = V::load(L.k.data() + off);
    V::store(sv.u.data() + r.at, V::div(V::sub(x, V::mul(k, S)), V::add(V::set1(1.0f), V::mul(k, P))));
  }
  stage_all<V>(groups, count, &OtaLadderLanes::s1, &OtaLadderLanes::t1, sv.u.data(), sv.y1.data());
  stage_all<V>(groups, count, &OtaLadderLanes::s2, &OtaLadderLanes::t2, sv.y1.data(), sv.y2.data());
  stage_all<V>(groups, count, &OtaLadderLanes::s3, &OtaLadderLanes::t3, sv.y2.data(), sv.y3.data());
  stage_all<V>(groups, count, &OtaLadderLanes::s4, &OtaLadderLanes::t4, sv.y3.data(), sv.y4.data());
  for (std::size_t g = 0; g < count; ++g) {
    const std::size_t at = groups[g].at;
    V::store(out + at, V::mul(V::load(job.gain.data() + at),
                              respond_v<V, R>(V::load(sv.u.data() + at), V::load(sv.y1.data() + at),
                                              V::load(sv.y2.data() + at), V::load(sv.y3.data() + at),
                                              V::load(sv.y4.data() + at))));
  }
  add_to_mix(job, i, out);
}

template <class V, int R>
void run_job(LadderJob& job) noexcept {
  constexpr std::size_t N = V::N;
  std::array<GroupRef, CHUNKS * LANES / N> groups{};
  std::size_t count = 0;
  for (std::size_t c = 0; c < job.chunks; ++c) {
    // Only the groups holding a used lane are computed.
    for (std::size_t off = 0; off < job.used[c]; off += N) {
      groups[count++] = GroupRef{job.lanes[c], off, c * LANES + off, job.in[c]};
    }
  }
  const std::size_t len = job.len;
  if (len == 0 || count == 0) return;
  alignas(64) std::array<float, CHUNKS * LANES> out{};
  if (count == 1) {
    const GroupRef& r = groups[0];
    auto one = [&](auto last, std::size_t i) noexcept {
      step_group<V, R, decltype(last)::value>(*r.lanes, r.off, r.in + i * LANES + r.off, job.gain.data() + r.at,
                                              job.gain_inc.data() + r.at, job.gain_target.data() + r.at,
                                              job.in_mask.data() + r.at, out.data() + r.at);
      add_to_mix(job, i, out.data());
    };
    for (std::size_t i = 0; i + 1 < len; ++i) one(std::false_type{}, i);
    one(std::true_type{}, len - 1);
    return;
  }
  StageVals sv;
  for (std::size_t i = 0; i + 1 < len; ++i) step_all<V, R, false>(job, groups.data(), count, i, sv, out.data());
  step_all<V, R, true>(job, groups.data(), count, len - 1, sv, out.data());
}

template <class V>
constexpr KernelTable kernel_table() noexcept {
  return KernelTable{&run_job<V, LP2>, &run_job<V, LP4>, &run_job<V, HP2>, &run_job<V, HP4>,
                     &run_job<V, BP2>, &run_job<V, BP4>, &run_job<V, NOTCH>};
}
