// The block loop for processors with 256-bit registers. The two stages are staggered by a frame,
// so that one register of four lanes holds the treble stage of frame j (low half) beside the
// bass stage of frame j - 1 (high half), and one set of instructions draws both curves. Each lane
// still sees the same IEEE operations in the same order as in FrameLoop.h.
//
// Included by Equaliser.cpp after FrameLoop.h, in the same namespace, with FERNLOW2_TARGET
// naming the instruction set.

// How the loop staggers a block of n frames. Step j draws the treble stage of frame j (low half)
// and the bass stage and mix of frame j - 1 (high half); it reads frame j + 1's input ahead, so
// the chain from input to curve starts early, and holds frame j - 1's output for a step, so its
// store, which would wait for the step's longest chain, waits for nothing.
//
//   step      treble stage   bass stage, mix   output stored   input read
//   0         frame 0        -                 -               frame 1
//   1         frame 1        frame 0           -               frame 2
//   2         frame 2        frame 1           frame 0         frame 3
//   j         frame j        frame j - 1       frame j - 2     frame j + 1
//   n - 1     frame n - 1    frame n - 2       frame n - 3     -
//   n         -              frame n - 1       frame n - 2     -
//   after     -              -                 frame n - 1
//
// Frame 0's input is read before step 0. Steps 3 to n - 2 fill every column: they run in the
// block's delay modes. The others, steps 0 to 2 and the last two (every step of a block shorter
// than kShortestLongBlock), fill the columns shapeOf gives them, with indexed delays.

// The columns a step fills, as one number so that it can be a template argument.
struct StepShape {
    bool treble, bass, readNext;
    bool held;  // an output is waiting before the step, and is stored

    constexpr int code() const { return (treble ? 1 : 0) | (bass ? 2 : 0) | (readNext ? 4 : 0) | (held ? 8 : 0); }
    static constexpr StepShape of(int code)
    {
        return {(code & 1) != 0, (code & 2) != 0, (code & 4) != 0, (code & 8) != 0};
    }
};

constexpr int32_t kFirstFullStep = 3;
// From this length on, steps 0 to 2 and the last two have the same columns in every block.
constexpr int32_t kShortestLongBlock = kFirstFullStep + 1;

constexpr int shapeOf(int32_t j, int32_t frames)
{
    return StepShape{j < frames, j >= 1, j + 1 < frames, j >= 2}.code();
}

constexpr int kFullStep = shapeOf(kFirstFullStep, kShortestLongBlock + 1);
static_assert(kFullStep == StepShape{true, true, true, true}.code(), "full steps fill every column");

// The last full step of a block of n frames is step n - kLastFullStepFromEnd.
constexpr int32_t kLastFullStepFromEnd = 2;
static_assert(shapeOf(kShortestLongBlock + 1 - kLastFullStepFromEnd, kShortestLongBlock + 1) == kFullStep &&
                  shapeOf(kShortestLongBlock + 2 - kLastFullStepFromEnd, kShortestLongBlock + 1) != kFullStep,
              "the steps after the last full one");

// Where the staggered table's rows meet the stages' tables. Step j takes treble frame j and bass
// frame j - 1, so the row of the first full step is the one after the treble stage's first
// kFirstFullStep + 1 frames of the block and the bass stage's first kFirstFullStep; after the last
// full row, the block's last steps take the treble stage one frame on and the bass stage two.
constexpr int32_t kTrebleFramesToFirstRow = kFirstFullStep + 1;
constexpr int32_t kBassFramesToFirstRow = kFirstFullStep;
constexpr int32_t kTrebleFramesAfterLastRow = kLastFullStepFromEnd - 1;
constexpr int32_t kBassFramesAfterLastRow = kLastFullStepFromEnd;
// From a block's last full row to the next block's first: the same for both stages, as each step
// moves both one entry on.
constexpr int32_t kRowsToNextBlock = kTrebleFramesAfterLastRow + kTrebleFramesToFirstRow;
static_assert(kRowsToNextBlock == kBassFramesAfterLastRow + kBassFramesToFirstRow, "both stages meet the same row");

// Tabled: the full steps read t, 1 - t and the segment ends of both halves from one row of the
// stages' StaggeredTable (BezierStage.h) instead of adding, multiplying and comparing: 7 % less
// time on the 64-bit path at the defaults. The stages' own tables, one pointer each, had left
// this loop short of registers once the generators took a general register.
template <typename Sample, bool FoldBack, typename Out = Sample, bool Tabled = false>
struct StaggeredBlock {
    Block<Sample, Out> b;
    __m256d newest, middle, oldest, position, increment, scale;
    // The sums apart: a segment end copies one into its stage's newest point, and a shared
    // register would make the treble points wait for the bass sum, which waits for the last
    // treble curve, a chain through every treble segment end.
    __m128d trebleSum, bassSum, trebleIncrement, bassIncrement;
    // (d - c) * first + c * second: the fold-back in the low half (ratio, 1.0), the mix in the high
    // half (midGain, bassGain).
    __m256d bandFirst, bandSecond;
    __m128d curvePrev, foldedPrev;  // the treble curve of frame j - 1, and that plus the treble band
    // Read one step ahead, so that the chain from input to curve starts early: the guarded input
    // of frame j, and (noise.centred() of) the generators after frame j - 1's step, which the
    // dither of frame j - 1 uses. The generators themselves are then one frame ahead.
    __m128d nextX, pendingCentred;
    // Tabled: the row of the next full step in the block's StaggeredTable, the table's rows, and
    // the stages' positions by entry (full steps keep no position of their own).
    const double* row = nullptr;
    const double* rowsBegin = nullptr;
    const double* rowsEnd = nullptr;
    const double* treblePositions = nullptr;
    const double* bassPositions = nullptr;
    // The output not yet stored. Its noise needs no holding: a 32-bit output's is put aside as
    // soon as the step draws it, and a 64-bit output has none.
    __m128d heldY;
    static_assert(std::is_same<Out, double>::value || std::is_same<Out, Undithered>::value,
                  "outputs are stored as they are or put aside for the dither pass");

    FERNLOW2_TARGET static __m256d pack(__m128d low, __m128d high)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
    }
    FERNLOW2_TARGET static __m128d low(__m256d v) { return _mm256_castpd256_pd128(v); }
    FERNLOW2_TARGET static __m128d high(__m256d v) { return _mm256_extractf128_pd(v, 1); }

    FERNLOW2_TARGET explicit StaggeredBlock(const Block<Sample, Out>& block)
        : b(block),
          newest(pack(b.treble.newest, b.bass.newest)),
          middle(pack(b.treble.middle, b.bass.middle)),
          oldest(pack(b.treble.oldest, b.bass.oldest)),
          position(pack(b.treble.position, b.bass.position)),
          increment(pack(b.treble.increment, b.bass.increment)),
          scale(pack(b.treble.scale, b.bass.scale)),
          trebleSum(b.treble.sum),
          bassSum(b.bass.sum),
          trebleIncrement(b.treble.increment),
          bassIncrement(b.bass.increment),
          bandFirst(pack(b.ratio, b.midGain)),
          bandSecond(pack(_mm_set1_pd(1.0), b.bassGain)),
          curvePrev(_mm_setzero_pd()),
          foldedPrev(_mm_setzero_pd()),
          nextX(_mm_setzero_pd()),
          pendingCentred(_mm_setzero_pd()),
          heldY(_mm_setzero_pd())
    {
    }

    FERNLOW2_TARGET void useTable(const StaggeredTable& table, int32_t firstRow, const SegmentTable& treble,
                                  const SegmentTable& bass)
    {
        rowsBegin = table.rowData();
        rowsEnd = rowsBegin + table.rows * StaggeredTable::kRow;
        row = rowsBegin + firstRow * StaggeredTable::kRow;
        treblePositions = treble.position;
        bassPositions = bass.position;
    }

    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void nextRow()
    {
        row += StaggeredTable::kRow;
        if (row == rowsEnd) row = rowsBegin;
    }

    const double* lastRow() const { return (row == rowsBegin ? rowsEnd : row) - StaggeredTable::kRow; }

    // After full steps, for the steps that add their positions: the positions of the last row.
    FERNLOW2_TARGET void positionsFromTable()
    {
        int32_t te, be;
        rowEntries(lastRow(), te, be);
        position = pack(_mm_set1_pd(treblePositions[te]), _mm_set1_pd(bassPositions[be]));
    }

    // Where the next block finds its stages, so that it need not search: the row of its first full
    // step and the positions it starts from, after unpack. The segment tables' last entries are
    // left as they are: a block that does search finds its entries from the positions.
    FERNLOW2_TARGET void leaveHints(LoopWorkspace& ws) const
    {
        StaggeredTable& table = ws.staggeredTable;
        const int32_t last = static_cast<int32_t>((lastRow() - rowsBegin) / StaggeredTable::kRow);
        table.nextRow = entryAfter(last, kRowsToNextBlock, table.rows);
        table.hinted = true;
        table.hintTreblePosition = _mm_cvtsd_f64(b.treble.position);
        table.hintBassPosition = _mm_cvtsd_f64(b.bass.position);
    }

    FERNLOW2_TARGET void unpack()
    {
        b.treble.newest = low(newest);
        b.bass.newest = high(newest);
        b.treble.middle = low(middle);
        b.bass.middle = high(middle);
        b.treble.oldest = low(oldest);
        b.bass.oldest = high(oldest);
        b.treble.sum = trebleSum;
        b.bass.sum = bassSum;
        b.treble.position = low(position);
        b.bass.position = high(position);
    }

    // Segment ends, as accumulate() in FrameLoop.h, for the halves whose position passed 1.0.
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void endSegments()
    {
        endSegments(_mm256_movemask_pd(_mm256_cmp_pd(position, _mm256_set1_pd(1.0), _CMP_GT_OQ)));
    }
    // Bit 0 for the treble half, bit 2 for the bass half.
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void endSegments(int ended)
    {
        if (ended & 1) {
            oldest = _mm256_blend_pd(oldest, middle, 3);
            middle = _mm256_blend_pd(middle, newest, 3);
            newest = _mm256_blend_pd(newest, _mm256_castpd128_pd256(trebleSum), 3);
            position = _mm256_blend_pd(position, _mm256_setzero_pd(), 3);
            trebleSum = _mm_setzero_pd();
        }
        if (ended & 4) {
            oldest = _mm256_blend_pd(oldest, middle, 12);
            middle = _mm256_blend_pd(middle, newest, 12);
            newest = _mm256_insertf128_pd(newest, bassSum, 1);
            position = _mm256_blend_pd(position, _mm256_setzero_pd(), 12);
            bassSum = _mm_setzero_pd();
        }
    }

    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE __m256d curve() const
    {
        const __m256d t = _mm256_mul_pd(scale, position);
        return curve(t, _mm256_sub_pd(_mm256_set1_pd(1.0), t));
    }
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE __m256d curve(__m256d t, __m256d u) const
    {
        const __m256d a = _mm256_add_pd(_mm256_mul_pd(u, oldest), _mm256_mul_pd(t, middle));
        const __m256d bb = _mm256_add_pd(_mm256_mul_pd(t, newest), _mm256_mul_pd(u, middle));
        return _mm256_mul_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, u), middle), _mm256_mul_pd(bb, t)),
                             _mm256_set1_pd(0.25));
    }

    // Puts frame j - 1's output aside, after storing the one waiting (frame j - 2). Storing at
    // once cost 25 % more time on the 32-bit path: a store waiting for its data holds up every
    // instruction after it from retiring.
    template <bool Held>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void hold(__m128d y, int32_t j)
    {
        if constexpr (Held) store(j - 2);
        heldY = y;
    }

    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void store(int32_t i)
    {
        if constexpr (std::is_same<Out, Undithered>::value)
            _mm_storeu_pd(b.outL[i].y, heldY);
        else
            storeAfterStep(heldY, _mm_setzero_pd(), b.outL, b.outR, i);
    }

    // The end of frame j: the generators take its step, and a 32-bit output's noise is put aside.
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void endFrame(int32_t j)
    {
        b.noise.step();
        pendingCentred = b.noise.centred();
        if constexpr (std::is_same<Out, Undithered>::value) _mm_storeu_pd(b.outL[j].centred, pendingCentred);
    }

    // Written as a blend of the right sample broadcast, which the compiler turns into one insert
    // that reads the sample itself: an instruction fewer per frame than loading it first.
    static FERNLOW2_TARGET inline __m128d loadInput(const float* l, const float* r, int32_t i)
    {
        return _mm_cvtps_pd(_mm_blend_ps(_mm_load_ss(l + i), _mm_broadcast_ss(r + i), 2));
    }
    static FERNLOW2_TARGET inline __m128d loadInput(const double* l, const double* r, int32_t i)
    {
        return load(l, r, i);
    }

    FERNLOW2_TARGET inline void readAhead(int32_t j)
    {
        nextX = guarded(loadInput(b.inL, b.inR, j), pendingCentred);
    }

    // Step j of the table above, with the columns Shape fills; the delays as in Block::frame.
    // FromTable: a full step reads its row instead of adding its positions.
    template <Delay TrebleMode, Delay BassMode, int Shape, bool FromTable = Tabled>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void step(int32_t j, Pair* trebleSlot, Pair* bassSlot, __m128d& lastX,
                                                     __m128d& lastC)
    {
        using B = Block<Sample, Out>;
        constexpr StepShape shape = StepShape::of(Shape);
        const __m128d x = nextX;
        if constexpr (shape.treble) trebleSum = _mm_add_pd(_mm_mul_pd(x, trebleIncrement), trebleSum);
        if constexpr (shape.bass) bassSum = _mm_add_pd(_mm_mul_pd(curvePrev, bassIncrement), bassSum);
        __m256d c;
        if constexpr (FromTable && Shape == kFullStep) {
            int64_t ended;
            std::memcpy(&ended, row + StaggeredTable::kEnds, sizeof ended);
            const __m256d t = _mm256_load_pd(row), u = _mm256_load_pd(row + 4);
            nextRow();
            endSegments(static_cast<int>(ended));
            c = curve(t, u);
        } else {
            // A stage that sits this step out adds 0.0 to its position: no change, no segment end.
            const __m256d added = shape.treble && shape.bass ? increment
                                  : shape.treble ? _mm256_blend_pd(increment, _mm256_setzero_pd(), 12)
                                                 : _mm256_blend_pd(increment, _mm256_setzero_pd(), 3);
            position = _mm256_add_pd(added, position);
            endSegments();
            c = curve();
        }
        if constexpr (shape.treble && shape.bass && FoldBack) {
            // Both halves in one go; c * 1.0 is c, and the sums are those of the halves below.
            const __m128d d = B::template delayed<TrebleMode>(b.treble, trebleSlot, x, lastX);
            const __m128d e = B::template delayed<BassMode>(b.bass, bassSlot, foldedPrev, lastC);
            const __m256d band = _mm256_sub_pd(pack(d, e), c);
            const __m256d out = _mm256_add_pd(_mm256_mul_pd(band, bandFirst), _mm256_mul_pd(c, bandSecond));
            hold<shape.held>(high(out), j);
            curvePrev = low(c);
            foldedPrev = low(out);
            endFrame(j);
            if constexpr (shape.readNext) readAhead(j + 1);
            return;
        }
        if constexpr (shape.bass) {
            const __m128d bc = high(c);
            const __m128d e = B::template delayed<BassMode>(b.bass, bassSlot, foldedPrev, lastC);
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(e, bc), b.midGain), _mm_mul_pd(bc, b.bassGain));
            hold<shape.held>(y, j);
        }
        if constexpr (shape.treble) {
            const __m128d tc = low(c);
            const __m128d h = _mm_sub_pd(B::template delayed<TrebleMode>(b.treble, trebleSlot, x, lastX), tc);
            curvePrev = tc;
            foldedPrev = FoldBack ? _mm_add_pd(tc, _mm_mul_pd(b.ratio, h)) : tc;
            endFrame(j);
            if constexpr (shape.readNext) readAhead(j + 1);
        }
    }

    // A step outside the full ones. Rings and straight-through delays run as in the full steps,
    // sequential ones through their index (an edge step has no run of slots). FirstFrame: the
    // step holds the stage's first frame of the block, whose straight-through delay goes through
    // its index too, as a delay of 0 may still find the index a longer one left.
    template <Delay Mode, bool FirstFrame = false>
    static constexpr Delay kEdgeMode = Mode == sequential || (FirstFrame && Mode == through) ? indexed : Mode;

    template <Delay TrebleMode, Delay BassMode, int Shape>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void edgeStep(int32_t j, __m128d& lastX, __m128d& lastC)
    {
        // Step 0 alone has a treble column and no bass one; step 1 alone has a bass column and no
        // output held from before.
        constexpr StepShape shape = StepShape::of(Shape);
        constexpr bool trebleFirst = shape.treble && !shape.bass;
        constexpr bool bassFirst = shape.bass && !shape.held;
        step<kEdgeMode<TrebleMode, trebleFirst>, kEdgeMode<BassMode, bassFirst>, Shape, false>(j, nullptr, nullptr,
                                                                                            lastX, lastC);
    }

    // Full steps [first, first + count) in the delay modes of the block. A ring's cursor and a
    // straight-through delay's last value live through the whole block (see run).
    template <Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void steps(int32_t first, int32_t count, __m128d& lastX, __m128d& lastC)
    {
        Pair* const trebleSlot = b.treble.line + b.treble.index;
        Pair* const bassSlot = b.bass.line + b.bass.index;
        int32_t k = 0;
        // In pairs on the 64-bit path (callgrind, block 512): 62.6 instructions a frame instead of
        // 65.1 at the defaults, the same time, and 8 % less time at the longest segments. The
        // 32-bit path in pairs took 16 % more time at the defaults, with 5.4 fewer instructions.
        if constexpr (std::is_same<Sample, double>::value)
            for (; k + 1 < count; k += 2) {
                step<TrebleMode, BassMode, kFullStep>(first + k, trebleSlot + k, bassSlot + k, lastX, lastC);
                step<TrebleMode, BassMode, kFullStep>(first + k + 1, trebleSlot + k + 1, bassSlot + k + 1, lastX,
                                                      lastC);
            }
        for (; k < count; ++k)
            step<TrebleMode, BassMode, kFullStep>(first + k, trebleSlot + k, bassSlot + k, lastX, lastC);
        if constexpr (TrebleMode == sequential) b.treble.index += count;
        if constexpr (BassMode == sequential) b.bass.index += count;
        if constexpr (Tabled) positionsFromTable();
    }

    // Steps 0 to frames as the table lays them out, then the outputs still held. Each edge step
    // takes the columns of its row for the block lengths that reach it: 1, 2, 3, or longer (n
    // stands for any longer block). Blocks of 3 frames and longer end with the same step. A loop
    // over the edge rows gives the same steps, but the full steps then cost one or two more
    // instructions per frame (the registers fall out differently).
    template <Delay TrebleMode, Delay BassMode>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void run(int32_t frames)
    {
        constexpr int32_t n = kShortestLongBlock;
        static_assert(shapeOf(0, 2) == shapeOf(0, n) && shapeOf(1, 3) == shapeOf(1, n) &&
                          shapeOf(3, 3) == shapeOf(n, n),
                      "the steps that blocks of 2 and 3 frames share with longer ones");
        // A straight-through delay's last value, written to its slot once the block is done.
        __m128d lastX = _mm_setzero_pd(), lastC = _mm_setzero_pd();
        if constexpr (TrebleMode == ring) b.treble.cursor = b.treble.line + b.treble.index;
        if constexpr (BassMode == ring) b.bass.cursor = b.bass.line + b.bass.index;
        pendingCentred = b.noise.centred();
        readAhead(0);
        if (frames == 1) {
            edgeStep<TrebleMode, BassMode, shapeOf(0, 1)>(0, lastX, lastC);
            edgeStep<TrebleMode, BassMode, shapeOf(1, 1)>(1, lastX, lastC);
            store(0);
            finish<TrebleMode, BassMode, false>(lastX, lastC);
            return;
        }
        edgeStep<TrebleMode, BassMode, shapeOf(0, n)>(0, lastX, lastC);
        const int32_t last = frames - 1;
        if (last == 1) {
            edgeStep<TrebleMode, BassMode, shapeOf(1, 2)>(1, lastX, lastC);
            edgeStep<TrebleMode, BassMode, shapeOf(2, 2)>(2, lastX, lastC);
        } else {
            edgeStep<TrebleMode, BassMode, shapeOf(1, n)>(1, lastX, lastC);
            if (last == 2) {
                edgeStep<TrebleMode, BassMode, shapeOf(2, 3)>(2, lastX, lastC);
            } else {
                edgeStep<TrebleMode, BassMode, shapeOf(2, n)>(2, lastX, lastC);
                // The full steps, 3 to frames - 2; runs of them stop where a delay must wrap.
                int32_t j = kFirstFullStep;
                while (j < last) {
                    const int32_t count = b.bass.template run<BassMode>(b.treble.template run<TrebleMode>(last - j));
                    if (count > 0) {
                        steps<TrebleMode, BassMode>(j, count, lastX, lastC);
                        j += count;
                    }
                    if (j < last) {
                        edgeStep<TrebleMode, BassMode, kFullStep>(j, lastX, lastC);
                        ++j;
                        if constexpr (Tabled) nextRow();
                    }
                }
                edgeStep<TrebleMode, BassMode, shapeOf(n - 1, n)>(last, lastX, lastC);
            }
            edgeStep<TrebleMode, BassMode, shapeOf(n, n)>(frames, lastX, lastC);
        }
        store(frames - 1);
        finish<TrebleMode, BassMode, true>(lastX, lastC);
    }

    // After the last step: the cursors back to indices, a straight-through delay's last value to
    // its slot (ThroughRan: it ran beyond the first frame), the registers back to the block.
    template <Delay TrebleMode, Delay BassMode, bool ThroughRan>
    FERNLOW2_TARGET FERNLOW2_ALWAYS_INLINE void finish(__m128d lastX, __m128d lastC)
    {
        using B = Block<Sample, Out>;
        if constexpr (TrebleMode == ring || (ThroughRan && TrebleMode == through))
            B::template endRun<TrebleMode>(b.treble, 0, lastX);
        if constexpr (BassMode == ring || (ThroughRan && BassMode == through))
            B::template endRun<BassMode>(b.bass, 0, lastC);
        unpack();
    }
};

// Everything inlined into one function per combination, so that the block's state, a local
// whose address is never taken, stays in registers: members in memory could alias the samples.
// One run of at most kUnditheredRun frames, its dither pass included, so that a host's block of
// that length enters through one jump.
template <bool FoldBack, Delay TrebleMode, Delay BassMode>
FERNLOW2_TARGET FERNLOW2_OUT_OF_LINE void staggeredFloats(const BlockSettings& k, SignalState& st,
                                                          LoopWorkspace& ws, const float* inL, const float* inR,
                                                          float* outL, float* outR, int32_t frames)
{
    StaggeredBlock<float, FoldBack, Undithered> s(Block<float, Undithered>(k, st, inL, inR, ws.pending, ws.pending));
    s.template run<TrebleMode, BassMode>(frames);
    s.b.storeTo(st);
    // The pass uses no upper half, and the compiler clears them before returning but not before a
    // call in tail position: the host would get them in use (see the tests).
    _mm256_zeroupper();
    storeDithered(ws.pending, outL, outR, frames);
}

template <bool FoldBack, Delay TrebleMode, Delay BassMode>
FERNLOW2_TARGET void runStaggered(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const float* inL,
                                  const float* inR, float* outL, float* outR, int32_t frames)
{
    // The 32-bit path adds its positions: with the combined table it was no faster on Linux x86-64
    // and 5 to 8 % slower in the Windows x64 and the 32-bit x86 libraries; on today's shape it
    // takes 3 % more instructions a frame at the defaults, 22 % more a call at block 16.
    countDelayForms(ws, TrebleMode, BassMode);
    FERNLOW2_PATH_COUNT(ws, added);
    for (; frames > kUnditheredRun; frames -= kUnditheredRun, inL += kUnditheredRun, inR += kUnditheredRun,
                                    outL += kUnditheredRun, outR += kUnditheredRun)
        staggeredFloats<FoldBack, TrebleMode, BassMode>(k, st, ws, inL, inR, outL, outR, kUnditheredRun);
    staggeredFloats<FoldBack, TrebleMode, BassMode>(k, st, ws, inL, inR, outL, outR, frames);
}

// A function of its own for each form, so that each loop gets the registers to itself: both in one
// function lost the tables' gain.
template <bool FoldBack, Delay TrebleMode, Delay BassMode, bool Tabled>
FERNLOW2_TARGET __attribute__((noinline)) void staggeredDoubles(const BlockSettings& k, SignalState& st,
                                                                LoopWorkspace& ws, const double* inL,
                                                                const double* inR, double* outL, double* outR,
                                                                int32_t frames, int32_t row)
{
    if (Tabled)
        FERNLOW2_PATH_COUNT(ws, staggered);
    else
        FERNLOW2_PATH_COUNT(ws, added);
    StaggeredBlock<double, FoldBack, double, Tabled> s(Block<double>(k, st, inL, inR, outL, outR));
    if constexpr (Tabled) s.useTable(ws.staggeredTable, row, ws.trebleTable, ws.bassTable);
    s.template run<TrebleMode, BassMode>(frames);
    s.b.storeTo(st);
    if constexpr (Tabled) s.leaveHints(ws);
}

// A 64-bit block that did not find its hint: out of line, so that one that does enters through
// a few compares and a jump.
template <bool FoldBack, Delay TrebleMode, Delay BassMode>
FERNLOW2_TARGET __attribute__((noinline)) void searchedStaggered(const BlockSettings& k, SignalState& st,
                                                                 LoopWorkspace& ws, const double* inL,
                                                                 const double* inR, double* outL, double* outR,
                                                                 int32_t frames)
{
    auto part = [&](auto tabled, const double* l, const double* r, double* outLeft, double* outRight, int32_t count,
                    TableCursor treble, TableCursor bass) FERNLOW2_TARGET {
        if (decltype(tabled)::value && count > kShortestLongBlock) {
            const SegmentTable& tt = ws.trebleTable;
            const SegmentTable& bt = ws.bassTable;
            const int32_t row =
                staggeredRow(ws.staggeredTable, tt, entryAfter(treble.entry, kTrebleFramesToFirstRow, tt.entries), bt,
                             entryAfter(bass.entry, kBassFramesToFirstRow, bt.entries));
            if (row >= 0)
                return staggeredDoubles<FoldBack, TrebleMode, BassMode, true>(k, st, ws, l, r, outLeft, outRight,
                                                                              count, row);
        }
        staggeredDoubles<FoldBack, TrebleMode, BassMode, false>(k, st, ws, l, r, outLeft, outRight, count, 0);
    };
    processInParts<true>(k, st, ws, inL, inR, outL, outR, frames, part);
}

// The 64-bit path reads its full steps from the stages' StaggeredTable in the parts of a block
// where both stages are on their segment tables (see runParts), and adds its positions in the
// others.
template <bool FoldBack, Delay TrebleMode, Delay BassMode>
FERNLOW2_TARGET void runStaggered(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const double* inL,
                                  const double* inR, double* outL, double* outR, int32_t frames)
{
    countDelayForms(ws, TrebleMode, BassMode);
    // Where the last block left its stages, at the same settings: its hint, without searching.
    if (frames > kShortestLongBlock && ws.staggeredTable.leftAt(st.trebleStage.cyclePosition, k.trebleStage,
                                                                 st.bassStage.cyclePosition, k.bassStage))
        return staggeredDoubles<FoldBack, TrebleMode, BassMode, true>(k, st, ws, inL, inR, outL, outR, frames,
                                                                      ws.staggeredTable.nextRow);
    searchedStaggered<FoldBack, TrebleMode, BassMode>(k, st, ws, inL, inR, outL, outR, frames);
}

// The delay modes that earn their code, from callgrind counts at block 512 (instructions per
// frame, 64-bit path, measured before the delay lines were interleaved) against a build with all
// nine pairs in both fold-back forms, 36 functions and 305 KB of the 64-bit library's text; these
// 14 leave 166 KB:
// - treble delay 0 (the default crossover) straight through: 68.5 at the defaults, 74.4 as a ring;
// - bass delay 0 (crossover above about 0.7) as a ring: 71.6 instead of 65.6;
// - no fold-back (mid at 0) in rings only: 71.3 and 67.4 instead of 67.4 and 63.6 at the default
//   and the longest segments, still about what the default settings cost.
template <bool FoldBack, Delay TrebleMode, typename Sample>
FERNLOW2_TARGET void withBassMode(Delay bassMode, const BlockSettings& k, SignalState& st, LoopWorkspace& ws,
                                  const Sample* inL, const Sample* inR, Sample* outL, Sample* outR, int32_t frames)
{
    if (bassMode == sequential)
        return runStaggered<FoldBack, TrebleMode, sequential>(k, st, ws, inL, inR, outL, outR, frames);
    runStaggered<FoldBack, TrebleMode, ring>(k, st, ws, inL, inR, outL, outR, frames);
}

template <bool FoldBack, typename Sample>
FERNLOW2_TARGET void withDelayModes(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const Sample* inL,
                                    const Sample* inR, Sample* outL, Sample* outR, int32_t frames)
{
    if (!FoldBack) return runStaggered<FoldBack, ring, ring>(k, st, ws, inL, inR, outL, outR, frames);
    const Delay bassMode = delayMode(k.bassStage.delayLength);
    switch (delayMode(k.trebleStage.delayLength)) {
    case through: return withBassMode<FoldBack, through>(bassMode, k, st, ws, inL, inR, outL, outR, frames);
    case ring: return withBassMode<FoldBack, ring>(bassMode, k, st, ws, inL, inR, outL, outR, frames);
    default: return withBassMode<FoldBack, sequential>(bassMode, k, st, ws, inL, inR, outL, outR, frames);
    }
}

template <typename Sample>
FERNLOW2_TARGET void processStaggered(const BlockSettings& k, SignalState& st, LoopWorkspace& ws, const Sample* inL,
                                      const Sample* inR, Sample* outL, Sample* outR, int32_t frames)
{
    if (frames <= 0) return;
    if (k.foldBack)
        withDelayModes<true>(k, st, ws, inL, inR, outL, outR, frames);
    else
        withDelayModes<false>(k, st, ws, inL, inR, outL, outR, frames);
}
