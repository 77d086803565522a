// What the vector loops keep beside the signal state to be fast: the segment tables, the staggered
// table and the scratch of a run's outputs before their dither. All of it is derived from the
// settings or lives within one block, so throwing it away, or resetting it between any two
// blocks, changes no output bit; it only costs the next blocks their tables.
#pragma once

#include <cstdint>

#include "SegmentTables.h"

// A 32-bit output of a vector loop before its dither, beside the noise the dither takes.
struct Undithered {
    double y[2], centred[2];  // left, right
};
// The vector loops take 32-bit blocks in runs of this many frames: a common host block in one run
// (1 to 2 % faster than runs of 256 at block 512; runs of 1024 gain nothing more). Each frame of a
// run leaves its slot of the scratch thus, and a pass of its own dithers and stores the run:
//
//   slot i    y[0]         y[1]          centred[0]             centred[1]
//   holds     output L     output R      noise L after the      noise R after the
//             of frame i   of frame i    frame's step, - 2^31   frame's step, - 2^31
constexpr int32_t kUnditheredRun = 512;

#if defined(FERNLOW2_PATH_PROBE)
// Only in the tests' build of the loops: how often each form ran, so that a test can tell that
// the forms it means to compare did run. Counted once per part of a block, never per frame.
struct PathCounts {
    long tabled;      // SSE2 parts on the segment tables
    long added;       // parts of either vector loop that add their positions
    long staggered;   // 256-bit parts reading the staggered table
    long ring, through, sequential;  // parts whose treble or bass delay runs in that form
};
#define FERNLOW2_PATH_COUNT(workspace, form) (++(workspace).paths.form)
#else
#define FERNLOW2_PATH_COUNT(workspace, form) ((void)0)
#endif

// The loops align their reads of the tables: an edition allocates the workspace (or the instance
// holding it) at its alignment, which plain `alignas` gives the tests' own.
struct LoopWorkspace {
    LoopWorkspace() = default;
    // Derived data: a copy would be a second cache of the same settings, and nothing needs one.
    LoopWorkspace(const LoopWorkspace&) = delete;
    LoopWorkspace& operator=(const LoopWorkspace&) = delete;

    // As made: no tables, no settings remembered. Any thread that owns the workspace, between blocks.
    void reset()
    {
        trebleTable.clear();
        bassTable.clear();
        staggeredTable.clear();
    }

    SegmentTable trebleTable;
    SegmentTable bassTable;
    StaggeredTable staggeredTable;
    // Here rather than on the stack, where a frame this large would need probing on Windows.
    Undithered pending[kUnditheredRun];
#if defined(FERNLOW2_PATH_PROBE)
    PathCounts paths = {};
#endif
};
