// The vector stack tick, written once over a lane-vector type and included into
// each instruction-set translation unit inside an anonymous namespace (so the SSE2
// and AVX2 instances never merge at link time). It computes what
// Stack::tick_stereo_ref computes, in the same float operations, except that the
// stereo sum adds lane-wise first and across lanes last.
//
// Instantiated over the lane vectors of orvane-dsp/simd.hpp; requires the Stack
// header before inclusion.

// Does operator I (0-based) of algorithm A take any modulation input?
template <std::size_t A, std::size_t I>
constexpr bool has_mod_input() noexcept {
    constexpr AlgoShape sh = ALGORITHMS[A];
    if (sh.feedback_target - 1u == I)
        return true;
    for (std::size_t e = 0; e < sh.edge_count; ++e) {
        if (sh.edges[e][1] - 1u == I)
            return true;
    }
    return false;
}

// The operators routed into operator I's input, in edge order.
struct RoutedFrom {
    std::size_t src[MAX_EDGES];
    std::size_t count;
};
template <std::size_t A, std::size_t I>
inline constexpr RoutedFrom ROUTED_FROM = [] {
    constexpr AlgoShape sh = ALGORITHMS[A];
    RoutedFrom r{};
    for (std::size_t e = 0; e < sh.edge_count; ++e) {
        if (sh.edges[e][1] - 1u == I)
            r.src[r.count++] = sh.edges[e][0] - 1u;
    }
    return r;
}();

// Does operator i (0-based) feed a modulation input, through an edge or the feedback?
constexpr bool feeds_input(const AlgoShape& sh, std::size_t i) noexcept {
    if (sh.feedback_source - 1u == i)
        return true;
    for (std::size_t e = 0; e < sh.edge_count; ++e) {
        if (sh.edges[e][0] - 1u == i)
            return true;
    }
    return false;
}
template <std::size_t A, std::size_t I>
constexpr bool feeds_input() noexcept {
    return feeds_input(ALGORITHMS[A], I);
}

// Sum of the outputs routed into operator I, vector v, from the ring slot h (when
// it has any). It starts from the first term rather than from +0: the sum's one
// reader, the modulation offset, gives -0 the offset of +0, and adding +0 to
// anything else changes nothing.
template <class VT, std::size_t A, std::size_t I, std::size_t... E>
[[gnu::always_inline]] inline typename VT::f routed_at(const OpLanes& h, std::size_t v,
                                                       std::index_sequence<E...>) noexcept {
    constexpr RoutedFrom from = ROUTED_FROM<A, I>;
    typename VT::f m = VT::load(&h.op[from.src[0]][v * VT::N]);
    ((m = VT::add(m, VT::load(&h.op[from.src[E + 1]][v * VT::N]))), ...);
    return m;
}
template <class VT, std::size_t A, std::size_t I>
[[gnu::always_inline]] inline typename VT::f routed(const OpLanes& h, std::size_t v) noexcept {
    return routed_at<VT, A, I>(h, v, std::make_index_sequence<ROUTED_FROM<A, I>.count - 1>{});
}

// The same sum from the previous tick's outputs held in registers (prev[op][v]),
// added in the same order.
template <class VT, std::size_t A, std::size_t I, std::size_t NV, std::size_t... E>
[[gnu::always_inline]] inline typename VT::f
routed_regs_at(const typename VT::f (&prev)[OPS][NV], std::size_t v, std::index_sequence<E...>) noexcept {
    constexpr RoutedFrom from = ROUTED_FROM<A, I>;
    typename VT::f m = prev[from.src[0]][v];
    ((m = VT::add(m, prev[from.src[E + 1]][v])), ...);
    return m;
}
template <class VT, std::size_t A, std::size_t I, std::size_t NV>
[[gnu::always_inline]] inline typename VT::f routed_regs(const typename VT::f (&prev)[OPS][NV],
                                                         std::size_t v) noexcept {
    return routed_regs_at<VT, A, I>(prev, v, std::make_index_sequence<ROUTED_FROM<A, I>.count - 1>{});
}

// How many operators of algorithm A take a modulation input, and where operator I
// sits among them.
template <std::size_t A>
inline constexpr std::size_t MOD_COUNT = [] {
    std::size_t c = 0;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((c += has_mod_input<A, I>() ? 1 : 0), ...);
    }
    (std::make_index_sequence<OPS>{});
    return c;
}();

template <std::size_t A, std::size_t I>
constexpr std::size_t mod_slot() noexcept {
    std::size_t c = 0;
    [&]<std::size_t... J>(std::index_sequence<J...>) {
        ((c += (J < I && has_mod_input<A, J>()) ? 1 : 0), ...);
    }
    (std::make_index_sequence<OPS>{});
    return c;
}

// A constant shared by the K vectors of one step, held in a register for that step:
// otherwise each of the K operations reads it from memory again, and the loads, not
// the arithmetic, set the pace. The value is unchanged.
template <class VT>
inline typename VT::f held(typename VT::f c) noexcept {
    asm volatile("" : "+x"(c));
    return c;
}
template <class VT>
inline typename VT::i heldi(typename VT::i c) noexcept {
    asm volatile("" : "+x"(c));
    return c;
}

// An empty asm per vector, in order: the compiler cannot fold the K chains back
// into one after another (which would leave the processor waiting on each in turn).
// It emits no instruction and changes no value.
template <class VT, std::size_t K>
inline void keep_apart(typename VT::f (&p)[K]) noexcept {
#pragma GCC unroll 16
    for (std::size_t k = 0; k < K; ++k)
        asm volatile("" : "+x"(p[k]));
}

// One Horner step p = p * x2 + coeff over K vectors, the chains kept apart after it.
template <class VT, std::size_t K>
[[gnu::always_inline]] inline void horner_step(typename VT::f (&p)[K], const typename VT::f (&x2)[K],
                                               float coeff) noexcept {
    const typename VT::f c = held<VT>(VT::set1(coeff));
#pragma GCC unroll 16
    for (std::size_t k = 0; k < K; ++k)
        p[k] = VT::add(VT::mul(p[k], x2[k]), c);
    keep_apart<VT, K>(p);
}

// The phase sine over K vectors, each step taken for all of them before the next,
// so the K dependency chains run side by side. Each vector sees the same operations
// as the scalar phase_sine.
//
// s holds each phase word less a quarter cycle (q - 2^30, wrapping), the value the
// fold starts from: the callers carry their words shifted so.
template <class VT, std::size_t K>
[[gnu::always_inline]] inline void vsine_n(const typename VT::i (&s)[K], typename VT::f (&out)[K]) noexcept {
    using f = typename VT::f;
    f x[K];
    f x2[K];
    f p[K];
    {
        const f abs_mask = held<VT>(VT::asf(VT::set1i(0x7FFFFFFF)));
        const f scale = held<VT>(VT::set1(9.313225746154785e-10f));
        const f one = held<VT>(VT::set1(1.0f));
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k) {
            const f a = VT::band(VT::cvt(s[k]), abs_mask);
            x[k] = VT::sub(one, VT::mul(a, scale));
        }
    }
#pragma GCC unroll 16
    for (std::size_t k = 0; k < K; ++k)
        x2[k] = VT::mul(x[k], x[k]);
    {
        const f c9 = held<VT>(VT::set1(SINE_C9));
        const f c11 = held<VT>(VT::set1(SINE_C11));
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k)
            p[k] = VT::sub(c9, VT::mul(c11, x2[k]));
    }
    keep_apart<VT, K>(p);
    horner_step<VT, K>(p, x2, SINE_C7);
    horner_step<VT, K>(p, x2, SINE_C5);
    horner_step<VT, K>(p, x2, SINE_C3);
    horner_step<VT, K>(p, x2, SINE_C1);
#pragma GCC unroll 16
    for (std::size_t k = 0; k < K; ++k)
        out[k] = VT::mul(x[k], p[k]);
}

// mod_to_offset over K vectors, side by side in the same way. Rounding to the
// nearest whole number (ties to even) uses the 2^23 trick, exact for |m| < 2^23;
// larger magnitudes are already whole (offset 0), and NaN fails the comparison, so
// it too gives 0. FINITE: the caller knows every m is finite.
//
// The offset comes in two parts whose sum (wrapping) it is: the truncation, and -1
// where the difference reaches 2^31 (there the truncation gives 0x80000000 and the
// offset is 0x7FFFFFFF). The caller adds the correction to the phase word first: it
// is known a conversion sooner, and the truncation then ends the path with one add.
template <class VT, std::size_t K, bool FINITE>
[[gnu::always_inline]] inline void vmod_offset_n(const typename VT::f (&m)[K + 1],
                                                 typename VT::i (&out)[K + 1],
                                                 typename VT::i (&fix)[K + 1]) noexcept {
    using f = typename VT::f;
    if constexpr (requires(f x) { VT::round_even(x); }) {
        // With a rounding instruction: it gives the same whole number as the 2^23 trick
        // below where that is exact, and m itself where |m| >= 2^23 (difference +0, as
        // the trick's mask gives). Non-finite m leaves a NaN difference, masked to +0;
        // finite m never does, and the mask is left out.
        f d[K];
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k)
            d[k] = VT::sub(m[k], VT::round_even(m[k]));
        {
            const f two32 = held<VT>(VT::set1(4294967296.0f));
#pragma GCC unroll 16
            for (std::size_t k = 0; k < K; ++k)
                d[k] = VT::mul(FINITE ? d[k] : VT::band(d[k], VT::eq(d[k], d[k])), two32);
        }
        const f two31 = held<VT>(VT::set1(2147483648.0f));
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k) {
            fix[k] = VT::asi(VT::ge(d[k], two31));
            out[k] = VT::cvtt(d[k]);
        }
        return;
    }
    const f sign = held<VT>(VT::asf(VT::set1i(static_cast<int32_t>(0x80000000u))));
    const f big = held<VT>(VT::set1(8388608.0f));
    f a[K];
    f r[K];
    {
        const f abs_mask = held<VT>(VT::asf(VT::set1i(0x7FFFFFFF)));
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k)
            a[k] = VT::band(m[k], abs_mask);
    }
#pragma GCC unroll 16
    for (std::size_t k = 0; k < K; ++k)
        r[k] = VT::add(a[k], big);
#pragma GCC unroll 16
    for (std::size_t k = 0; k < K; ++k)
        r[k] = VT::bor(VT::sub(r[k], big), VT::band(m[k], sign));
    {
        const f two32 = held<VT>(VT::set1(4294967296.0f));
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k)
            r[k] = VT::mul(VT::band(VT::sub(m[k], r[k]), VT::lt(a[k], big)), two32);
    }
    {
        const f two31 = held<VT>(VT::set1(2147483648.0f));
#pragma GCC unroll 16
        for (std::size_t k = 0; k < K; ++k) {
            fix[k] = VT::asi(VT::ge(r[k], two31));
            out[k] = VT::cvtt(r[k]);
        }
    }
}

// Level increments of -0: adding one leaves every value as it is.
struct NoSteps {
    alignas(32) float op[OPS][LANES];
};
inline constexpr NoSteps NO_STEPS = [] {
    NoSteps z{};
    for (auto& row : z.op) {
        for (float& x : row)
            x = -0.0f;
    }
    return z;
}();

// Which operators' level and pan ramps move through a call. A ramp whose value,
// once its increment is added, no longer changes under the next add (increments of
// zero, or too small to move the value) has settled: that one add is made before
// the first tick and the ticks leave it alone. A level counts as settled only when
// its sum with the envelope gain is the same before and after the add (an offset
// at -0 taken to +0 changes the sum only where the gain is -0 too).
struct RampPlan {
    bool level_moves[OPS] = {};
    bool pan_moves[OPS] = {};
    bool level_once[OPS] = {};  // settled, after the one add
    bool pan_once[OPS] = {};
    bool moving = false;       // some operator's level or pan moves
    bool pans_moving = false;  // some operator's pan moves
};

template <class VT, std::size_t W>
RampPlan plan_ramps(const Stack& st, const StackRamps* ramps) noexcept {
    using f = typename VT::f;
    RampPlan plan;
    if (ramps == nullptr)
        return plan;
    auto same = [](f a, f b) { return VT::all_set(VT::eqi(VT::asi(a), VT::asi(b))); };
    // 0: settled as it is; 1: settled after one add; 2: moving.
    auto classify = [&](const float* x, const float* inc) {
        int c = 0;
        for (std::size_t o = 0; o < W; o += VT::N) {
            const f a = VT::load(x + o);
            const f d = VT::loadu(inc + o);
            const f a1 = VT::add(a, d);
            if (!same(VT::add(a1, d), a1))
                return 2;
            if (!same(a1, a))
                c = 1;
        }
        return c;
    };
    for (std::size_t i = 0; i < OPS; ++i) {
        if (ramps->levels) {
            int c = classify(st.amp_offset.op[i], ramps->amp[i]);
            for (std::size_t o = 0; c == 1 && o < W; o += VT::N) {
                const f a = VT::load(&st.amp_offset.op[i][o]);
                const f e = VT::load(&st.env_gain.op[i][o]);
                if (!same(VT::add(a, e), VT::add(VT::add(a, VT::loadu(&ramps->amp[i][o])), e)))
                    c = 2;
            }
            plan.level_moves[i] = c == 2;
            plan.level_once[i] = c == 1;
        }
        if (ramps->pans) {
            const int c = std::max(classify(st.pan_left.op[i], ramps->pan_left[i]),
                                   classify(st.pan_right.op[i], ramps->pan_right[i]));
            plan.pan_moves[i] = c == 2;
            plan.pan_once[i] = c == 1;
        }
        plan.moving = plan.moving || plan.level_moves[i] || plan.pan_moves[i];
        plan.pans_moving = plan.pans_moving || plan.pan_moves[i];
    }
    return plan;
}

// One call of the kernel over a stack: what its ticks read unchanged, and the steps
// of a tick. Every step is forced inline, so the call compiles to one loop as if
// written out in place. What the ticks carry from one to the next lives in a
// Carry of the caller's, indexed only by constants, so it can stay in registers.
//
// ONE_X: a stack at 1x, whose ticks read the outputs of the tick just before; after
// the call's first tick those are still in registers (prev), so the next tick reads
// them there instead of waiting on the ring store it just made.
//
// PLAIN: every operator has alias gain 1 on every lane (the cooking leaves it so on
// modulators, and on carriers below the fade), so the alias products change nothing
// (x * 1 is x). Every operator that is not a carrier of the algorithm has pan 0 on
// every lane, its pans do not move, and its outputs stay bounded through the call:
// its stereo products are zeros, and leaving them out changes a sum at most from +0
// to -0, where every other product is -0 too (see weighed). The outputs of every
// operator that feeds an input, in the ring and through the call, are bounded too,
// so the modulation inputs are finite (see vmod_offset_n).
//
// MOVING: some operator's level or pan ramp moves through the call (RampPlan); the
// ramps of the others are not run, and a settled level's sum with the envelope gain
// is formed once. Without it no tick looks at the ramps at all.
//
// LEVELS_RUN (with MOVING): every operator's level ramp is run, settled or not, in
// place of a test per operator and tick. A settled level is left as it is by each
// add (after its one add, see settle), and its sum with the envelope gain is the one
// formed once; levels without increments take -0 ones, which leave every value as it
// is.
//
// PANS_MOVE (with MOVING): some pan may move, and each tick asks of each operator
// whether its pans do. Without it no pan moves through the call.
template <class VT, std::size_t A, std::size_t W, bool ONE_X, bool PLAIN, bool MOVING, bool LEVELS_RUN,
          bool PANS_MOVE>
struct StackTicks {
    using f = typename VT::f;
    using vi = typename VT::i;
    static constexpr std::size_t NV = W / VT::N;
    static constexpr AlgoShape sh = ALGORITHMS[A];
    static constexpr std::size_t S = sh.feedback_source - 1u;
    static constexpr std::size_t T = sh.feedback_target - 1u;
    static constexpr std::size_t MASK = HISTORY_SLOTS - 1;
    static constexpr std::size_t MODS = MOD_COUNT<A> * NV;
    static constexpr auto OP_INDEXES = std::make_index_sequence<OPS>{};

    // Operator I reaches the stereo sums (see PLAIN).
    template <std::size_t I>
    static constexpr bool HEARD = !PLAIN || sh.is_carrier(I + 1);
    // At 1x, operator I's outputs are read again by the next tick's inputs.
    template <std::size_t I>
    static constexpr bool KEPT = feeds_input<A, I>() && ONE_X;

    // The state a tick hands to the next.
    struct Carry {
        // The previous tick's outputs of the operators that are KEPT.
        f prev[OPS][NV];
        // The sine reads phase + phase offset less a quarter cycle, and the words only
        // ever move by whole-word increments: their sum moves by the sum of the
        // increments (wrapping exactly as the words would), so one word a lane is
        // carried through the call and the words are brought up to date at its end.
        vi qs[OPS][NV];
        vi qinc[OPS][NV];
        // The next tick's stereo sums: each operator's output is weighed with the pans
        // the next tick reads as soon as it is known, in the same order and with the
        // same products as the next tick would form them.
        f acc_l[NV];
        f acc_r[NV];
        // The ring slot the next tick writes and the two it reads, a base sample and
        // two back, each moved on by one slot a tick.
        OpLanes* hw;
        const OpLanes* h1;
        const OpLanes* h2;
        uint64_t sub;  // the next tick within its base sample
        bool blend_on;
    };

    Stack& st;
    StackOp* const ops;
    const uint64_t os;  // the stack's factor; read through factor()
    const bool phases_move;
    const float (*const amp_inc)[LANES];
    const float (*const pan_l_inc)[LANES];
    const float (*const pan_r_inc)[LANES];
    const int32_t (*const phase_inc)[LANES];
    const RampPlan& plan;
    alignas(32) float amp_env[OPS][LANES];
    // The feedback blend of every base sample of the call, while the source's drive
    // holds through it (its level does not move). Cleared only because the compiler
    // cannot see that it is read only where it was formed.
    alignas(32) float blend_held[LANES] = {};
    bool blend_held_on = false;

    // Each tick's stereo vectors wait here until VT::N of them are summed across
    // their lanes at once.
    f sums[2][VT::N];  // left, right

    [[gnu::always_inline]] StackTicks(Stack& s, const StackRamps* ramps, const RampPlan& p) noexcept
        : st(s), ops(s.ops.data()), os(s.os_factor), phases_move(ramps != nullptr && ramps->phases),
          amp_inc(ramps != nullptr && ramps->levels ? ramps->amp : (LEVELS_RUN ? NO_STEPS.op : nullptr)),
          pan_l_inc(ramps != nullptr && ramps->pans ? ramps->pan_left : nullptr),
          pan_r_inc(ramps != nullptr && ramps->pans ? ramps->pan_right : nullptr),
          phase_inc(phases_move ? ramps->phase : nullptr), plan(p) {
        for (std::size_t i = 0; i < OPS && !LEVELS_RUN; ++i) {
            for (std::size_t v = 0; v < NV; ++v) {
                const std::size_t o = v * VT::N;
                VT::store(&amp_env[i][o],
                          VT::add(VT::load(&st.amp_offset.op[i][o]), VT::load(&st.env_gain.op[i][o])));
            }
        }
        // A settled level's sum with the envelope gain is the same before and after
        // its one add (RampPlan), so the blend can be formed before it.
        if (factor() >= 2 && !drive_moves())
            blend_held_on = feedback_blend(blend_held);
    }

    [[gnu::always_inline]] bool drive_moves() const noexcept { return MOVING && plan.level_moves[S]; }

    // The one add of the ramps that settle after it (RampPlan), made once the sums of
    // the call's first tick have read the pans it starts from.
    void settle() noexcept {
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t o = 0; o < W; o += VT::N) {
                if (plan.level_once[i]) {
                    VT::store(&st.amp_offset.op[i][o],
                              VT::add(VT::load(&st.amp_offset.op[i][o]), VT::loadu(&amp_inc[i][o])));
                }
                if (plan.pan_once[i]) {
                    VT::store(&st.pan_left.op[i][o],
                              VT::add(VT::load(&st.pan_left.op[i][o]), VT::loadu(&pan_l_inc[i][o])));
                    VT::store(&st.pan_right.op[i][o],
                              VT::add(VT::load(&st.pan_right.op[i][o]), VT::loadu(&pan_r_inc[i][o])));
                }
            }
        }
    }

    template <class P>
    [[gnu::always_inline]] P* next_slot(P* p) const noexcept {
        return p + 1 == st.history + HISTORY_SLOTS ? st.history : p + 1;
    }
    uint64_t slot_of(const OpLanes* p) const noexcept { return static_cast<uint64_t>(p - st.history); }

    // Oversampled ticks per base sample, a constant at 1x: each tick's ring reads
    // and feedback checks then fold away.
    [[gnu::always_inline]] uint64_t factor() const noexcept { return ONE_X ? 1 : os; }

    // The first operator that reaches the stereo sums.
    static constexpr std::size_t FIRST_HEARD = [] {
        std::size_t i = 0;
        while (i + 1 < OPS && !(!PLAIN || sh.is_carrier(static_cast<unsigned>(i + 1))))
            ++i;
        return i;
    }();

    // Operator I's product added into a stereo sum. The sums start from the first
    // heard operator's product rather than from +0: that differs only where every
    // product of a lane is -0, giving -0 for +0, and after the sum across lanes and
    // into the output (whose samples start at +0 and are only ever added to, so are
    // never -0) a -0 adds exactly as +0 does.
    template <std::size_t I>
    [[gnu::always_inline]] static f weighed(f acc, f x, f pan) noexcept {
        return I == FIRST_HEARD ? VT::mul(x, pan) : VT::add(acc, VT::mul(x, pan));
    }
    template <std::size_t I>
    [[gnu::always_inline]] static void weigh(const f (&out)[NV], const float (&pl)[LANES],
                                             const float (&pr)[LANES], Carry& c) noexcept {
        for (std::size_t v = 0; v < NV; ++v) {
            c.acc_l[v] = weighed<I>(c.acc_l[v], out[v], VT::load(&pl[v * VT::N]));
            c.acc_r[v] = weighed<I>(c.acc_r[v], out[v], VT::load(&pr[v * VT::N]));
        }
    }
    template <std::size_t I>
    [[gnu::always_inline]] void start_op(Carry& c) const noexcept {
        f last[NV];
        for (std::size_t v = 0; v < NV; ++v) {
            const std::size_t o = v * VT::N;
            last[v] = VT::load(&st.last_out.op[I][o]);
            if constexpr (KEPT<I>)
                c.prev[I][v] = last[v];
            c.qs[I][v] = VT::subi(VT::addi(VT::loadi(&ops[I].phase[o]), VT::loadi(&st.phase_offset.op[I][o])),
                                  VT::set1i(0x40000000));
            const vi inc = VT::loadi(&ops[I].inc[o]);
            c.qinc[I][v] = phases_move ? VT::addi(inc, VT::loadui(&phase_inc[I][o])) : inc;
        }
        if constexpr (HEARD<I>)
            weigh<I>(last, st.pan_left.op[I], st.pan_right.op[I], c);
    }
    template <std::size_t... I>
    [[gnu::always_inline]] void start(std::index_sequence<I...>, Carry& c) const noexcept {
        (start_op<I>(c), ...);
        const uint64_t w = st.history_pos;
        c.hw = &st.history[w];
        c.h1 = &st.history[(w - factor()) & MASK];
        c.h2 = &st.history[(w - 2 * factor()) & MASK];
        c.sub = st.sub_tick;
        c.blend_on = st.fb_blend_on;
    }

    // The weight of the interpolated feedback, from the source's drive at the start
    // of each base sample, into b_out; whether it is above 0 anywhere.
    [[gnu::always_inline]] bool feedback_blend(float* b_out) noexcept {
        bool on = false;
        for (std::size_t v = 0; v < NV; ++v) {
            const std::size_t o = v * VT::N;
            const f drive =
                VT::mul(VT::mul(VT::load(&st.alias_gain.op[S][o]),
                                VT::add(VT::load(&st.amp_offset.op[S][o]), VT::load(&st.env_gain.op[S][o]))),
                        VT::load(&ops[S].fb_gain[o]));
            f b = VT::mul(VT::sub(drive, VT::set1(0.6f)), VT::set1(20.0f));
            b = VT::max(VT::min(b, VT::set1(1.0f)), VT::zero());
            VT::store(&b_out[o], b);
            on = on || VT::any(VT::gt(b, VT::zero()));
        }
        return on;
    }

    // What the feedback source feeds into the target's modulation input this tick.
    template <bool REGS>
    [[gnu::always_inline]] void feedback_input(uint64_t k, const OpLanes& h1, const OpLanes& h2, Carry& c,
                                               f (&fb)[NV]) noexcept {
        const uint64_t N = factor();
        if (N >= 2 && k == 0) {
            if (drive_moves()) {
                c.blend_on = feedback_blend(st.fb_blend);
            } else {
                for (std::size_t v = 0; v < NV; ++v)
                    VT::store(&st.fb_blend[v * VT::N], VT::load(&blend_held[v * VT::N]));
                c.blend_on = blend_held_on;
            }
        }
        const bool interp = N >= 2 && k > 0 && c.blend_on;
        for (std::size_t v = 0; v < NV; ++v) {
            const std::size_t o = v * VT::N;
            f h1s;
            if constexpr (REGS)
                h1s = c.prev[S][v];
            else
                h1s = VT::load(&h1.op[S][o]);
            f base = VT::mul(VT::set1(0.5f), VT::add(h1s, VT::load(&h2.op[S][o])));
            if (interp) {
                const uint64_t w = slot_of(c.hw);
                const float r = static_cast<float>(k) / static_cast<float>(N);
                const f a = VT::load(&st.history[(w - k) & MASK].op[S][o]);
                const f b = VT::load(&st.history[(w - N - k) & MASK].op[S][o]);
                const f cc = VT::load(&st.history[(w - 2 * N - k) & MASK].op[S][o]);
                const f ip = VT::mul(VT::set1(0.5f), VT::add(VT::add(VT::mul(VT::set1(r), a), b),
                                                             VT::mul(VT::set1(1.0f - r), cc)));
                base = VT::add(base, VT::mul(VT::sub(ip, base), VT::load(&st.fb_blend[o])));
            }
            fb[v] = VT::mul(base, VT::load(&ops[S].fb_gain[o]));
        }
    }

    // Operator I's shifted phase word for this tick (its accumulator moves on) and,
    // when it takes one, its modulation input.
    template <bool REGS, std::size_t I>
    [[gnu::always_inline]] void phase_and_input(const OpLanes& h1, const f (&fb)[NV], Carry& c,
                                                vi (&q)[OPS * NV], f (&mods)[MODS + 1]) noexcept {
        for (std::size_t v = 0; v < NV; ++v) {
            q[I * NV + v] = c.qs[I][v];
            c.qs[I][v] = VT::addi(c.qs[I][v], c.qinc[I][v]);
            if constexpr (has_mod_input<A, I>()) {
                f m;
                if constexpr (ROUTED_FROM<A, I>.count == 0) {
                    m = fb[v];  // only the feedback (see routed on the missing +0)
                } else {
                    if constexpr (REGS)
                        m = routed_regs<VT, A, I>(c.prev, v);
                    else
                        m = routed<VT, A, I>(h1, v);
                    if constexpr (I == T)
                        m = VT::add(m, fb[v]);
                }
                mods[mod_slot<A, I>() * NV + v] = m;
            }
        }
    }
    template <bool REGS, std::size_t... I>
    [[gnu::always_inline]] void phases_and_inputs(std::index_sequence<I...>, const OpLanes& h1,
                                                  const f (&fb)[NV], Carry& c, vi (&q)[OPS * NV],
                                                  f (&mods)[MODS + 1]) noexcept {
        (phase_and_input<REGS, I>(h1, fb, c, q, mods), ...);
    }

    template <std::size_t I>
    [[gnu::always_inline]] static void add_offset(const vi (&offs)[MODS + 1], const vi (&fix)[MODS + 1],
                                                  vi (&q)[OPS * NV]) noexcept {
        if constexpr (has_mod_input<A, I>()) {
            for (std::size_t v = 0; v < NV; ++v) {
                const std::size_t at = mod_slot<A, I>() * NV + v;
                q[I * NV + v] = VT::addi(VT::addi(q[I * NV + v], fix[at]), offs[at]);
            }
        }
    }
    template <std::size_t... I>
    [[gnu::always_inline]] static void add_offsets(std::index_sequence<I...>, const vi (&offs)[MODS + 1],
                                                   const vi (&fix)[MODS + 1], vi (&q)[OPS * NV]) noexcept {
        (add_offset<I>(offs, fix, q), ...);
    }

    // Operator I's sine scaled to its output, written to the ring (and kept, when
    // the next tick reads it); its level and pan ramps move on, and the output is
    // weighed into the next tick's stereo sums with the pans that tick reads.
    template <std::size_t I>
    [[gnu::always_inline]] void output_and_pan(const f (&sines)[OPS * NV], OpLanes& hw, Carry& c) noexcept {
        f out[NV];
        const bool level_move = LEVELS_RUN || (MOVING && plan.level_moves[I]);
        for (std::size_t v = 0; v < NV; ++v) {
            const std::size_t o = v * VT::N;
            f ae;
            if (level_move) {
                const f ao = held<VT>(VT::load(&st.amp_offset.op[I][o]));
                ae = VT::add(ao, VT::load(&st.env_gain.op[I][o]));
                VT::store(&st.amp_offset.op[I][o], VT::add(ao, VT::loadu(&amp_inc[I][o])));
            } else {
                ae = VT::load(&amp_env[I][o]);
            }
            const f g =
                PLAIN ? sines[I * NV + v] : VT::mul(sines[I * NV + v], VT::load(&st.alias_gain.op[I][o]));
            out[v] = VT::mul(g, ae);
            VT::store(&hw.op[I][o], out[v]);
            if constexpr (KEPT<I>)
                c.prev[I][v] = out[v];
        }
        if (MOVING && PANS_MOVE && plan.pan_moves[I]) {
            for (std::size_t v = 0; v < NV; ++v) {
                const std::size_t o = v * VT::N;
                const f pl = VT::add(VT::load(&st.pan_left.op[I][o]), VT::loadu(&pan_l_inc[I][o]));
                const f pr = VT::add(VT::load(&st.pan_right.op[I][o]), VT::loadu(&pan_r_inc[I][o]));
                VT::store(&st.pan_left.op[I][o], pl);
                VT::store(&st.pan_right.op[I][o], pr);
                if constexpr (HEARD<I>) {
                    c.acc_l[v] = weighed<I>(c.acc_l[v], out[v], pl);
                    c.acc_r[v] = weighed<I>(c.acc_r[v], out[v], pr);
                }
            }
        } else if constexpr (HEARD<I>) {
            weigh<I>(out, st.pan_left.op[I], st.pan_right.op[I], c);
        }
    }
    template <std::size_t... I>
    [[gnu::always_inline]] void outputs_and_pans(std::index_sequence<I...>, const f (&sines)[OPS * NV],
                                                 OpLanes& hw, Carry& c) noexcept {
        (output_and_pan<I>(sines, hw, c), ...);
    }

    // Tick j's lane vectors summed into one; every VT::N ticks their lanes are summed
    // across and added into the output.
    [[gnu::always_inline]] void add_stereo(std::size_t j, const Carry& c, float* left,
                                           float* right) noexcept {
        f sl = c.acc_l[0];
        f sr = c.acc_r[0];
        for (std::size_t v = 1; v < NV; ++v) {
            sl = VT::add(sl, c.acc_l[v]);
            sr = VT::add(sr, c.acc_r[v]);
        }
        const std::size_t slot = j % VT::N;
        sums[0][slot] = sl;
        sums[1][slot] = sr;
        if (slot == VT::N - 1) {
            VT::hsum_n_add(sums[0], left + (j - slot));
            VT::hsum_n_add(sums[1], right + (j - slot));
        }
    }

    // Tick j: its stereo sums (formed by the tick before), then three passes over the
    // operators: phases and modulation, then the offsets and sines of all operators
    // side by side (their long dependency chains overlap instead of queueing one
    // behind another), then levels, pans and ramps. Within a tick no operator reads
    // what another writes (inputs come from earlier ticks).
    template <bool REGS>
    [[gnu::always_inline]] void tick(std::size_t j, Carry& c, float* left, float* right) noexcept {
        add_stereo(j, c, left, right);
        const uint64_t N = factor();
        const uint64_t k = c.sub;
        const OpLanes& h1 = *c.h1;
        f fb[NV];
        feedback_input<REGS>(k, h1, *c.h2, c, fb);

        vi q[OPS * NV];
        f mods[MODS + 1];
        phases_and_inputs<REGS>(OP_INDEXES, h1, fb, c, q, mods);
        vi offs[MODS + 1];
        vi fix[MODS + 1];
        vmod_offset_n<VT, MODS, PLAIN>(mods, offs, fix);
        add_offsets(OP_INDEXES, offs, fix, q);
        f sines[OPS * NV];
        vsine_n<VT, OPS * NV>(q, sines);
        outputs_and_pans(OP_INDEXES, sines, *c.hw, c);

        c.hw = next_slot(c.hw);
        c.h1 = next_slot(c.h1);
        c.h2 = next_slot(c.h2);
        c.sub = k + 1 == N ? 0 : k + 1;
    }

    // The ticks of the last, partial group of VT::N, and everything the call carried
    // back into the stack.
    [[gnu::always_inline]] void finish(std::size_t n, const Carry& c, float* left, float* right) noexcept {
        for (std::size_t j = n - n % VT::N; j < n; ++j) {
            left[j] += VT::hsum(sums[0][j % VT::N]);
            right[j] += VT::hsum(sums[1][j % VT::N]);
        }
        const uint32_t ticks = static_cast<uint32_t>(n);
        for (std::size_t i = 0; i < OPS; ++i) {
            if (n > 0) {
                // The last tick's outputs, as it wrote them to the ring.
                for (std::size_t v = 0; v < NV; ++v) {
                    VT::store(&st.last_out.op[i][v * VT::N],
                              VT::load(&st.history[(slot_of(c.hw) - 1) & MASK].op[i][v * VT::N]));
                }
            }
            // Apart, so that each loop is a few vector operations (together, the compiler
            // takes the accumulators and offsets for words that may overlap).
            for (std::size_t l = 0; l < W; ++l)
                ops[i].phase[l] += ticks * ops[i].inc[l];
        }
        if (phases_move) {
            for (std::size_t i = 0; i < OPS; ++i) {
                for (std::size_t l = 0; l < W; ++l)
                    st.phase_offset.op[i][l] += ticks * std::bit_cast<uint32_t>(phase_inc[i][l]);
            }
        }
        st.history_pos = slot_of(c.hw);
        st.sub_tick = c.sub;
        st.fb_blend_on = c.blend_on;
    }
};

template <class VT, std::size_t A, std::size_t W, bool ONE_X, bool PLAIN, bool MOVING,
          bool LEVELS_RUN = false, bool PANS_MOVE = true>
void render_kernel_as(Stack& st, float* left, float* right, std::size_t n, const StackRamps* ramps,
                      const RampPlan& plan) noexcept {
    using Ticks = StackTicks<VT, A, W, ONE_X, PLAIN, MOVING, LEVELS_RUN, PANS_MOVE>;
    Ticks t(st, ramps, plan);
    typename Ticks::Carry c;
    t.start(Ticks::OP_INDEXES, c);
    if (n > 0)
        t.settle();
    std::size_t j = 0;
    if constexpr (ONE_X) {
        if (n > 0)
            t.template tick<false>(j++, c, left, right);
        for (; j < n; ++j)
            t.template tick<true>(j, c, left, right);
    } else {
        for (; j < n; ++j)
            t.template tick<false>(j, c, left, right);
    }
    t.finish(n, c, left, right);
}

// Whether the stack is plain for a call of n ticks (see PLAIN). Every check is
// folded into one mask, looked at once: almost every call passes them all.
template <class VT, std::size_t A, std::size_t W>
bool stack_plain(const Stack& st, std::size_t n, const StackRamps* ramps) noexcept {
    using f = typename VT::f;
    constexpr AlgoShape sh = ALGORITHMS[A];
    constexpr std::size_t S = sh.feedback_source - 1u;
    const bool levels_move = ramps != nullptr && ramps->levels;
    const bool pans_move = ramps != nullptr && ramps->pans;
    // A bound that keeps every output finite however the levels ramp through the run.
    if (n > (std::size_t{1} << 20))
        return false;
    const f bound = VT::set1(1e15f);
    const f one = VT::set1(1.0f);
    const f abs_mask = VT::asf(VT::set1i(0x7FFFFFFF));
    f ok = VT::eq(one, one);
    auto small = [&](f x) { ok = VT::band(ok, VT::le(VT::band(x, abs_mask), bound)); };
    auto zero = [&](f x) { ok = VT::band(ok, VT::eq(x, VT::zero())); };
    // The ring slots the call reads before it writes them: its first base sample's
    // inputs, feedback and interpolation reach back three base samples at most.
    const std::size_t reach = 3 * st.os_factor < HISTORY_SLOTS ? 3 * st.os_factor : HISTORY_SLOTS;
    auto check = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        constexpr bool carrier = sh.is_carrier(static_cast<unsigned>(I + 1));
        constexpr bool feeds = feeds_input(sh, I);
        for (std::size_t o = 0; o < W; o += VT::N) {
            ok = VT::band(ok, VT::eq(VT::load(&st.alias_gain.op[I][o]), one));
            if constexpr (!carrier) {
                zero(VT::load(&st.pan_left.op[I][o]));
                zero(VT::load(&st.pan_right.op[I][o]));
                if (pans_move) {
                    zero(VT::loadu(&ramps->pan_left[I][o]));
                    zero(VT::loadu(&ramps->pan_right[I][o]));
                }
            }
            if constexpr (!carrier || feeds) {
                small(VT::load(&st.amp_offset.op[I][o]));
                small(VT::load(&st.env_gain.op[I][o]));
                small(VT::load(&st.last_out.op[I][o]));
                if (levels_move)
                    small(VT::loadu(&ramps->amp[I][o]));
            }
            if constexpr (feeds) {
                for (std::size_t b = 1; b <= reach; ++b)
                    small(VT::load(&st.history[(st.history_pos - b) & (HISTORY_SLOTS - 1)].op[I][o]));
                if constexpr (I == S)
                    small(VT::load(&st.ops[S].fb_gain[o]));
            }
        }
    };
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (check(std::integral_constant<std::size_t, I>{}), ...);
    }
    (std::make_index_sequence<OPS>{});
    return VT::all(ok);
}

// SPLIT: a call whose ramps all settle gets a kernel of its own (MOVING off), plain or,
// when oversampled, not: a carrier faded near Nyquist keeps a stack from being plain
// while it sounds so high (a quarter of the calls of the heaviest patch measured, at
// 4x). So does a plain call whose levels move but whose pans do not (envelopes and
// level routes move levels far more often than anything moves a pan). The baseline
// kernels, for processors without AVX2, do without them: four kernels an algorithm
// and width to build instead of nine.
template <class VT, std::size_t A, std::size_t W, bool SPLIT>
void render_kernel(Stack& st, float* left, float* right, std::size_t n, const StackRamps* ramps) noexcept {
    const bool plain = stack_plain<VT, A, W>(st, n, ramps);
    const RampPlan plan = plan_ramps<VT, W>(st, ramps);
    if constexpr (SPLIT) {
        if (plain && !plan.moving) {
            if (st.os_factor == 1) {
                render_kernel_as<VT, A, W, true, true, false>(st, left, right, n, ramps, plan);
            } else {
                render_kernel_as<VT, A, W, false, true, false>(st, left, right, n, ramps, plan);
            }
            return;
        }
        if (!plan.moving && st.os_factor != 1) {
            render_kernel_as<VT, A, W, false, false, false>(st, left, right, n, ramps, plan);
            return;
        }
        if (plain && !plan.pans_moving) {
            if (st.os_factor == 1) {
                render_kernel_as<VT, A, W, true, true, true, true, false>(st, left, right, n, ramps, plan);
            } else {
                render_kernel_as<VT, A, W, false, true, true, true, false>(st, left, right, n, ramps, plan);
            }
            return;
        }
    }
    if (st.os_factor == 1) {
        if (plain) {
            render_kernel_as<VT, A, W, true, true, true, SPLIT>(st, left, right, n, ramps, plan);
        } else {
            render_kernel_as<VT, A, W, true, false, true, SPLIT>(st, left, right, n, ramps, plan);
        }
    } else if (plain) {
        render_kernel_as<VT, A, W, false, true, true, SPLIT>(st, left, right, n, ramps, plan);
    } else {
        render_kernel_as<VT, A, W, false, false, true, SPLIT>(st, left, right, n, ramps, plan);
    }
}

// The kernels of algorithm indices FIRST + K.
template <class VT, std::size_t W, std::size_t FIRST, bool SPLIT, std::size_t... K>
constexpr RenderPart render_part(std::index_sequence<K...>) noexcept {
    return {&render_kernel<VT, FIRST + K, W, SPLIT>...};
}
