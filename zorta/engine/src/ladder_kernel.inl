// The ladder kernel over a vector type V (included inside an anonymous namespace
// by each instruction set's file). Every lane does exactly the operations of the
// scalar form in the same order, so every instruction set gives the same bits.
//
// All the chunks of a run go through one sample loop: the recursion of a lane is a
// long chain of dependent divisions, and the independent lane groups of the other
// chunks are what keeps the processor busy meanwhile.

// yes where the comparison mask is set, no where it is clear. The compiler derives a
// blend's sign bits again from any mask it cannot see the origin of, with an integer
// compare that would sit on the recursion's critical path in every stage; the blend
// written out takes the comparison's mask as it is.
template <class V>
inline typename V::f blend(typename V::f mask, typename V::f yes, typename V::f no) noexcept {
#if defined(__AVX2__)
    if constexpr (V::N == 8) {
        typename V::f r;
        asm("vblendvps %3, %2, %1, %0" : "=x"(r) : "x"(no), "xm"(yes), "x"(mask));
        return r;
    }
#endif
    return V::select(mask, yes, no);
}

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
    const f den = V::add(
        V::add(V::add(V::set1(10395.0f), V::mul(V::set1(4725.0f), z2)), V::mul(V::set1(210.0f), z4)), z6);
    const f inside = V::lt(a, V::set1(CLIP));
    return V::div(blend<V>(inside, num, V::set1(1.0f)), blend<V>(inside, den, a));
}

template <class V, int R>
inline typename V::f respond_v(typename V::f u, typename V::f y1, typename V::f y2, typename V::f y3,
                               typename V::f y4) noexcept {
    if constexpr (R == LP2)
        return y2;
    if constexpr (R == LP4)
        return y4;
    if constexpr (R == HP2)
        return V::add(V::sub(u, V::mul(V::set1(2.0f), y1)), y2);
    if constexpr (R == HP4) {
        return V::add(V::sub(V::add(V::sub(u, V::mul(V::set1(4.0f), y1)), V::mul(V::set1(6.0f), y2)),
                             V::mul(V::set1(4.0f), y3)),
                      y4);
    }
    if constexpr (R == BP2)
        return V::sub(V::mul(V::set1(2.0f), y1), V::mul(V::set1(2.0f), y2));
    if constexpr (R == BP4) {
        return V::add(V::sub(V::mul(V::set1(4.0f), y2), V::mul(V::set1(8.0f), y3)),
                      V::mul(V::set1(4.0f), y4));
    }
    if constexpr (R == NOTCH)
        return V::add(V::sub(u, V::mul(V::set1(2.0f), y1)), V::mul(V::set1(2.0f), y2));
    return V::zero();
}

struct GroupRef {
    OtaLadderLanes* lanes;
    std::size_t off;  // first lane within its chunk
    std::size_t at;   // first lane within the job's arrays
    const float* in;  // the chunk's lane buffer
};

// Samples per pass: the recursion of a pass, then the sums of its outputs into the mix.
inline constexpr std::size_t PASS = 32;

// NG groups, their whole state held in locals (registers, or fixed stack slots the
// compiler picks) across every sample of the run instead of going back through the
// working sets each sample.
//
// The run takes as long as one lane's chain of dependent divisions, sample after
// sample; everything else fits in the time that chain leaves the processor idle. The
// stages of one sample run across all groups in turn: the independent groups sit next
// to each other in the instruction stream, so the processor works on all of them while
// each waits on its own divisions. The input's division by the gain and the product
// with it hang off no chain and are done in place. A group whose gain holds at exactly
// 1 skips both (x / 1 and 1 x are x), and reads its input as it is.
//
// The recursion carries a = G t rather than t: the stage forms G t for its own output
// and the next sample's feedback solve needs the same product. t itself is kept only
// at the last sample, for the state written back.
template <class V, int R, std::size_t NG>
void run_groups(LadderJob& job, const GroupRef* groups, const std::size_t* first_group) noexcept {
    using f = typename V::f;
    constexpr std::size_t N = V::N;
    constexpr std::size_t W = NG * N;
    f G[NG], c[NG], k[NG], d[NG], gl[NG], inc[NG];
    f s1[NG], s2[NG], s3[NG], s4[NG], a1[NG], a2[NG], a3[NG], a4[NG], t1[NG], t2[NG], t3[NG], t4[NG];
    bool unity[NG];
    const float* in[NG];
    const f one = V::set1(1.0f);
#pragma GCC unroll 16
    for (std::size_t g = 0; g < NG; ++g) {
        const GroupRef& r = groups[g];
        const OtaLadderLanes& L = *r.lanes;
        G[g] = V::load(L.g.data() + r.off);
        c[g] = V::sub(one, G[g]);
        k[g] = V::load(L.k.data() + r.off);
        d[g] = V::load(L.d.data() + r.off);
        s1[g] = V::load(L.s1.data() + r.off), s2[g] = V::load(L.s2.data() + r.off);
        s3[g] = V::load(L.s3.data() + r.off), s4[g] = V::load(L.s4.data() + r.off);
        t1[g] = V::load(L.t1.data() + r.off), t2[g] = V::load(L.t2.data() + r.off);
        t3[g] = V::load(L.t3.data() + r.off), t4[g] = V::load(L.t4.data() + r.off);
        a1[g] = V::mul(G[g], t1[g]), a2[g] = V::mul(G[g], t2[g]);
        a3[g] = V::mul(G[g], t3[g]), a4[g] = V::mul(G[g], t4[g]);
        gl[g] = V::load(job.gain.data() + r.at);
        inc[g] = V::load(job.gain_inc.data() + r.at);
        unity[g] = V::all(V::eq(gl[g], one)) && V::all(V::eq(inc[g], V::zero())) &&
                   V::all(V::eq(V::load(job.gain_target.data() + r.at), one));
        in[g] = r.in + r.off;
    }
    alignas(64) float os[PASS][W];
    const std::size_t len = job.len;
    for (std::size_t base = 0; base < len; base += PASS) {
        const std::size_t n = len - base < PASS ? len - base : PASS;
        // One sample of every group; `last` keeps the saturation ratios for the write-back.
        auto sample = [&](std::size_t j, auto last) noexcept {
            f u[NG], y1[NG], y2[NG], y3[NG], y4[NG], cs1[NG], cs2[NG], cs3[NG], cs4[NG];
#pragma GCC unroll 16
            for (std::size_t g = 0; g < NG; ++g) {
                const std::size_t at = groups[g].at;
                const std::size_t i = base + j;
                f x = V::band(V::loadu(in[g] + i * LANES), V::loadmask(job.in_mask.data() + at));
                if (!unity[g]) {
                    gl[g] = i + 1 == len ? V::load(job.gain_target.data() + at) : V::add(gl[g], inc[g]);
                    x = V::div(x, V::max(gl[g], V::set1(0.001f)));
                }
                cs1[g] = V::mul(c[g], s1[g]), cs2[g] = V::mul(c[g], s2[g]);
                cs3[g] = V::mul(c[g], s3[g]), cs4[g] = V::mul(c[g], s4[g]);
                const f P = V::mul(V::mul(V::mul(a1[g], a2[g]), a3[g]), a4[g]);
                const f S = V::add(
                    V::mul(V::add(V::mul(V::add(V::mul(V::mul(a2[g], c[g]), s1[g]), cs2[g]), a3[g]), cs3[g]),
                           a4[g]),
                    cs4[g]);
                u[g] = V::div(V::sub(x, V::mul(k[g], S)), V::add(one, V::mul(k[g], P)));
            }
            // One stage of every group: t = T(d y_in), y = G t y_in + c s, s = 2 y - s.
            auto stage = [&](f* s, f* a, f* t, const f* cs, const f* y_in, f* y_out) noexcept {
#pragma GCC unroll 16
                for (std::size_t g = 0; g < NG; ++g) {
                    const f tg = tanh_ratio_v<V>(V::mul(d[g], y_in[g]));
                    a[g] = V::mul(G[g], tg);
                    y_out[g] = V::add(V::mul(a[g], y_in[g]), cs[g]);
                    s[g] = V::sub(V::add(y_out[g], y_out[g]), s[g]);  // y + y is 2 y to the bit
                    if constexpr (decltype(last)::value)
                        t[g] = tg;
                }
            };
            stage(s1, a1, t1, cs1, u, y1);
            stage(s2, a2, t2, cs2, y1, y2);
            stage(s3, a3, t3, cs3, y2, y3);
            stage(s4, a4, t4, cs4, y3, y4);
#pragma GCC unroll 16
            for (std::size_t g = 0; g < NG; ++g) {
                const f y = respond_v<V, R>(u[g], y1[g], y2[g], y3[g], y4[g]);
                V::store(os[j] + g * N, unity[g] ? y : V::mul(gl[g], y));
            }
        };
        for (std::size_t j = 0; j < n; ++j) {
            if (base + j + 1 == len)
                sample(j, std::true_type{});
            else
                sample(j, std::false_type{});
        }
        // Each chunk's slots summed in slot order from 0, the chunks added in turn, as
        // if each chunk had been filtered on its own. N samples at a time the outputs are
        // turned lane-major, so the sums of N samples run side by side, each in its own
        // slot order.
        std::size_t done = 0;
        for (; done + N <= n; done += N) {
            alignas(64) float lanes_of[W][N];  // lanes_of[lane]: the lane over N samples
#pragma GCC unroll 16
            for (std::size_t g = 0; g < NG; ++g) {
                f t[N];
                for (std::size_t q = 0; q < N; ++q)
                    t[q] = V::load(os[done + q] + g * N);
                V::transpose(t);
                for (std::size_t q = 0; q < N; ++q)
                    V::store(lanes_of[g * N + q], t[q]);
            }
            for (std::size_t ch = 0; ch < job.chunks; ++ch) {
                const std::size_t col = first_group[ch] * N;
                const std::size_t used = job.used[ch];
                f sl = V::zero(), sr = V::zero();
                for (std::size_t l = 0; l < used; l += 2) {
                    sl = V::add(sl, V::load(lanes_of[col + l]));
                    sr = V::add(sr, V::load(lanes_of[col + l + 1]));
                }
                float* ml = job.mix_l + base + done;
                float* mr = job.mix_r + base + done;
                V::storeu(ml, V::add(V::loadu(ml), sl));
                V::storeu(mr, V::add(V::loadu(mr), sr));
            }
        }
        for (std::size_t ch = 0; ch < job.chunks; ++ch) {
            const std::size_t col = first_group[ch] * N;
            const std::size_t used = job.used[ch];
            for (std::size_t j = done; j < n; ++j) {
                const float* o = os[j] + col;
                float sl = 0.0f, sr = 0.0f;
                for (std::size_t l = 0; l < used; l += 2) {
                    sl += o[l];
                    sr += o[l + 1];
                }
                job.mix_l[base + j] += sl;
                job.mix_r[base + j] += sr;
            }
        }
    }
#pragma GCC unroll 16
    for (std::size_t g = 0; g < NG; ++g) {
        const GroupRef& r = groups[g];
        OtaLadderLanes& L = *r.lanes;
        V::store(L.s1.data() + r.off, s1[g]), V::store(L.s2.data() + r.off, s2[g]);
        V::store(L.s3.data() + r.off, s3[g]), V::store(L.s4.data() + r.off, s4[g]);
        V::store(L.t1.data() + r.off, t1[g]), V::store(L.t2.data() + r.off, t2[g]);
        V::store(L.t3.data() + r.off, t3[g]), V::store(L.t4.data() + r.off, t4[g]);
        V::store(job.gain.data() + r.at, gl[g]);
    }
}

inline constexpr std::size_t MAX_GROUPS = CHUNKS * LANES;  // divided by V::N below

template <class V, int R, std::size_t... NG>
void run_counted(LadderJob& job, const GroupRef* groups, const std::size_t* first_group, std::size_t count,
                 std::index_sequence<NG...>) noexcept {
    // NG + 1 groups for each index NG.
    (void)((count == NG + 1 ? (run_groups<V, R, NG + 1>(job, groups, first_group), true) : false) || ...);
}

template <class V, int R>
void run_job(LadderJob& job) noexcept {
    constexpr std::size_t N = V::N;
    std::array<GroupRef, MAX_GROUPS / N> groups{};
    std::array<std::size_t, CHUNKS> first_group{};
    std::size_t count = 0;
    for (std::size_t c = 0; c < job.chunks; ++c) {
        first_group[c] = count;
        // Only the groups holding a used lane are computed.
        for (std::size_t off = 0; off < job.used[c]; off += N) {
            groups[count++] = GroupRef{job.lanes[c], off, c * LANES + off, job.in[c]};
        }
    }
    if (job.len == 0 || count == 0)
        return;
    run_counted<V, R>(job, groups.data(), first_group.data(), count,
                      std::make_index_sequence<MAX_GROUPS / N>{});
}
