// The Bezier stages and the block settings, exercised directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "BezierStage.h"
#include "Equaliser.h"
#include "Fernlow2Meta.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Parameters defaults()
{
    return fernlow2::defaultsAs<Parameters>();
}

struct SettingsCase {
    float parameter;
    int trebleSegment, trebleDelay, bassSegment, bassDelay;
};

// At 44100 Hz; each parameter is the float nearest the value shown.
const SettingsCase kSettingsAt44100[] = {
    {0.0f, 4096, 2047, 4096, 2047}, {0.01f, 100, 49, 4096, 2047}, {0.05f, 19, 9, 399, 199},
    {0.1f, 9, 4, 99, 49},           {0.2f, 4, 1, 24, 11},         {0.25f, 4, 1, 16, 7},
    {0.5f, 2, 0, 4, 1},             {0.75f, 1, 0, 1, 0},          {1.0f, 1, 0, 1, 0},
};

TEST(BlockSettings, SegmentAndDelayLengthsAt44100)
{
    for (const SettingsCase& c : kSettingsAt44100) {
        SCOPED_TRACE(c.parameter);
        const BlockSettings k = blockSettings(44100.f, {0.5f, c.parameter, 0.5f, c.parameter, 0.5f});
        EXPECT_EQ(k.rateScale, 1.0);
        EXPECT_EQ(k.trebleStage.segmentLength, c.trebleSegment);
        EXPECT_EQ(k.trebleStage.delayLength, c.trebleDelay);
        EXPECT_EQ(k.bassStage.segmentLength, c.bassSegment);
        EXPECT_EQ(k.bassStage.delayLength, c.bassDelay);
    }
}

struct RateCase {
    float sampleRate;
    int trebleSegment, trebleDelay, bassSegment, bassDelay;
};

const RateCase kRateCases[] = {
    {44100.f, 1, 0, 16, 7},
    {48000.f, 1, 0, 17, 8},
    {96000.f, 2, 0, 34, 16},
    {0.f, 1, 0, 1, 0},                                         // infinite quotients
    {-44100.f, 4096, 2047, 4096, 2047},                        // negative quotients
    {std::numeric_limits<float>::infinity(), 4096, 2047, 4096, 2047},
    {std::numeric_limits<float>::quiet_NaN(), 4096, 2047, 4096, 2047},
};

TEST(BlockSettings, DefaultCrossoversAtOtherRates)
{
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(c.sampleRate);
        const BlockSettings k = blockSettings(c.sampleRate, defaults());
        EXPECT_EQ(k.trebleStage.segmentLength, c.trebleSegment);
        EXPECT_EQ(k.trebleStage.delayLength, c.trebleDelay);
        EXPECT_EQ(k.bassStage.segmentLength, c.bassSegment);
        EXPECT_EQ(k.bassStage.delayLength, c.bassDelay);
    }
}

TEST(BlockSettings, RateScaleIsTheRateOver44100)
{
    const struct {
        float rate;
        double scale;
    } cases[] = {{44100.f, 1.0}, {22050.f, 0.5}, {48000.f, 1.08843537414966}, {96000.f, 2.1768707482993199}};
    for (const auto& c : cases) EXPECT_EQ(blockSettings(c.rate, defaults()).rateScale, c.scale) << c.rate;
}

TEST(BlockSettings, GainsAreTwiceTheParameters)
{
    const BlockSettings k = blockSettings(44100.f, {0.3f, 0.75f, 0.7f, 0.25f, 1.5f});
    EXPECT_EQ(k.trebleGain, 0.60000002384185791);  // the float 0.3 is 0.30000001192092896
    EXPECT_EQ(k.midGain, 1.3999999761581421);
    EXPECT_EQ(k.bassGain, 3.0);
    EXPECT_TRUE(k.foldBack);
    EXPECT_EQ(k.foldRatio, 0.42857145289985543);
    EXPECT_FALSE(blockSettings(44100.f, {0.5f, 0.75f, 0.00005f, 0.25f, 0.5f}).foldBack);
    EXPECT_TRUE(blockSettings(44100.f, {0.5f, 0.75f, 0.00006f, 0.25f, 0.5f}).foldBack);
}

TEST(StageSettings, CurveScaleValues)
{
    const struct {
        double quotient;
        int segment;
        double curveScale, increment;
    } cases[] = {{1.0, 1, 0.5, 1.0},
                 {0.25, 4, 0.8, 0.25},
                 {0.0625, 16, 0.9411764705882353, 0.0625},
                 {0.0, 4096, 0.9997559189650964, 0.000244140625}};
    for (const auto& c : cases) {
        const StageSettings k = stageSettings(c.quotient);
        EXPECT_EQ(k.segmentLength, c.segment);
        EXPECT_EQ(k.curveScale, c.curveScale);
        EXPECT_EQ(k.cycleIncrement, c.increment);
    }
}

TEST(StageSettings, QuotientsOutsideTheRangeAreClamped)
{
    const struct {
        double quotient;
        int segment, delay;
    } cases[] = {{kInf, 1, 0}, {2.0, 1, 0}, {-1.0, 4096, 2047}, {-kInf, 4096, 2047}, {kNaN, 4096, 2047},
                 {0.00001, 4096, 2047}, {1e-300, 4096, 2047}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quotient);
        const StageSettings k = stageSettings(c.quotient);
        EXPECT_EQ(k.segmentLength, c.segment);
        EXPECT_EQ(k.delayLength, c.delay);
    }
}

std::unique_ptr<BezierStage> freshStage()
{
    auto stage = std::make_unique<BezierStage>();
    clearStage(*stage);
    return stage;
}

// Frames between segment ends, seen as cyclePosition returning to 0.
std::vector<int> segmentLengthsOverTime(int segmentLength, int frames)
{
    auto stage = freshStage();
    const StageSettings k = stageSettings(1.0 / segmentLength);
    EXPECT_EQ(k.segmentLength, segmentLength);
    std::vector<int> lengths;
    int last = -1;
    for (int i = 0; i < frames; ++i) {
        accumulate(*stage, k, {1.0, 1.0});
        if (stage->cyclePosition == 0.0) {
            if (last >= 0) lengths.push_back(i - last);
            last = i;
        }
    }
    return lengths;
}

TEST(BezierStage, SegmentsLastLengthOrLengthPlusOne)
{
    const struct {
        int segmentLength, framesPerSegment;
    } cases[] = {{16, 17}, {9, 9}, {1, 2}, {4, 5}, {4096, 4097}};  // exact increments reach 1.0 and go on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segmentLength);
        const std::vector<int> lengths = segmentLengthsOverTime(c.segmentLength, 5 * c.framesPerSegment + 1);
        ASSERT_GE(lengths.size(), 4u);
        for (int n : lengths) EXPECT_EQ(n, c.framesPerSegment);
    }
}

TEST(BezierStage, FirstFrameEndsASegment)
{
    auto stage = freshStage();
    const StageSettings k = stageSettings(0.0625);  // increments of 1/16
    accumulate(*stage, k, {0.5, -0.25});
    EXPECT_EQ(stage->newestL, 0.03125);
    EXPECT_EQ(stage->newestR, -0.015625);
    EXPECT_EQ(stage->middleL, 0.0);
    EXPECT_EQ(stage->oldestR, 0.0);
    EXPECT_EQ(stage->cyclePosition, 0.0);
    EXPECT_EQ(stage->sumL, 0.0);
}

TEST(BezierStage, EqualCurvePointsGiveHalfThePoint)
{
    // A quarter of (the curve through three equal points, plus the middle one): half, at any
    // position, to the last bit when the point is a power of two.
    for (double point : {1.0, 0.25, -3.0, 0.1, 1e-300}) {
        for (double quotient : {1.0, 0.3, 0.0625, 0.0}) {
            const StageSettings k = stageSettings(quotient);
            for (int sixteenths = 0; sixteenths <= 16; ++sixteenths) {
                auto stage = freshStage();
                stage->oldestL = stage->middleL = stage->newestL = point;
                stage->oldestR = stage->middleR = stage->newestR = -point;
                stage->cyclePosition = sixteenths / 16.0;
                const Pair c = curve(*stage, k);
                SCOPED_TRACE(::testing::Message() << point << " at " << stage->cyclePosition << ", quotient " << quotient);
                EXPECT_DOUBLE_EQ(c.l, point * 0.5);
                EXPECT_DOUBLE_EQ(c.r, -point * 0.5);
                if (point == 1.0 || point == 0.25) {
                    EXPECT_EQ(c.l, point * 0.5);
                }
            }
        }
    }
}

TEST(BezierStage, CurveThroughRisingPoints)
{
    auto stage = freshStage();
    stage->oldestL = 1.0;
    stage->middleL = 2.0;
    stage->newestL = 4.0;
    stage->oldestR = -1.0;
    stage->middleR = 0.5;
    stage->newestR = 3.0;
    stage->cyclePosition = 0.5;
    const Pair c = curve(*stage, stageSettings(0.25));  // curveScale 0.8, so t = 0.4
    EXPECT_DOUBLE_EQ(c.l, 0.99);  // (1.4 * 0.6 + 2 + 2.8 * 0.4) / 4
    EXPECT_DOUBLE_EQ(c.r, 0.215);
    stage->cyclePosition = 0.0;  // t = 0: a quarter of oldest plus middle
    const Pair start = curve(*stage, stageSettings(0.25));
    EXPECT_EQ(start.l, 0.75);
    EXPECT_EQ(start.r, -0.125);
}

TEST(BezierStage, SteadyDelayReturnsTheValueWrittenDFramesEarlier)
{
    for (int quotientSegment : {1, 4, 16, 100}) {
        auto stage = freshStage();
        const StageSettings k = stageSettings(1.0 / quotientSegment);
        SCOPED_TRACE(k.delayLength);
        for (int i = 1; i <= 300; ++i) {
            const Pair d = delay(*stage, k, {double(i), -double(i)});
            // The first pass reads slots that still hold 0.0; with no delay the very first value
            // went to slot 1 and is not read in its own frame.
            double expected = i - k.delayLength >= 1 ? i - k.delayLength : 0.0;
            if (k.delayLength == 0 && i == 1) expected = 0.0;
            ASSERT_EQ(d.l, expected) << "frame " << i;
            ASSERT_EQ(d.r, -expected);
        }
    }
}

TEST(BezierStage, ShorterDelayWrapsToSlotZeroAfterTheNextWrite)
{
    auto stage = freshStage();
    const StageSettings longDelay = stageSettings(0.0);  // delayLength 2047
    for (int i = 0; i < 20; ++i) delay(*stage, longDelay, {double(100 + i), 0.0});
    ASSERT_EQ(stage->delayIndex, 21);
    stage->delayLine[0].l = -7.0;
    const StageSettings shortDelay = stageSettings(0.0625);  // delayLength 7
    const Pair d = delay(*stage, shortDelay, {55.0, 0.0});
    EXPECT_EQ(stage->delayLine[21].l, 55.0) << "first write still goes to the old index";
    EXPECT_EQ(stage->delayIndex, 0);
    EXPECT_EQ(d.l, -7.0) << "slot 0's old content is read";
}

TEST(BezierStage, LongerDelayRunsOnThroughStaleSlots)
{
    // With delay 0 from the start, the first value stays in slot 1 and comes out once when the
    // delay grows.
    auto stage = freshStage();
    const StageSettings none = stageSettings(1.0);
    ASSERT_EQ(none.delayLength, 0);
    Pair d = delay(*stage, none, {11.0, 12.0});
    EXPECT_EQ(d.l, 0.0);  // the index wrapped to slot 0 at once
    d = delay(*stage, none, {13.0, 14.0});
    EXPECT_EQ(d.l, 13.0);
    const StageSettings one = stageSettings(0.25);  // delayLength 1
    ASSERT_EQ(one.delayLength, 1);
    d = delay(*stage, one, {15.0, 16.0});  // writes slot 0, reads slot 1
    EXPECT_EQ(d.l, 11.0);
    EXPECT_EQ(d.r, 12.0);
}


// The table a stage's segments run through, checked against the positions accumulate() visits:
// every frame of two segments finds its entry, bit for bit, with the curve's t and 1 - t.
TEST(SegmentTable, HoldsEveryPositionOfASegment)
{
    for (double quotient : {1.0, 0.5, 1.0 / 3.0, 0.0625, 0.3, 0.01, 1.0 / 255.0, 1.0 / 256.0}) {
        SCOPED_TRACE(quotient);
        const StageSettings k = stageSettings(quotient);
        auto stage = freshStage();
        auto table = std::make_unique<SegmentTable>();
        int ends = 0;
        for (int frame = 0; ends < 3; ++frame) {
            const double before = stage->cyclePosition;
            accumulate(*stage, k, {0.25, 0.5});
            if (stage->cyclePosition < before) ++ends;
            if (ends == 0) continue;
            const int32_t entry = segmentEntry(*table, *stage, k);
            ASSERT_GE(entry, 0) << "frame " << frame;
            ASSERT_LT(entry, table->entries);
            EXPECT_EQ(table->position[entry], stage->cyclePosition);
            const double* terms = table->terms() + 4 * entry;
            const double t = k.curveScale * stage->cyclePosition;
            EXPECT_EQ(terms[0], t);
            EXPECT_EQ(terms[1], t);
            EXPECT_EQ(terms[2], 1.0 - t);
            EXPECT_EQ(terms[3], 1.0 - t);
        }
        // The frames of a segment, and the one that passes 1.0 and ends it.
        EXPECT_EQ(table->entries, segmentLengthsOverTime(k.segmentLength, 3 * (k.segmentLength + 2))[0]);
    }
    // Longer segments have no table: the loops add their positions.
    const StageSettings longest = stageSettings(0.0);
    auto stage = freshStage();
    accumulate(*stage, longest, {0.0, 0.0});
    auto table = std::make_unique<SegmentTable>();
    EXPECT_EQ(segmentEntry(*table, *stage, longest), kNoTable);
}

// A stage whose settings change within a segment is off the table until that segment ends: it
// takes the table only at the start of a segment, made anew for the settings of the moment.
TEST(SegmentTable, SettingsChangedWithinASegmentLeaveTheTableUntilItEnds)
{
    const StageSettings before = stageSettings(0.0625), after = stageSettings(0.1);
    auto stage = freshStage();
    auto table = std::make_unique<SegmentTable>();
    EXPECT_EQ(segmentEntry(*table, *stage, before), -1) << "a cleared stage is at 1.0, no table's position";
    accumulate(*stage, before, {0.0, 0.0});
    EXPECT_EQ(segmentEntry(*table, *stage, before), 0);
    for (int i = 0; i < 5; ++i) accumulate(*stage, before, {0.0, 0.0});
    EXPECT_EQ(segmentEntry(*table, *stage, before), 5);
    EXPECT_EQ(segmentEntry(*table, *stage, after), -1);
    const int32_t left = framesToSegmentEnd(*stage, after);
    for (int i = 0; i + 1 < left; ++i) accumulate(*stage, after, {0.0, 0.0});
    EXPECT_EQ(segmentEntry(*table, *stage, after), -1) << "a frame before the end";
    EXPECT_EQ(segmentEntry(*table, *stage, before), -1) << "nor on the old table";
    accumulate(*stage, after, {0.0, 0.0});
    EXPECT_EQ(stage->cyclePosition, 0.0);
    EXPECT_EQ(segmentEntry(*table, *stage, after), 0);
    EXPECT_EQ(table->increment, after.cycleIncrement);
}


// A crossover a host moves block by block gets no table: only settings that last a block do.
TEST(SegmentTable, OnlySettingsThatLastABlockGetATable)
{
    const StageSettings held = stageSettings(0.0625), moved = stageSettings(0.1);
    auto table = std::make_unique<SegmentTable>();
    EXPECT_FALSE(settingsLasted(*table, held)) << "no block before the first";
    EXPECT_TRUE(settingsLasted(*table, held));
    EXPECT_FALSE(settingsLasted(*table, moved));
    auto stage = freshStage();
    accumulate(*stage, moved, {0.0, 0.0});
    ASSERT_EQ(stage->cyclePosition, 0.0);
    EXPECT_EQ(segmentEntry(*table, *stage, moved, false), kNoTable);
    EXPECT_EQ(table->entries, 0) << "no table made";
    EXPECT_EQ(segmentEntry(*table, *stage, moved, true), 0);
}


// A stage at the start of a segment on its table, for the pairing tests below.
std::unique_ptr<SegmentTable> tableFor(const StageSettings& k)
{
    auto stage = freshStage();
    accumulate(*stage, k, {0.0, 0.0});  // a cleared stage ends its segment at once
    auto table = std::make_unique<SegmentTable>();
    EXPECT_EQ(segmentEntry(*table, *stage, k), 0);
    return table;
}

// The rows of the 256-bit loop's table, checked against both stages' own tables stepped side by
// side from any pairing of their entries: each row has both stages' t and 1 - t and their segment
// ends, and every pairing in the table's turn through them finds its row again.
TEST(StaggeredTable, RowsFollowBothStagesFromAnyPairing)
{
    struct Case {
        double treble, bass;
    };
    // The defaults (2 and 17 frames a segment), and other short segments, coprime or not.
    for (const Case c : {Case{1.0, 0.0625}, Case{0.5, 0.25}, Case{1.0 / 3.0, 0.2}, Case{1.0, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << c.treble << " / " << c.bass);
        const auto treble = tableFor(stageSettings(c.treble));
        const auto bass = tableFor(stageSettings(c.bass));
        auto table = std::make_unique<StaggeredTable>();
        for (int32_t te = 0; te < treble->entries; ++te)
            for (int32_t be = 0; be < bass->entries; ++be) {
                const int32_t first = staggeredRow(*table, *treble, te, *bass, be);
                ASSERT_GE(first, 0);
                int32_t t = te, b = be;
                for (int32_t step = 0; step < 2 * table->rows; ++step) {
                    const double* row = table->rowData() + ((first + step) % table->rows) * StaggeredTable::kRow;
                    int32_t rowTreble, rowBass;
                    rowEntries(row, rowTreble, rowBass);
                    ASSERT_EQ(rowTreble, t);
                    ASSERT_EQ(rowBass, b);
                    const double* tt = treble->terms() + 4 * t;
                    const double* bt = bass->terms() + 4 * b;
                    for (int lane = 0; lane < 2; ++lane) {
                        EXPECT_EQ(bitsOf(row[lane]), bitsOf(tt[0]));
                        EXPECT_EQ(bitsOf(row[2 + lane]), bitsOf(bt[0]));
                        EXPECT_EQ(bitsOf(row[4 + lane]), bitsOf(tt[2]));
                        EXPECT_EQ(bitsOf(row[6 + lane]), bitsOf(bt[2]));
                    }
                    int64_t ends;
                    std::memcpy(&ends, row + StaggeredTable::kEnds, sizeof ends);
                    EXPECT_EQ(ends, (t == 0 ? 1 : 0) | (b == 0 ? 4 : 0));
                    t = entryAfter(t, 1, treble->entries);
                    b = entryAfter(b, 1, bass->entries);
                }
            }
    }
}

// Pairs that repeat only after more steps than a table holds get none: the loop adds positions.
TEST(StaggeredTable, PairingsLongerThanTheTableGetNone)
{
    const auto treble = tableFor(stageSettings(1.0 / 16.0));  // 17 frames a segment
    const auto bass = tableFor(stageSettings(1.0 / 18.0));    // 19
    auto table = std::make_unique<StaggeredTable>();
    EXPECT_EQ(staggeredRow(*table, *treble, 0, *bass, 0), -1);
    EXPECT_EQ(table->rows, 0);
}

}  // namespace
