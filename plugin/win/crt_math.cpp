#include "crt_math.h"

namespace crt {

namespace {

constexpr uint64_t kSignBit = uint64_t(1) << 63;
constexpr uint64_t kImplicitBit = uint64_t(1) << 52;
constexpr uint64_t kMantissaMask = kImplicitBit - 1;

uint64_t bitsOf(double x)
{
    uint64_t bits;
    __builtin_memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(uint64_t bits)
{
    double x;
    __builtin_memcpy(&x, &bits, sizeof x);
    return x;
}

int biasedExponent(uint64_t bits)
{
    return static_cast<int>((bits >> 52) & 0x7FF);
}

}  // namespace

double floor(double x)
{
    uint64_t bits = bitsOf(x);
    const int exponent = biasedExponent(bits) - 1023;
    if (exponent >= 52) return exponent == 1024 ? x + x : x;  // integral, infinite or NaN (quieted)
    const bool negative = (bits & kSignBit) != 0;
    if (exponent < 0) {
        if ((bits & ~kSignBit) == 0) return x;  // keeps the sign of zero
        return negative ? -1.0 : 0.0;
    }
    const uint64_t fraction = kMantissaMask >> exponent;
    if ((bits & fraction) == 0) return x;
    // Towards minus infinity: a negative value grows in magnitude; a carry runs into the exponent.
    if (negative) bits += fraction + 1;
    return fromBits(bits & ~fraction);
}

// Long division of the significands, one bit per step: the remainder is always exact.
double fmod(double x, double y)
{
    const uint64_t xBits = bitsOf(x);
    const uint64_t yBits = bitsOf(y);
    const uint64_t xMagnitude = xBits & ~kSignBit;
    const uint64_t yMagnitude = yBits & ~kSignBit;
    int xExponent = biasedExponent(xBits);
    int yExponent = biasedExponent(yBits);

    if (yMagnitude == 0 || xExponent == 0x7FF || yMagnitude > (uint64_t(0x7FF) << 52)) {
        const double p = x * y;
        return p / p;  // NaN: x infinite or NaN, y zero or NaN
    }
    if (xMagnitude < yMagnitude) return x;
    if (xMagnitude == yMagnitude) return x * 0.0;

    // Significands with the implicit bit at bit 52; subnormals normalised, exponents adjusted.
    auto significand = [](uint64_t magnitude, int& exponent) {
        uint64_t m = magnitude & kMantissaMask;
        if (exponent == 0) {
            exponent = 1;
            while ((m & kImplicitBit) == 0) {
                m <<= 1;
                --exponent;
            }
            return m;
        }
        return m | kImplicitBit;
    };
    uint64_t remainder = significand(xMagnitude, xExponent);
    const uint64_t divisor = significand(yMagnitude, yExponent);

    for (; xExponent > yExponent; --xExponent) {
        if (remainder >= divisor) {
            remainder -= divisor;
            if (remainder == 0) return x * 0.0;
        }
        remainder <<= 1;
    }
    if (remainder >= divisor) {
        remainder -= divisor;
        if (remainder == 0) return x * 0.0;
    }
    while ((remainder & kImplicitBit) == 0) {
        remainder <<= 1;
        --xExponent;
    }
    uint64_t result;
    if (xExponent > 0) {
        result = (remainder & kMantissaMask) | (static_cast<uint64_t>(xExponent) << 52);
    } else {
        result = remainder >> (1 - xExponent);  // subnormal; the shifted-out bits are zero
    }
    return fromBits(result | (xBits & kSignBit));
}

}  // namespace crt
