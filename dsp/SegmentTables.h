// The vector loops' tables: each stage's positions through a segment with their t and 1 - t, and
// both stages' entries paired for the 256-bit loop. They are derived from the settings and are
// never part of the signal: a block finds its stages in them by comparing bits, and a table that
// does not hold the stage's position, or none at all, only means the block adds its positions.
#pragma once

#include <cstdint>
#include <cstring>

#include "BezierStage.h"
#include "Noise.h"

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
    double increment;  // the settings it holds; an increment of 0.0, which no settings have: none
    double curveScale;
    int32_t entries;  // positions 0 .. entries - 1; the frame after the last one ends the segment
    int32_t lastEntry;  // where the last block left its stage, tried first by the next
    double lastIncrement, lastCurveScale;  // the last block's settings
    double position[kCapacity];
    // t, t, 1 - t, 1 - t for each position, as two vectors of both lanes.
    alignas(16) double curveTerms[4 * kCapacity];

    SegmentTable() { clear(); }
    // No table and no settings remembered; the entries are left as they are, unread.
    void clear()
    {
        increment = curveScale = lastIncrement = lastCurveScale = 0.0;
        entries = lastEntry = 0;
    }
    const double* terms() const { return curveTerms; }
};

// The entry of the table whose position is the stage's, bit for bit, after making the table for
// these settings when the stage is at a segment's start; -1 while the stage is off the table (its
// settings changed within the segment, or it was just cleared); kNoTable for segments longer
// than a table holds.
// mayMake false leaves a table for other settings as it is, and gives kNoTable: the block then
// adds its positions throughout.
constexpr int32_t kNoTable = -2;
int32_t segmentEntrySearch(SegmentTable& table, const BezierStage& stage, const StageSettings& k, bool mayMake);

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
// the step reads, in doubles, the halves as the loop's 256-bit registers hold them:
//
//   double   0        1        2       3       4       5       6       7       8      9      10, 11
//   holds    t        t        t       t       1 - t   1 - t   1 - t   1 - t   ends   entries  -
//   of       treble   treble   bass    bass    treble  treble  bass    bass
//
// `ends` has bit 0 set when the treble stage ended its segment in the step, bit 2 for the bass
// stage (the lanes of a 256-bit compare's mask); `entries` is the treble stage's entry after the
// step in its low 32 bits and the bass stage's in its high 32 bits.
struct StaggeredTable {
    static constexpr int32_t kCapacity = 128;
    static constexpr int32_t kRow = 12;  // doubles; 12 rather than 10, so that every row is 32-byte aligned
    static constexpr int32_t kEnds = 8, kEntries = 9;
    static_assert(kRow * sizeof(double) % 32 == 0, "rows are read with aligned 256-bit loads");
    int32_t rows;  // 0: none
    // The segment tables it was made from (their settings), and the treble entry of its row 0.
    double trebleIncrement, trebleScale, bassIncrement, bassScale;
    int32_t trebleFirst;
    int32_t nextRow;  // where the last block left off, tried first by the next
    // Left by a block that read the table, and taken by the next: the stages' positions after it.
    // A block that finds both stages there, at the table's settings, starts at nextRow without
    // asking the segment tables, which only blocks that do ask can change.
    bool hinted;
    double hintTreblePosition, hintBassPosition;
    alignas(32) double rowStore[kCapacity * kRow];

    StaggeredTable() { clear(); }
    void clear()
    {
        rows = trebleFirst = nextRow = 0;
        trebleIncrement = trebleScale = bassIncrement = bassScale = 0.0;
        hinted = false;
    }
    const double* rowData() const { return rowStore; }

    // Whether a block with these settings, its stages at these positions, starts at nextRow.
    bool leftAt(double treblePosition, const StageSettings& treble, double bassPosition,
                const StageSettings& bass) const
    {
        return hinted && sameBits(hintTreblePosition, treblePosition) && sameBits(hintBassPosition, bassPosition) &&
               sameBits(trebleIncrement, treble.cycleIncrement) && sameBits(trebleScale, treble.curveScale) &&
               sameBits(bassIncrement, bass.cycleIncrement) && sameBits(bassScale, bass.curveScale);
    }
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
