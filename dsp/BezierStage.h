// One smoothing stage for both channels: sums over segments whose length follows a crossover,
// a quadratic Bezier curve through the last three segment sums, and a compensating delay.
#pragma once

#include <cstdint>
#include <cstring>

#include "Noise.h"

// Count doubles on a Bytes boundary wherever the record holding them is (at least 8-byte aligned,
// which the 32-bit ABI does not give a double by itself), with room for the doubles skipped. Where
// they start depends on the address, so a copy moves them to its own start: a plain copy would
// leave them where the original's started.
template <int32_t Count, uintptr_t Bytes>
class AlignedDoubles {
public:
    AlignedDoubles() = default;
    AlignedDoubles(const AlignedDoubles& other) { *this = other; }
    AlignedDoubles& operator=(const AlignedDoubles& other)
    {
        if (this != &other) std::memcpy(data(), other.data(), Count * sizeof(double));
        return *this;
    }

    double* data() { return store + skipped(); }
    const double* data() const { return store + skipped(); }

private:
    static constexpr uintptr_t kSpare = Bytes / sizeof(double) - 1;
    uintptr_t skipped() const { return (Bytes - reinterpret_cast<uintptr_t>(store) % Bytes) % Bytes / sizeof(double); }
    alignas(8) double store[Count + kSpare];
};

constexpr int kMaxSegmentLength = 4096;
constexpr int kMaxDelayLength = 2047;
// The record keeps its 4101-slot line, as its layout is fixed; delays use slots 0..2047 only.
constexpr int kDelaySlots = 4101;
static_assert(kDelaySlots > kMaxDelayLength, "ring needs a spare slot");
static_assert(kMaxSegmentLength / 2 - 1 == kMaxDelayLength, "longest delay is about half the longest segment");

struct Pair {
    double l, r;
};

struct BezierStage {
    // Left and right side by side, so that one vector move serves both channels; first, so
    // that the slots are as aligned as the record.
    Pair delayLine[kDelaySlots];
    double newestL, newestR, middleL, middleR, oldestL, oldestR;
    double sumL, sumR;
    double cyclePosition;  // shared by both channels
    int32_t delayIndex;  // next slot written in both channels
};

// Per-block settings of one stage, derived from its quotient (crossover over rate scale).
struct StageSettings {
    int segmentLength;  // 1..4096
    double cycleIncrement;
    double curveScale;
    int delayLength;  // 0..2047
};

StageSettings stageSettings(double quotient);

// A stage's positions through a segment while its settings stand. After a segment end the
// position restarts at 0.0 and adds the same increment each frame, so every segment runs through
// the same positions, and the same t and 1 - t of the curve: the vector loops read them here
// instead of adding and multiplying each frame.
struct SegmentTable {
    // Longer segments gain nothing from a table, and their entries would not stay in the cache
    // between a host's short blocks. A segment of n frames has n + 1 positions (0 to 1.0) when the
    // increment is exact; rounding may add one more.
    static constexpr int32_t kLongestSegment = 256;
    static constexpr int32_t kCapacity = kLongestSegment + 2;
    double increment = 0.0;  // the settings it holds; an increment of 0.0, which no settings have: none
    double curveScale = 0.0;
    int32_t entries = 0;  // positions 0 .. entries - 1; the frame after the last one ends the segment
    int32_t lastEntry = 0;  // where the last block left its stage, tried first by the next
    double lastIncrement = 0.0, lastCurveScale = 0.0;  // the last block's settings
    double position[kCapacity];
    // t, t, 1 - t, 1 - t for each position, as two vectors of both lanes.
    AlignedDoubles<4 * kCapacity, 16> curveTerms;

    const double* terms() const { return curveTerms.data(); }
};

// The entry of the table whose position is the stage's, bit for bit, after making the table for
// these settings when the stage is at a segment's start; -1 while the stage is off the table (its
// settings changed within the segment, or it was just cleared); kNoTable for segments longer
// than a table holds.
// mayMake false leaves a table for other settings as it is, and gives kNoTable: the block then
// adds its positions throughout.
constexpr int32_t kNoTable = -2;
int32_t segmentEntrySearch(SegmentTable& table, const BezierStage& stage, const StageSettings& k, bool mayMake);

inline bool sameBits(double a, double b)
{
    return bitsOf(a) == bitsOf(b);
}

inline bool holds(const SegmentTable& table, const StageSettings& k)
{
    return table.entries > 0 && sameBits(table.increment, k.cycleIncrement) && sameBits(table.curveScale, k.curveScale);
}

// Inline for the common case, asked every block: the stage is where the last block left it.
inline int32_t segmentEntry(SegmentTable& table, const BezierStage& stage, const StageSettings& k, bool mayMake = true)
{
    if (k.segmentLength <= SegmentTable::kLongestSegment && holds(table, k) && table.lastEntry < table.entries &&
        sameBits(table.position[table.lastEntry], stage.cyclePosition))
        return table.lastEntry;
    return segmentEntrySearch(table, stage, k, mayMake);
}

// Both stages' segment tables at once, for the 256-bit loop, whose step j draws the treble stage
// of frame j beside the bass stage of frame j - 1: each step moves both stages one entry on, so the
// pairs of entries repeat every lcm(treble entries, bass entries) steps. A row per step holds what
// the step reads: t and 1 - t of both stages, and which of them ended their segment.
struct StaggeredTable {
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kRow = 12;  // doubles: t (4), 1 - t (4), ends, entries, two spare
    static constexpr int32_t kEnds = 8, kEntries = 9;
    int32_t rows = 0;  // 0: none
    // The segment tables it was made from (their settings), and the treble entry of its row 0.
    double trebleIncrement = 0.0, trebleScale = 0.0, bassIncrement = 0.0, bassScale = 0.0;
    int32_t trebleFirst = 0;
    int32_t nextRow = 0;  // where the last block left off, tried first by the next
    AlignedDoubles<kCapacity * kRow, 32> rowStore;

    const double* rowData() const { return rowStore.data(); }
};

// The row of the step after which the treble stage is at trebleEntry of its table and the bass
// stage at bassEntry of its own, after making the table for them if needed; -1 when their pairs
// repeat only after more steps than a table holds.
int32_t staggeredRowSearch(StaggeredTable& table, const SegmentTable& treble, int32_t trebleEntry,
                           const SegmentTable& bass, int32_t bassEntry);

// The entries of a row, treble and bass.
inline void rowEntries(const double* row, int32_t& treble, int32_t& bass)
{
    int64_t entries;
    std::memcpy(&entries, row + StaggeredTable::kEntries, sizeof entries);
    treble = static_cast<int32_t>(entries);
    bass = static_cast<int32_t>(entries >> 32);
}

inline bool madeFrom(const StaggeredTable& table, const SegmentTable& treble, const SegmentTable& bass)
{
    return table.rows > 0 && sameBits(table.trebleIncrement, treble.increment) &&
           sameBits(table.trebleScale, treble.curveScale) && sameBits(table.bassIncrement, bass.increment) &&
           sameBits(table.bassScale, bass.curveScale);
}

// Inline for the common case, asked every block: the stages are where the last block left them.
inline int32_t staggeredRow(StaggeredTable& table, const SegmentTable& treble, int32_t trebleEntry,
                            const SegmentTable& bass, int32_t bassEntry)
{
    if (madeFrom(table, treble, bass) && table.nextRow < table.rows) {
        int32_t te, be;
        rowEntries(table.rowData() + table.nextRow * StaggeredTable::kRow, te, be);
        if (te == trebleEntry && be == bassEntry) return table.nextRow;
    }
    return staggeredRowSearch(table, treble, trebleEntry, bass, bassEntry);
}

// Entry e of a table of `entries` moved on by n frames, n at most a few entries' worth.
inline int32_t entryAfter(int32_t e, int32_t n, int32_t entries)
{
    for (e += n; e >= entries;) e -= entries;
    return e;
}

// Whether the last block had these settings too, which it remembers for the next. Tables are made
// only for settings that last: a crossover a host moves block by block would otherwise cost a
// table every block, more than a short block's frames.
inline bool settingsLasted(SegmentTable& table, const StageSettings& k)
{
    const bool same = sameBits(table.lastIncrement, k.cycleIncrement) && sameBits(table.lastCurveScale, k.curveScale);
    table.lastIncrement = k.cycleIncrement;
    table.lastCurveScale = k.curveScale;
    return same;
}

// Frames until the stage's position passes 1.0, that frame included.
int32_t framesToSegmentEnd(const BezierStage& stage, const StageSettings& k);

// Curve points and sums 0, cyclePosition 1, delay lines 0, delayIndex 1.
void clearStage(BezierStage& stage);

inline void accumulate(BezierStage& s, const StageSettings& k, Pair v)
{
    s.sumL = v.l * k.cycleIncrement + s.sumL;
    s.sumR = v.r * k.cycleIncrement + s.sumR;
    s.cyclePosition = k.cycleIncrement + s.cyclePosition;
    if (s.cyclePosition > 1.0) {
        s.oldestL = s.middleL;
        s.middleL = s.newestL;
        s.newestL = s.sumL;
        s.oldestR = s.middleR;
        s.middleR = s.newestR;
        s.newestR = s.sumR;
        s.cyclePosition = 0.0;
        s.sumL = 0.0;
        s.sumR = 0.0;
    }
}

// A quarter of (the Bezier curve through oldest, middle, newest at t, plus the middle point).
inline Pair curve(const BezierStage& s, const StageSettings& k)
{
    const double t = k.curveScale * s.cyclePosition;
    const double u = 1.0 - t;
    const double aL = u * s.oldestL + t * s.middleL;
    const double bL = t * s.newestL + u * s.middleL;
    const double aR = u * s.oldestR + t * s.middleR;
    const double bR = t * s.newestR + u * s.middleR;
    return {((aL * u + s.middleL) + bL * t) * 0.25, ((aR * u + s.middleR) + bR * t) * 0.25};
}

// The index is compared with the block's delay length only after each write, so a shorter delay
// takes effect by wrapping to slot 0 and a longer one runs on through stale slots.
inline Pair delay(BezierStage& s, const StageSettings& k, Pair v)
{
    s.delayLine[s.delayIndex] = v;
    ++s.delayIndex;
    if (s.delayIndex > k.delayLength) s.delayIndex = 0;
    return s.delayLine[s.delayIndex];
}
