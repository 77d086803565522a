#include "ParameterText.h"

#include <cstring>

#include "audioeffect.h"

namespace edition {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text's value in millionths, digits past the sixth cut off; -1 when it is not a number.
int64_t millionths(const char* text)
{
    while (isSpace(*text)) ++text;
    if (*text == '+') ++text;
    int64_t whole = 0, fraction = 0;
    int digits = 0, fractionDigits = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++digits)
        if (whole < 10) whole = whole * 10 + (*text - '0');
    if (*text == '.') {
        for (++text; *text >= '0' && *text <= '9'; ++text, ++digits)
            if (fractionDigits < 6) {
                fraction = fraction * 10 + (*text - '0');
                ++fractionDigits;
            }
    }
    while (isSpace(*text)) ++text;
    if (digits == 0 || *text != '\0') return -1;
    for (; fractionDigits < 6; ++fractionDigits) fraction *= 10;
    return whole * 1000000 + fraction;
}

float nextUp(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    ++bits;  // non-negative and finite here
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void parameterText(float value, char (&text)[kParameterTextSize]) noexcept
{
    AudioEffect::float2string(value, text, kParameterTextSize - 1);
}

bool parameterFromText(const char* text, float* value) noexcept
{
    if (text == nullptr || value == nullptr) return false;
    int64_t wanted = millionths(text);
    if (wanted < 0) return false;
    if (wanted > 1000000) wanted = 1000000;
    // The nearest float may lie just below the number, and the display cuts rather than rounds.
    float candidate = static_cast<float>(static_cast<double>(wanted) / 1000000.0);
    for (int step = 0; step < 16 && candidate < 1.f; ++step) {
        char shown[kParameterTextSize];
        parameterText(candidate, shown);
        if (millionths(shown) >= wanted) break;
        candidate = nextUp(candidate);
    }
    *value = candidate;
    return true;
}

}  // namespace edition
