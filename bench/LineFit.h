// The straight line through points by least squares: what a call costs at no frames (the fixed
// cost per call) and what each frame adds, from the time per call at several block lengths.
#pragma once

#include <cmath>
#include <cstddef>

namespace bench {

struct Line {
    double intercept;
    double slope;
};

// NAN for both when the x do not take two different values.
inline Line fitLine(const double* x, const double* y, size_t n)
{
    double meanX = 0.0, meanY = 0.0;
    for (size_t i = 0; i < n; ++i) {
        meanX += x[i];
        meanY += y[i];
    }
    if (n == 0) return {NAN, NAN};
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);
    double sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    if (!(sxx > 0.0)) return {NAN, NAN};
    const double slope = sxy / sxx;
    return {meanY - slope * meanX, slope};
}

}  // namespace bench
