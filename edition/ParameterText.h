// A parameter's value as text, as the VST 2.4 edition shows it, and back: every edition shows the
// same digits for the same value.
#pragma once

#include <cstddef>

namespace fernlow2 {

// The display text: eight characters at most ("0.500000"), so `text` holds at least 9 bytes.
constexpr size_t kValueTextSize = 9;
void valueText(float value, char* text);

// Reads a decimal number such as valueText writes (an optional sign, digits, an optional point
// and digits, spaces around). False, and *value untouched, for anything else.
bool parseValueText(const char* text, double* value);

// The value in lo..hi a text stands for: for a text valueText wrote, one that valueText shows the
// same way again (its digits are cut, not rounded, so the nearest float may show one less).
bool valueOfText(const char* text, float lo, float hi, float* value);

}  // namespace fernlow2
