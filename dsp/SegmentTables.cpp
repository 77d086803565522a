#include "SegmentTables.h"

#include <numeric>

namespace {

void makeTable(SegmentTable& table, const StageSettings& k)
{
    double* terms = table.curveTerms;
    double position = 0.0;
    int32_t n = 0;
    for (; n < SegmentTable::kCapacity && !(position > 1.0); ++n) {
        const double t = k.curveScale * position;
        const double u = 1.0 - t;
        table.position[n] = position;
        terms[4 * n] = terms[4 * n + 1] = t;
        terms[4 * n + 2] = terms[4 * n + 3] = u;
        position = k.cycleIncrement + position;
    }
    // Segments up to kLongestSegment always fit; a table that did not would stay empty.
    const bool whole = position > 1.0;
    table.entries = whole ? n : 0;
    table.increment = whole ? k.cycleIncrement : 0.0;
    table.curveScale = k.curveScale;
}

void makeTable(StaggeredTable& table, const SegmentTable& treble, int32_t trebleEntry, const SegmentTable& bass,
               int32_t bassEntry, int32_t rows)
{
    double* row = table.rowStore;
    int32_t te = trebleEntry, be = bassEntry;
    for (int32_t r = 0; r < rows; ++r, row += StaggeredTable::kRow) {
        const double* tt = treble.terms() + 4 * te;
        const double* bt = bass.terms() + 4 * be;
        row[0] = row[1] = tt[0];
        row[2] = row[3] = bt[0];
        row[4] = row[5] = tt[2];
        row[6] = row[7] = bt[2];
        // A stage back at entry 0 has just ended its segment: bit 0 treble, bit 2 bass.
        const int64_t ends = (te == 0 ? 1 : 0) | (be == 0 ? 4 : 0);
        const int64_t entries = static_cast<int64_t>(te) | static_cast<int64_t>(be) << 32;
        std::memcpy(row + StaggeredTable::kEnds, &ends, sizeof ends);
        std::memcpy(row + StaggeredTable::kEntries, &entries, sizeof entries);
        te = entryAfter(te, 1, treble.entries);
        be = entryAfter(be, 1, bass.entries);
    }
    table.rows = rows;
    table.trebleIncrement = treble.increment;
    table.trebleScale = treble.curveScale;
    table.bassIncrement = bass.increment;
    table.bassScale = bass.curveScale;
    table.trebleFirst = trebleEntry;
}

}  // namespace

int32_t staggeredRowSearch(StaggeredTable& table, const SegmentTable& treble, int32_t trebleEntry,
                           const SegmentTable& bass, int32_t bassEntry)
{
    if (madeFrom(table, treble, bass)) {
        // Rows r where the treble stage is at its entry, one in each of its turns through the table.
        const double* rows = table.rowData();
        int32_t r = trebleEntry - table.trebleFirst;
        if (r < 0) r += treble.entries;
        for (; r < table.rows; r += treble.entries) {
            int32_t te, be;
            rowEntries(rows + r * StaggeredTable::kRow, te, be);
            if (be == bassEntry) return r;
        }
        // Another pairing of the entries than the table's: made again for this one.
    }
    const int32_t rows = treble.entries / std::gcd(treble.entries, bass.entries) * bass.entries;
    if (rows > StaggeredTable::kCapacity) return -1;
    makeTable(table, treble, trebleEntry, bass, bassEntry, rows);
    return 0;
}

int32_t segmentEntrySearch(SegmentTable& table, const BezierStage& stage, const StageSettings& k, bool mayMake)
{
    if (k.segmentLength > SegmentTable::kLongestSegment) return kNoTable;
    const double position = stage.cyclePosition;
    const bool current = holds(table, k);
    if (!current) {
        if (!mayMake) return kNoTable;
        if (!sameBits(position, 0.0)) return -1;
        makeTable(table, k);
        return table.entries > 0 ? 0 : -1;
    }
    // The entry the last block left was tried by segmentEntry. Position n is close to n * increment.
    const double guess = position * static_cast<double>(k.segmentLength);
    if (!(guess >= 0.0 && guess < static_cast<double>(table.entries) + 1.0)) return -1;
    const int32_t near = static_cast<int32_t>(guess);
    for (int32_t n = near - 1; n <= near + 1; ++n)
        if (n >= 0 && n < table.entries && sameBits(table.position[n], position)) return n;
    return -1;
}

int32_t framesToSegmentEnd(const BezierStage& stage, const StageSettings& k)
{
    // A position in 0..1 passes 1.0 within the frames of a segment.
    double position = k.cycleIncrement + stage.cyclePosition;
    int32_t frames = 1;
    for (; !(position > 1.0) && frames <= kMaxSegmentLength + 2; ++frames) position = k.cycleIncrement + position;
    return frames;
}
