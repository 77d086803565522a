// The benchmark host's fixed cost per call and cost per frame: a least-squares line through the
// time per call at each block length.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../bench/LineFit.h"

namespace {

// Checks the least-squares fit against lines whose intercept and slope are known, then checks that
// inputs which determine no line give NaN for both.
TEST(LineFit, InterceptAndSlopeOfKnownLines)
{
    const std::vector<double> blocks = {16, 32, 64, 512, 4096};
    struct Case {
        const char* what;
        std::vector<double> x, y;
        double intercept, slope;
    };
    std::vector<double> exact;
    for (double b : blocks) exact.push_back(12.0 + 3.5 * b);
    const Case cases[] = {
        {"exact line over the bench's blocks", blocks, exact, 12.0, 3.5},
        {"negative intercept", {1, 2, 3}, {-1, 1, 3}, -3.0, 2.0},
        {"flat", {1, 2, 3, 4}, {5, 5, 5, 5}, 5.0, 0.0},
        {"one point off the line", {0, 1, 2, 3}, {0, 1, 2, 7}, -0.8, 2.2},
    };
    for (const Case& c : cases) {
        const bench::Line line = bench::fitLine(c.x.data(), c.y.data(), c.x.size());
        // The intercept gets the wider tolerance because a slope error reaches it multiplied by
        // the mean x, 944 for the bench's blocks.
        EXPECT_NEAR(line.intercept, c.intercept, 1e-9) << c.what;
        EXPECT_NEAR(line.slope, c.slope, 1e-12) << c.what;
    }
}

TEST(LineFit, NoLineThroughFewerThanTwoDistinctBlockLengths)
{
    const double x[] = {512, 512, 512}, y[] = {1, 2, 3};
    for (size_t n : {size_t{0}, size_t{1}, size_t{3}}) {
        const bench::Line line = bench::fitLine(x, y, n);
        EXPECT_TRUE(std::isnan(line.intercept) && std::isnan(line.slope)) << n << " points";
    }
}

}  // namespace
