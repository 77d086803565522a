#include "ParameterText.h"

#include <cstdint>
#include <cstring>

#include "audioeffect.h"

namespace fernlow2 {

namespace {

// The next float up, by its bits (the plug-in libraries carry no maths library).
float nextUp(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    if (x == 0.f) bits = 1;
    else if (x > 0.f) ++bits;
    else --bits;
    std::memcpy(&x, &bits, 4);
    return x;
}

}  // namespace

void valueText(float value, char* text)
{
    AudioEffect::float2string(value, text, kVstMaxParamStrLen);
}

bool parseValueText(const char* text, double* value)
{
    if (text == nullptr || value == nullptr) return false;
    const char* s = text;
    while (*s == ' ') ++s;
    bool negative = false;
    if (*s == '-' || *s == '+') negative = *s++ == '-';
    // Digits as one integer and a power of ten, so that "0.250000" reads as exactly 0.25.
    double digits = 0.0, scale = 1.0;
    int count = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++count) digits = digits * 10.0 + (*s - '0');
    if (*s == '.')
        for (++s; *s >= '0' && *s <= '9'; ++s, ++count) {
            digits = digits * 10.0 + (*s - '0');
            scale *= 10.0;
        }
    while (*s == ' ') ++s;
    if (count == 0 || count > 15 || *s != 0) return false;
    const double v = digits / scale;
    *value = negative ? -v : v;
    return true;
}

bool valueOfText(const char* text, float lo, float hi, float* value)
{
    double parsed;
    if (value == nullptr || !parseValueText(text, &parsed)) return false;
    float v = parsed < lo ? lo : parsed > hi ? hi : static_cast<float>(parsed);
    while (*text == ' ') ++text;
    // A few steps up at most: floats lie closer together than the shown digits.
    float candidate = v;
    for (int step = 0; step < 64 && candidate <= hi; ++step, candidate = nextUp(candidate)) {
        char shown[kValueTextSize];
        valueText(candidate, shown);
        int i = 0;
        while (shown[i] != 0 && shown[i] == text[i]) ++i;
        if (shown[i] == 0 && (text[i] == 0 || text[i] == ' ')) {
            v = candidate;
            break;
        }
    }
    *value = v;
    return true;
}

}  // namespace fernlow2
