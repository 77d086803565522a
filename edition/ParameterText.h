// What the editions show for a parameter's value, the VST 2.4 edition's text, and its inverse, for
// formats that let the host type a value in.
#pragma once

#include <cstdint>

namespace edition {

// Room for the text and its terminator.
constexpr int32_t kParameterTextSize = 9;

// The VST 2.4 edition's display: "0.500000".
void parameterText(float value, char (&text)[kParameterTextSize]) noexcept;

// A decimal number ("0.25", " .5 ", "1") to the value in [0, 1] that shows as that number's
// first six decimals, so that the text of the result is the text typed (cut to six decimals).
// False for anything else, nothing written then.
bool parameterFromText(const char* text, float* value) noexcept;

}  // namespace edition
