// The block loop with both channels side by side in one SSE2 register pair, left in the low lane.
// Every lane operation is the same IEEE double operation, in the same order, as the scalar
// functions of BezierStage.h and Noise.h, so the output bits are theirs.
//
// No include guard: Equaliser.cpp includes this once per instruction set, each time inside its
// own namespace and with FERNLOW2_TARGET naming the set (empty for SSE2 itself). The instructions
// differ only in their encoding, never in the operations, so every variant gives the same bits.

// How a frame reaches a stage's delay line: through its index as in BezierStage.h (the frame that
// wraps, or meets a stale index after the length changed); sequential, at a slot that follows the
// frame number, for runs of frames that cannot wrap; through a slot pointer that wraps without a
// branch, for short delays, which would cut the runs short; or straight through, for a delay of
// 0 at slot 0, where only the last value needs to be stored.
enum Delay { indexed, sequential, ring, through };

// Delays up to this length run as rings: shorter sequential runs would cost more than the wrap.
constexpr int32_t kShortestSequentialDelay = 64;

inline Delay delayMode(int32_t length)
{
    return length == 0 ? through : length < kShortestSequentialDelay ? ring : sequential;
}

// Where a stage's position comes from: added each frame as in BezierStage.h, or read with its
// t and 1 - t from the stage's segment table.
struct TableCursor {
    const SegmentTable* table;
    int32_t entry;  // of the position
};

// One stage's state and block settings in registers for the duration of a block.
template <bool Tabled>
struct PairStage {
    __m128d newest, middle, oldest, sum;
    __m128d position;  // both lanes the same; not kept when Tabled
    __m128d increment, scale;
    // Tabled: the position's entry of t, t, 1 - t, 1 - t, and the end of the entries.
    const double* term;
    const double* terms;
    const double* termsEnd;
    const double* positions;
    Pair* line;
    Pair* cursor;  // ring: the slot written next
    int32_t index, length;

    // Each point as one load and one store in the 256-bit build: 1 % fewer instructions a frame
    // on its 32-bit path. Lane by lane in the SSE2 build, whose 32-bit path took 2 % more the other
    // way, and its 64-bit path with long delays 3 to 4 % (the registers of the loop fall out
    // differently).
#if defined(FERNLOW2_SSE41)
    static FERNLOW2_TARGET __m128d both(const double& l, const double&) { return _mm_loadu_pd(&l); }
    static FERNLOW2_TARGET void store(double& l, double&, __m128d v) { _mm_storeu_pd(&l, v); }
#else
    static FERNLOW2_TARGET __m128d both(const double& l, const double& r) { return _mm_set_pd(r, l); }
    static FERNLOW2_TARGET void store(double& l, double& r, __m128d v)
    {
        _mm_storel_pd(&l, v);
        _mm_storeh_pd(&r, v);
    }
#endif

    FERNLOW2_TARGET PairStage(BezierStage& s, const StageSettings& k, TableCursor c)
        : newest(both(s.newestL, s.newestR)),
          middle(both(s.middleL, s.middleR)),
          oldest(both(s.oldestL, s.oldestR)),
          sum(both(s.sumL, s.sumR)),
          position(_mm_set1_pd(s.cyclePosition)),
          increment(_mm_set1_pd(k.cycleIncrement)),
          scale(_mm_set1_pd(k.curveScale)),
          term(Tabled ? c.table->terms() + 4 * c.entry : nullptr),
          terms(Tabled ? c.table->terms() : nullptr),
          termsEnd(Tabled ? c.table->terms() + 4 * c.table->entries : nullptr),
          positions(Tabled ? c.table->position : nullptr),
          line(s.delayLine),
          cursor(nullptr),
          index(s.delayIndex),
          length(k.delayLength)
    {
        static_assert(sizeof(Pair) == 2 * sizeof(double), "a slot is one vector of both channels");
        static_assert(offsetof(BezierStage, newestR) == offsetof(BezierStage, newestL) + sizeof(double) &&
                          offsetof(BezierStage, middleR) == offsetof(BezierStage, middleL) + sizeof(double) &&
                          offsetof(BezierStage, oldestR) == offsetof(BezierStage, oldestL) + sizeof(double) &&
                          offsetof(BezierStage, sumR) == offsetof(BezierStage, sumL) + sizeof(double),
                      "each point and sum is one vector of both channels in the record too");
    }

    FERNLOW2_TARGET void storeTo(BezierStage& s) const
    {
        store(s.newestL, s.newestR, newest);
        store(s.middleL, s.middleR, middle);
        store(s.oldestL, s.oldestR, oldest);
        store(s.sumL, s.sumR, sum);
        if (Tabled)
            s.cyclePosition = positions[entry()];
        else
            _mm_storel_pd(&s.cyclePosition, position);
        s.delayIndex = index;
    }

    int32_t entry() const { return static_cast<int32_t>((term - terms) / 4); }  // Tabled

    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void accumulate(__m128d v)
    {
        sum = _mm_add_pd(_mm_mul_pd(v, increment), sum);
        bool ended;
        if constexpr (Tabled) {
            term += 4;
            ended = term == termsEnd;
        } else {
            position = _mm_add_pd(increment, position);
            ended = _mm_comigt_sd(position, _mm_set1_pd(1.0));
        }
        if (ended) {
            oldest = middle;
            middle = newest;
            newest = sum;
            position = _mm_setzero_pd();
            term = terms;
            sum = _mm_setzero_pd();
        }
    }

    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE __m128d curve() const
    {
        const __m128d t = Tabled ? _mm_load_pd(term) : _mm_mul_pd(scale, position);
        const __m128d u = Tabled ? _mm_load_pd(term + 2) : _mm_sub_pd(_mm_set1_pd(1.0), t);
        const __m128d a = _mm_add_pd(_mm_mul_pd(u, oldest), _mm_mul_pd(t, middle));
        const __m128d b = _mm_add_pd(_mm_mul_pd(t, newest), _mm_mul_pd(u, middle));
        return _mm_mul_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(a, u), middle), _mm_mul_pd(b, t)), _mm_set1_pd(0.25));
    }

    static FERNLOW2_TARGET inline void write(Pair* slot, __m128d v) { _mm_storeu_pd(&slot->l, v); }
    static FERNLOW2_TARGET inline __m128d read(const Pair* slot) { return _mm_loadu_pd(&slot->l); }

    // The delay of BezierStage.h, index compared after the write.
    FERNLOW2_TARGET inline __m128d delay(__m128d v)
    {
        write(line + index, v);
        const int32_t next = index + 1;
        index = next > length ? 0 : next;
        return read(line + index);
    }

    Delay mode() const { return delayMode(length); }

    // Frames from now on that the delay can run in `Mode`, at most `limit`. Sequential: frame j of them
    // writes slot index + j and reads index + j + 1, so none may wrap. Through: once at slot 0.
    template <Delay Mode>
    int32_t run(int32_t limit) const
    {
        if (Mode == ring) return limit;
        if (Mode == through) return index == 0 ? limit : 0;
        const int32_t frames = length - index;
        return frames < 0 ? 0 : frames < limit ? frames : limit;
    }

    // The delay of BezierStage.h through the cursor: the slot after the one written, or slot 0
    // once the written one is at or past the length.
    FERNLOW2_TARGET inline __m128d ringDelay(__m128d v)
    {
        write(cursor, v);
        cursor = cursor >= line + length ? line : cursor + 1;
        return read(cursor);
    }
};

// The two generators, left in lane 0 and right in lane 1.
struct PairNoise {
    __m128i state;

    FERNLOW2_TARGET PairNoise(uint32_t l, uint32_t r)
        : state(_mm_set_epi32(0, 0, static_cast<int32_t>(r), static_cast<int32_t>(l)))
    {
    }

    FERNLOW2_TARGET inline void step()
    {
        state = _mm_xor_si128(state, _mm_slli_epi32(state, 13));
        state = _mm_xor_si128(state, _mm_srli_epi32(state, 17));
        state = _mm_xor_si128(state, _mm_slli_epi32(state, 5));
    }

    // Each state less 2^31, exactly: the signed conversion of the state with its top bit flipped.
    FERNLOW2_TARGET inline __m128d centred() const
    {
        return _mm_cvtepi32_pd(_mm_xor_si128(state, _mm_set1_epi32(INT32_MIN)));
    }

    FERNLOW2_TARGET uint32_t l() const { return static_cast<uint32_t>(_mm_cvtsi128_si32(state)); }
    FERNLOW2_TARGET uint32_t r() const { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(state, 4))); }
};

#if defined(__x86_64__)
// The two generators in one general register, left in the low half: both shift at once, and the
// bits a shift would carry into the other half are masked off. The vector units have the rest of
// the frame to do; the integer units are idle.
struct PackedNoise {
    uint64_t state;

    PackedNoise(uint32_t l, uint32_t r) : state(uint64_t{r} << 32 | l) {}

    void step()
    {
        state ^= (state << 13) & 0xFFFFE000FFFFE000u;
        state ^= (state >> 17) & 0x00007FFF00007FFFu;
        state ^= (state << 5) & 0xFFFFFFE0FFFFFFE0u;
    }

    // As PairNoise::centred().
    FERNLOW2_TARGET inline __m128d centred() const
    {
        return _mm_cvtepi32_pd(_mm_cvtsi64_si128(static_cast<int64_t>(state ^ 0x8000000080000000u)));
    }

    uint32_t l() const { return static_cast<uint32_t>(state); }
    uint32_t r() const { return static_cast<uint32_t>(state >> 32); }
};
#endif

// Branch-free, so that silence costs what noise costs; `centred` is noise.centred().
FERNLOW2_TARGET inline __m128d guarded(__m128d x, __m128d centred)
{
    const __m128d magnitude = _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX)));
    const __m128d tiny = _mm_cmplt_pd(magnitude, _mm_set1_pd(kGuardThreshold));
    const __m128d state = _mm_add_pd(centred, _mm_set1_pd(2147483648.0));
    const __m128d replacement = _mm_mul_pd(state, _mm_set1_pd(kGuardScale));
#if defined(FERNLOW2_SSE41)
    return _mm_blendv_pd(x, replacement, tiny);
#else
    return _mm_xor_pd(x, _mm_and_pd(_mm_xor_pd(x, replacement), tiny));
#endif
}

// dither() of Noise.h for both lanes, branch-free, with generators that have already taken this
// frame's step; `centred` is noise.centred(). The power of two 2^(e + 62) is the float's exponent
// field plus 63 (a zero float counts as 0.5, e = 0). For a float that is not finite the field
// plus 63 wraps to a tiny negative power of two, and y (infinite, not a number, or too large for
// a float, so at least 2^127) stays y when that is added, as it must.
FERNLOW2_TARGET inline __m128d ditheredAfterStep(__m128d y, __m128d centred)
{
    const __m128d f = _mm_cvtps_pd(_mm_cvtpd_ps(y));
    const __m128d zero = _mm_cmpeq_pd(f, _mm_setzero_pd());
#if defined(FERNLOW2_SSE41)
    const __m128d nonZero = _mm_blendv_pd(f, _mm_set1_pd(0.5), zero);
#else
    const __m128d nonZero = _mm_or_pd(f, _mm_and_pd(zero, _mm_set1_pd(0.5)));
#endif
    const __m128i field = _mm_and_si128(_mm_castpd_si128(nonZero), _mm_set1_epi64x(0x7FF0000000000000));
    const __m128d scale = _mm_castsi128_pd(_mm_add_epi64(field, _mm_set1_epi64x(int64_t{63} << 52)));
    const __m128d d = _mm_mul_pd(_mm_add_pd(centred, _mm_set1_pd(1.0)), _mm_set1_pd(5.5e-36));
    return _mm_add_pd(y, _mm_mul_pd(scale, d));
}

FERNLOW2_TARGET inline __m128d load(const float* l, const float* r, int32_t i)
{
#if defined(FERNLOW2_SSE41)
    return _mm_cvtps_pd(_mm_insert_ps(_mm_load_ss(l + i), _mm_load_ss(r + i), 0x10));
#else
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i)));
#endif
}
FERNLOW2_TARGET inline __m128d load(const double* l, const double* r, int32_t i)
{
    return _mm_loadh_pd(_mm_load_sd(l + i), r + i);
}

// The end of a frame whose generator step has been taken: dither and store, or store.
FERNLOW2_TARGET inline void storeAfterStep(__m128d y, __m128d centred, float* l, float* r, int32_t i)
{
    const __m128 f = _mm_cvtpd_ps(ditheredAfterStep(y, centred));
    _mm_store_ss(l + i, f);
#if defined(FERNLOW2_SSE41)
    const int32_t right = _mm_extract_ps(f, 1);
    std::memcpy(r + i, &right, sizeof right);
#else
    _mm_store_ss(r + i, _mm_shuffle_ps(f, f, 1));
#endif
}
FERNLOW2_TARGET inline void storeAfterStep(__m128d y, __m128d, double* l, double* r, int32_t i)
{
    _mm_storel_pd(l + i, y);
    _mm_storeh_pd(r + i, y);
}

// A 32-bit output before its dither: the loop puts it aside with its noise, and a pass of its own
// dithers and stores a run of them, so that the loop keeps fewer values in registers.
FERNLOW2_TARGET inline void storeAfterStep(__m128d y, __m128d centred, Undithered* l, Undithered*, int32_t i)
{
    _mm_storeu_pd(l[i].y, y);
    _mm_storeu_pd(l[i].centred, centred);
}

FERNLOW2_TARGET inline __m128 dithered(const Undithered& pending)
{
    return _mm_cvtpd_ps(ditheredAfterStep(_mm_loadu_pd(pending.y), _mm_loadu_pd(pending.centred)));
}

// Out of line, so that the constants stay in registers through the pass: inlined into a loop's
// function they were read from the stack at every frame, and those reads bounded the pass.
FERNLOW2_TARGET __attribute__((noinline)) void storeDithered(const Undithered* pending, float* l, float* r,
                                                            int32_t frames)
{
    int32_t i = 0;
    // Two frames at a time, so that each channel takes one store for both: the processor stores
    // one vector register a cycle.
    for (; i + 1 < frames; i += 2) {
        const __m128 both = _mm_unpacklo_ps(dithered(pending[i]), dithered(pending[i + 1]));  // l, l, r, r
        _mm_storel_pi(reinterpret_cast<__m64*>(l + i), both);
        _mm_storeh_pi(reinterpret_cast<__m64*>(r + i), both);
    }
    if (i < frames) storeAfterStep(_mm_loadu_pd(pending[i].y), _mm_loadu_pd(pending[i].centred), l, r, i);
}

// Both loops on x86-64 keep their generators in a general register (the 256-bit loop: 4.8 to 4.4
// ns a frame at the longest segments, 6.4 to 5.8 on the 32-bit path); 32-bit x86 has too few.
#if defined(__x86_64__)
using BlockNoise = PackedNoise;
#else
using BlockNoise = PairNoise;
#endif

template <typename Sample, typename Out = Sample, bool Tabled = false>
struct Block {
    using Stage = PairStage<Tabled>;
    Stage treble, bass;
    BlockNoise noise;
    __m128d ratio, midGain, bassGain;
    const Sample* inL;
    const Sample* inR;
    Out* outL;
    Out* outR;

    FERNLOW2_TARGET Block(const BlockSettings& k, SignalState& st, const Sample* inL, const Sample* inR,
                          Out* outL, Out* outR, TableCursor trebleTable = {}, TableCursor bassTable = {})
        : treble(st.trebleStage, k.trebleStage, trebleTable),
          bass(st.bassStage, k.bassStage, bassTable),
          noise(st.noiseStateL, st.noiseStateR),
          ratio(_mm_set1_pd(k.foldRatio)),
          midGain(_mm_set1_pd(k.midGain)),
          bassGain(_mm_set1_pd(k.bassGain)),
          inL(inL),
          inR(inR),
          outL(outL),
          outR(outR)
    {
    }

    FERNLOW2_TARGET void storeTo(SignalState& st) const
    {
        treble.storeTo(st.trebleStage);
        bass.storeTo(st.bassStage);
        st.noiseStateL = noise.l();
        st.noiseStateR = noise.r();
    }

    // Where the stages are in their tables, for the next block. Written here, not through a
    // pointer the loop holds: such a pointer cost the 256-bit loop 7 % at the defaults.
    void leaveEntries(LoopWorkspace& ws) const
    {
        static_assert(Tabled, "only a tabled block has entries");
        ws.trebleTable.lastEntry = treble.entry();
        ws.bassTable.lastEntry = bass.entry();
    }

    template <Delay Mode>
    static FERNLOW2_TARGET inline __m128d delayed(Stage& s, Pair* slot, __m128d v, __m128d& last)
    {
        if (Mode == indexed) return s.delay(v);
        if (Mode == ring) return s.ringDelay(v);
        if (Mode == through) return last = v;
        Stage::write(slot, v);
        return Stage::read(slot + 1);
    }

    // Frame i up to its output, before the dither, from its input guarded with `centred` (the
    // generators before the frame's step); the generators take the frame's step.
    template <bool FoldBack, Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE __m128d output(int32_t i, __m128d centred, Pair* trebleSlot, Pair* bassSlot,
                                                         __m128d& lastX, __m128d& lastC)
    {
        const __m128d x = guarded(load(inL, inR, i), centred);  // both read before writing
        treble.accumulate(x);
        __m128d c = treble.curve();
        const __m128d h = _mm_sub_pd(delayed<TrebleMode>(treble, trebleSlot, x, lastX), c);
        bass.accumulate(c);
        const __m128d b = bass.curve();
        if (FoldBack) c = _mm_add_pd(c, _mm_mul_pd(ratio, h));
        const __m128d e = delayed<BassMode>(bass, bassSlot, c, lastC);
        const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, b), midGain), _mm_mul_pd(b, bassGain));
        noise.step();
        return y;
    }

    // Frame i; `centred` is noise.centred() before the frame, and after it on return.
    template <bool FoldBack, Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void frame(int32_t i, __m128d& centred, Pair* trebleSlot, Pair* bassSlot,
                                                      __m128d& lastX, __m128d& lastC)
    {
        const __m128d y = output<FoldBack, TrebleMode, BassMode>(i, centred, trebleSlot, bassSlot, lastX, lastC);
        centred = noise.centred();
        storeAfterStep(y, centred, outL, outR, i);
    }

    // Before and after a run of frames in the delay modes of the block.
    template <Delay Mode>
    static FERNLOW2_TARGET inline void beginRun(Stage& s)
    {
        if (Mode == ring) s.cursor = s.line + s.index;
    }
    template <Delay Mode>
    static FERNLOW2_TARGET inline void endRun(Stage& s, int32_t count, __m128d last)
    {
        if (Mode == ring) s.index = static_cast<int32_t>(s.cursor - s.line);
        if (Mode == sequential) s.index += count;
        if (Mode == through) Stage::write(s.line, last);
    }

    template <bool FoldBack, Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET inline void frames(int32_t first, int32_t count)
    {
        beginRun<TrebleMode>(treble);
        beginRun<BassMode>(bass);
        Pair* const trebleSlot = treble.line + treble.index;
        Pair* const bassSlot = bass.line + bass.index;
        __m128d lastX = _mm_setzero_pd(), lastC = _mm_setzero_pd();
        // A copy whose address is never taken stays in registers; the members could alias the
        // samples written.
        Block local(*this);
        // The noise after a frame's step dithers its output and guards the next input: made once.
        __m128d centred = local.noise.centred();
        for (int32_t j = 0; j < count; ++j)
            local.template frame<FoldBack, TrebleMode, BassMode>(first + j, centred, trebleSlot + j, bassSlot + j,
                                                                 lastX, lastC);
        *this = local;
        endRun<TrebleMode>(treble, count, lastX);
        endRun<BassMode>(bass, count, lastC);
    }

    template <bool FoldBack, Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET void run(int32_t total)
    {
        int32_t i = 0;
        while (i < total) {
            const int32_t count = bass.template run<BassMode>(treble.template run<TrebleMode>(total - i));
            if (count > 0) {
                frames<FoldBack, TrebleMode, BassMode>(i, count);
                i += count;
            }
            if (i < total) {
                __m128d unused, centred = noise.centred();
                frame<FoldBack, indexed, indexed>(i, centred, nullptr, nullptr, unused, unused);
                ++i;
            }
        }
    }
};

// Calls f(trebleMode, bassMode) with the block's delay modes, as integral constants. Every form
// earns its code: callgrind's instructions per frame at blocks of 64 and 512, against the loop
// built without it (the least it saves, at the setting where it matters most):
// - the segment tables (Tabled): 6 % with a bass delay of 0, 4 % at mid 0 on the 32-bit path;
// - a bass delay of 0 straight through, not as a ring: 12 % on the 64-bit path, 7 % on the 32-bit;
// - all nine pairs without fold-back (mid below 0.00005), not rings only: 5 to 11 % at mid 0;
// - treble and bass delays of 0 straight through without fold-back: 7 to 8 % at mid 0.
template <typename Stage, typename F>
FERNLOW2_TARGET inline void withDelayModes(const Stage& treble, const Stage& bass, F&& f)
{
    auto bassModes = [&](auto trebleMode) FERNLOW2_TARGET {
        switch (bass.mode()) {
        case through: return f(trebleMode, std::integral_constant<Delay, through>());
        case ring: return f(trebleMode, std::integral_constant<Delay, ring>());
        default: return f(trebleMode, std::integral_constant<Delay, sequential>());
        }
    };
    switch (treble.mode()) {
    case through: return bassModes(std::integral_constant<Delay, through>());
    case ring: return bassModes(std::integral_constant<Delay, ring>());
    default: return bassModes(std::integral_constant<Delay, sequential>());
    }
}

// The delay forms a part runs in, for the tests' build of the loops.
inline void countDelayForms(LoopWorkspace& ws, Delay treble, Delay bass)
{
    for (Delay form : {treble, bass}) {
        if (form == ring) FERNLOW2_PATH_COUNT(ws, ring);
        if (form == through) FERNLOW2_PATH_COUNT(ws, through);
        if (form == sequential) FERNLOW2_PATH_COUNT(ws, sequential);
    }
    (void)ws;
}

template <bool FoldBack, typename Sample, typename Out, bool Tabled>
FERNLOW2_TARGET void runBlock(Block<Sample, Out, Tabled>& b, LoopWorkspace& ws, int32_t frames)
{
    withDelayModes(b.treble, b.bass, [&](auto trebleMode, auto bassMode) FERNLOW2_TARGET {
        countDelayForms(ws, trebleMode, bassMode);
        b.template run<FoldBack, decltype(trebleMode)::value, decltype(bassMode)::value>(frames);
    });
}

// Whether each stage may have a table made this block (see settingsLasted); asked once a block.
struct TableUse {
    bool treble, bass;
};

inline TableUse lastingSettings(LoopWorkspace& ws, const BlockSettings& k)
{
    return {settingsLasted(ws.trebleTable, k.trebleStage), settingsLasted(ws.bassTable, k.bassStage)};
}

// Calls part(tabled, first, count, treble, bass) for runs of the block's frames: with both
// stages on their segment tables, the tables and the stages' entries; otherwise, while a stage is
// off its table (settings changed within its segment, or just cleared) and until that segment
// ends, or for the whole block when a stage's segments are too long for a table, with positions
// added as in BezierStage.h.
template <typename Part>
FERNLOW2_TARGET void runParts(const BlockSettings& k, const SignalState& st, LoopWorkspace& ws, int32_t frames,
                              TableUse use, Part&& part)
{
    int32_t first = 0;
    while (first < frames) {
        const int32_t treble = segmentEntry(ws.trebleTable, st.trebleStage, k.trebleStage, use.treble);
        const int32_t bass = segmentEntry(ws.bassTable, st.bassStage, k.bassStage, use.bass);
        if (treble >= 0 && bass >= 0)
            return part(std::true_type(), first, frames - first, TableCursor{&ws.trebleTable, treble},
                        TableCursor{&ws.bassTable, bass});
        int32_t n = frames - first;
        if (treble != kNoTable && bass != kNoTable) {
            const int32_t trebleEnd = treble >= 0 ? 0 : framesToSegmentEnd(st.trebleStage, k.trebleStage);
            const int32_t bassEnd = bass >= 0 ? 0 : framesToSegmentEnd(st.bassStage, k.bassStage);
            const int32_t end = trebleEnd > bassEnd ? trebleEnd : bassEnd;
            if (end < n) n = end;
        }
        part(std::false_type(), first, n, TableCursor{}, TableCursor{});
        first += n;
    }
}

// A block in parts, both vector loops' way: part(tabled, in left, in right, out left, out right,
// frames, treble, bass) processes one part; with Tables, the parts of runParts, otherwise the
// whole block with positions added. The 32-bit path goes in runs whose outputs wait undithered
// in the workspace, dithered into the samples after each run.
template <bool Tables, typename Sample, typename Part>
FERNLOW2_TARGET void processInParts(const BlockSettings& k, const SignalState& st, LoopWorkspace& ws,
                                    const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int32_t frames,
                                    Part&& part)
{
    // Blocks that ask the segment tables may make them again: the staggered table's hint goes.
    if constexpr (Tables) ws.staggeredTable.hinted = false;
    const TableUse use = Tables ? lastingSettings(ws, k) : TableUse{false, false};
    auto parts = [&](int32_t n, auto&& f) FERNLOW2_TARGET {
        if constexpr (Tables)
            runParts(k, st, ws, n, use, f);
        else
            f(std::false_type(), 0, n, TableCursor{}, TableCursor{});
    };
    if constexpr (std::is_same<Sample, float>::value) {
        Undithered* const pending = ws.pending;
        for (int32_t run = 0; run < frames; run += kUnditheredRun) {
            const int32_t n = frames - run < kUnditheredRun ? frames - run : kUnditheredRun;
            parts(n, [&](auto tabled, int32_t first, int32_t count, TableCursor treble, TableCursor bass)
                         FERNLOW2_TARGET {
                part(tabled, inL + run + first, inR + run + first, pending + first, pending + first, count, treble,
                     bass);
            });
            storeDithered(pending, outL + run, outR + run, n);
        }
    } else {
        parts(frames, [&](auto tabled, int32_t first, int32_t count, TableCursor treble, TableCursor bass)
                          FERNLOW2_TARGET {
            part(tabled, inL + first, inR + first, outL + first, outR + first, count, treble, bass);
        });
    }
}

// Out of line, so that the host's entry, which calls it, stays small for the loops that do not.
template <typename Sample>
FERNLOW2_TARGET __attribute__((noinline)) void processFrames(const BlockSettings& k, SignalState& st,
                                                            LoopWorkspace& ws, const Sample* inL, const Sample* inR,
                                                            Sample* outL, Sample* outR, int32_t frames)
{
    if (frames <= 0) return;
    processInParts<true>(k, st, ws, inL, inR, outL, outR, frames,
                         [&](auto tabled, const Sample* l, const Sample* r, auto* outLeft, auto* outRight,
                             int32_t count, TableCursor treble, TableCursor bass) FERNLOW2_TARGET {
                             using Out = std::remove_pointer_t<decltype(outLeft)>;
                             constexpr bool kTabled = decltype(tabled)::value;
                             if (kTabled)
                                 FERNLOW2_PATH_COUNT(ws, tabled);
                             else
                                 FERNLOW2_PATH_COUNT(ws, added);
                             Block<Sample, Out, kTabled> b(k, st, l, r, outLeft, outRight, treble, bass);
                             if (k.foldBack)
                                 runBlock<true>(b, ws, count);
                             else
                                 runBlock<false>(b, ws, count);
                             b.storeTo(st);
                             if constexpr (kTabled) b.leaveEntries(ws);
                         });
}
