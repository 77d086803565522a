// The block loop for processors with 256-bit registers. The two stages are staggered by a frame,
// so that one register of four lanes holds the treble stage of frame j (low half) beside the
// bass stage of frame j - 1 (high half), and one set of instructions draws both curves. Each lane
// still sees the same IEEE operations in the same order as in FrameLoop.h.
//
// Included by Equaliser.cpp after FrameLoop.h, in the same namespace, with FERNLOW2_TARGET
// naming the instruction set.

template <typename Sample>
struct StaggeredBlock {
    Block<Sample> b;
    __m256d newest, middle, oldest, position, increment, scale;
    // (d - c) * first + c * second: the fold-back in the low half (ratio, 1.0), the mix in the high
    // half (midGain, bassGain).
    __m256d bandFirst, bandSecond;
    __m128d curvePrev, foldedPrev;  // the treble curve of frame j - 1, and that plus the treble band
    // Read one step ahead, so that the chain from input to curve starts early: the guarded input
    // of frame j, and (noise.centred() of) the generators after frame j - 1's step, which the
    // dither of frame j - 1 uses. The generators themselves are then one frame ahead.
    __m128d nextX, pendingCentred;
    __m128d heldY[2], heldCentred[2];             // outputs not yet stored, and their noise

    FERNLOW2_TARGET static __m256d pack(__m128d low, __m128d high)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    FERNLOW2_TARGET static __m128d low(__m256d v) { return _mm256_castpd256_pd128(v); }
    FERNLOW2_TARGET static __m128d high(__m256d v) { return _mm256_extractf128_pd(v, 1); }

    FERNLOW2_TARGET explicit StaggeredBlock(const Block<Sample>& block)
        : b(block),
          newest(pack(b.treble.newest, b.bass.newest)),
          middle(pack(b.treble.middle, b.bass.middle)),
          oldest(pack(b.treble.oldest, b.bass.oldest)),
          position(pack(b.treble.position, b.bass.position)),
          increment(pack(b.treble.increment, b.bass.increment)),
          scale(pack(b.treble.scale, b.bass.scale)),
          bandFirst(pack(b.ratio, b.midGain)),
          bandSecond(pack(_mm_set1_pd(1.0), b.bassGain)),
          curvePrev(_mm_setzero_pd()),
          foldedPrev(_mm_setzero_pd()),
          nextX(_mm_setzero_pd()),
          pendingCentred(_mm_setzero_pd()),
          heldY{_mm_setzero_pd(), _mm_setzero_pd()},
          heldCentred{_mm_setzero_pd(), _mm_setzero_pd()}
    {
    }

    FERNLOW2_TARGET void unpack()
    {
        b.treble.newest = low(newest);
        b.bass.newest = high(newest);
        b.treble.middle = low(middle);
        b.bass.middle = high(middle);
        b.treble.oldest = low(oldest);
        b.bass.oldest = high(oldest);
        b.treble.position = low(position);
        b.bass.position = high(position);
    }

    // Segment ends, as accumulate() in FrameLoop.h, for the halves whose position passed 1.0.
    FERNLOW2_TARGET inline void endSegments()
    {
        const int ended = _mm256_movemask_pd(_mm256_cmp_pd(position, _mm256_set1_pd(1.0), _CMP_GT_OQ));
        if (ended & 1) {
            oldest = _mm256_blend_pd(oldest, middle, 3);
            middle = _mm256_blend_pd(middle, newest, 3);
            newest = _mm256_insertf128_pd(newest, b.treble.sum, 0);
            position = _mm256_blend_pd(position, _mm256_setzero_pd(), 3);
            b.treble.sum = _mm_setzero_pd();
        }
        if (ended & 4) {
            oldest = _mm256_blend_pd(oldest, middle, 12);
            middle = _mm256_blend_pd(middle, newest, 12);
            newest = _mm256_insertf128_pd(newest, b.bass.sum, 1);
            position = _mm256_blend_pd(position, _mm256_setzero_pd(), 12);
            b.bass.sum = _mm_setzero_pd();
        }
    }

    FERNLOW2_TARGET inline __m256d curve() const
    {
        const __m256d t = _mm256_mul_pd(scale, position);
        const __m256d u = _mm256_sub_pd(_mm256_set1_pd(1.0), t);
        const __m256d a = _mm256_add_pd(_mm256_mul_pd(u, oldest), _mm256_mul_pd(t, middle));
        const __m256d bb = _mm256_add_pd(_mm256_mul_pd(t, newest), _mm256_mul_pd(u, middle));
        return _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, u), middle), _mm256_mul_pd(bb, t)),
                             _mm256_set1_pd(0.25));
    }

    // The treble stage of frame j (when Treble) and the bass stage with the mix and the end of
    // frame j - 1 (when Bass); the delays as in Block::frame.
    template <int Held>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void hold(__m128d y, int32_t j)
    {
        if (Held == 2) {
            storeAfterStep(heldY[0], heldCentred[0], b.outL, b.outR, j - 3);
            heldY[0] = heldY[1];
            heldCentred[0] = heldCentred[1];
        }
        heldY[Held == 0 ? 0 : 1] = y;
        heldCentred[Held == 0 ? 0 : 1] = pendingCentred;
    }

    FERNLOW2_TARGET inline void readAhead(int32_t j)
    {
        nextX = guarded(load(b.inL, b.inR, j), pendingCentred);
    }

    // Frame j - 1's output is stored two steps later, in step j + 2 (Held: how many are waiting),
    // so that its dither and stores, which wait for the longest chain of the step, come after the
    // next steps' work rather than before it.
    template <bool Treble, bool Bass, bool FoldBack, Delay TrebleMode, Delay BassMode, bool ReadNext = true,
              int Held = 2>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void step(int32_t j, double* trebleSlot, double* bassSlot, __m128d& lastX,
                                     __m128d& lastC)
    {
        using B = Block<Sample>;
        const __m128d x = nextX;
        if (Treble) b.treble.sum = _mm_add_pd(_mm_mul_pd(x, b.treble.increment), b.treble.sum);
        if (Bass) b.bass.sum = _mm_add_pd(_mm_mul_pd(curvePrev, b.bass.increment), b.bass.sum);
        // A stage that sits this step out adds 0.0 to its position: no change, no segment end.
        const __m256d added = Treble && Bass ? increment
                              : Treble       ? _mm256_blend_pd(increment, _mm256_setzero_pd(), 12)
                                             : _mm256_blend_pd(increment, _mm256_setzero_pd(), 3);
        position = _mm256_add_pd(added, position);
        endSegments();
        const __m256d c = curve();
        if (Treble && Bass && FoldBack) {
            // Both halves in one go; c * 1.0 is c, and the sums are those of the halves below.
            const __m128d d = B::template delayed<TrebleMode>(b.treble, trebleSlot, x, lastX);
            const __m128d e = B::template delayed<BassMode>(b.bass, bassSlot, foldedPrev, lastC);
            const __m256d band = _mm256_sub_pd(pack(d, e), c);
            const __m256d out = _mm256_add_pd(_mm256_mul_pd(band, bandFirst), _mm256_mul_pd(c, bandSecond));
            hold<Held>(high(out), j);
            curvePrev = low(c);
            foldedPrev = low(out);
            b.noise.step();  // the end of frame j
            pendingCentred = b.noise.centred();
            if (ReadNext) readAhead(j + 1);
            return;
        }
        if (Bass) {
            const __m128d bc = high(c);
            const __m128d e = B::template delayed<BassMode>(b.bass, bassSlot, foldedPrev, lastC);
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, bc), b.midGain), _mm_mul_pd(bc, b.bassGain));
            hold<Held>(y, j);
        }
        if (Treble) {
            const __m128d tc = low(c);
            const __m128d h = _mm_sub_pd(B::template delayed<TrebleMode>(b.treble, trebleSlot, x, lastX), tc);
            curvePrev = tc;
            foldedPrev = FoldBack ? _mm_add_pd(tc, _mm_mul_pd(b.ratio, h)) : tc;
            b.noise.step();  // the end of frame j
            pendingCentred = b.noise.centred();
            if (ReadNext) readAhead(j + 1);
        }
    }

    // Steps [first, first + count) in the delay modes of the block (treble frames first..,
    // bass frames first - 1..).
    template <bool FoldBack, Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void steps(int32_t first, int32_t count)
    {
        using B = Block<Sample>;
        B::template beginRun<TrebleMode>(b.treble);
        B::template beginRun<BassMode>(b.bass);
        double* const trebleSlot = b.treble.line + b.treble.index;
        double* const bassSlot = b.bass.line + b.bass.index;
        __m128d lastX = _mm_setzero_pd(), lastC = _mm_setzero_pd();
        for (int32_t k = 0; k < count; ++k)
            step<true, true, FoldBack, TrebleMode, BassMode>(first + k, trebleSlot + k, bassSlot + k, lastX, lastC);
        B::template endRun<TrebleMode>(b.treble, count, lastX);
        B::template endRun<BassMode>(b.bass, count, lastC);
    }

    // Step 0 (the treble stage of frame 0), steps 1 to frames - 1, then step `frames` (the bass
    // stage of the last frame), and the outputs still held. The last full step reads no input
    // after the block; steps 1 and 2 find fewer outputs held.
    template <bool FoldBack, Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void run(int32_t frames)
    {
        __m128d unused;
        pendingCentred = b.noise.centred();
        readAhead(0);
        if (frames == 1) {
            step<true, false, FoldBack, indexed, indexed, false>(0, nullptr, nullptr, unused, unused);
            step<false, true, FoldBack, indexed, indexed, false, 0>(1, nullptr, nullptr, unused, unused);
            storeAfterStep(heldY[0], heldCentred[0], b.outL, b.outR, 0);
            unpack();
            return;
        }
        step<true, false, FoldBack, indexed, indexed>(0, nullptr, nullptr, unused, unused);
        const int32_t last = frames - 1;
        if (last == 1) {
            step<true, true, FoldBack, indexed, indexed, false, 0>(1, nullptr, nullptr, unused, unused);
            step<false, true, FoldBack, indexed, indexed, false, 1>(2, nullptr, nullptr, unused, unused);
        } else {
            step<true, true, FoldBack, indexed, indexed, true, 0>(1, nullptr, nullptr, unused, unused);
            if (last == 2) {
                step<true, true, FoldBack, indexed, indexed, false, 1>(2, nullptr, nullptr, unused, unused);
            } else {
                step<true, true, FoldBack, indexed, indexed, true, 1>(2, nullptr, nullptr, unused, unused);
                int32_t j = 3;
                while (j < last) {
                    const int32_t count = b.bass.template run<BassMode>(b.treble.template run<TrebleMode>(last - j));
                    if (count > 0) {
                        steps<FoldBack, TrebleMode, BassMode>(j, count);
                        j += count;
                    }
                    if (j < last) {
                        step<true, true, FoldBack, indexed, indexed>(j, nullptr, nullptr, unused, unused);
                        ++j;
                    }
                }
                step<true, true, FoldBack, indexed, indexed, false>(last, nullptr, nullptr, unused, unused);
            }
            step<false, true, FoldBack, indexed, indexed>(frames, nullptr, nullptr, unused, unused);
        }
        storeAfterStep(heldY[0], heldCentred[0], b.outL, b.outR, frames - 2);
        storeAfterStep(heldY[1], heldCentred[1], b.outL, b.outR, frames - 1);
        unpack();
    }
};

// Everything inlined into one function per combination, so that the block's state, a local
// whose address is never taken, stays in registers: members in memory could alias the samples.
template <bool FoldBack, Delay TrebleMode, Delay BassMode, typename Sample>
FERNLOW2_TARGET void runStaggered(const BlockSettings& k, EqualiserState& st, const Sample* inL, const Sample* inR,
                                  Sample* outL, Sample* outR, int32_t frames)
{
    StaggeredBlock<Sample> s(Block<Sample>(k, st, inL, inR, outL, outR));
    s.template run<FoldBack, TrebleMode, BassMode>(frames);
    s.b.storeTo(st);
}

template <bool FoldBack, Delay TrebleMode, typename Sample>
FERNLOW2_TARGET void withBassMode(Delay bassMode, const BlockSettings& k, EqualiserState& st, const Sample* inL,
                                  const Sample* inR, Sample* outL, Sample* outR, int32_t frames)
{
    switch (bassMode) {
    case through: return runStaggered<FoldBack, TrebleMode, through>(k, st, inL, inR, outL, outR, frames);
    case ring: return runStaggered<FoldBack, TrebleMode, ring>(k, st, inL, inR, outL, outR, frames);
    default: return runStaggered<FoldBack, TrebleMode, plain>(k, st, inL, inR, outL, outR, frames);
    }
}

template <bool FoldBack, typename Sample>
FERNLOW2_TARGET void withDelayModes(const BlockSettings& k, EqualiserState& st, const Sample* inL, const Sample* inR,
                                    Sample* outL, Sample* outR, int32_t frames)
{
    const Delay bassMode = delayMode(k.bassStage.delayLength);
    switch (delayMode(k.trebleStage.delayLength)) {
    case through: return withBassMode<FoldBack, through>(bassMode, k, st, inL, inR, outL, outR, frames);
    case ring: return withBassMode<FoldBack, ring>(bassMode, k, st, inL, inR, outL, outR, frames);
    default: return withBassMode<FoldBack, plain>(bassMode, k, st, inL, inR, outL, outR, frames);
    }
}

template <typename Sample>
FERNLOW2_TARGET void processStaggered(const BlockSettings& k, EqualiserState& st, const Sample* inL,
                                      const Sample* inR, Sample* outL, Sample* outR, int32_t frames)
{
    if (frames <= 0) return;
    if (k.foldBack)
        withDelayModes<true>(k, st, inL, inR, outL, outR, frames);
    else
        withDelayModes<false>(k, st, inL, inR, outL, outR, frames);
}
