// Display texts and the bounded text copies that put them into host buffers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audioeffect.h"
#include "vststring.h"

namespace {

struct DisplayCase {
    float value;
    const char* text;
};

// Apart from "Huge!", each text fills exactly eight characters, and the sign and the point use up
// places too. So 0.5 keeps six decimals, 12.25 keeps five, -12.5 keeps four and 1234567 has room
// for no more than its point.
const DisplayCase kDisplayCases[] = {
    {0.5f, "0.500000"},
    {0.75f, "0.750000"},
    {0.25f, "0.250000"},
    {0.f, "0.000000"},
    {1.f, "1.000000"},
    {0.7f, "0.699999"},  // the float lies just below 0.7: digits are cut, not rounded
    {0.1f, "0.100000"},
    {0.0000001f, "0.000000"},
    {12.25f, "12.25000"},
    {-0.5f, "-0.50000"},
    {-12.5f, "-12.5000"},
    {1234567.f, "1234567."},
    {12345678.f, "2345678."},  // leading digits that do not fit are dropped
    {-9999999.f, "-999999."},
    {99999999.f, "Huge!"},  // the nearest float is 1e8
    {200000000.f, "Huge!"},
    {-20000000.f, "Huge!"},
    {1.5f, "1.500000"},
    {-0.f, "0.000000"},
    {1e-45f, "0.000000"},
    {std::numeric_limits<float>::quiet_NaN(), "0.000000"},
    {-std::numeric_limits<float>::quiet_NaN(), "0.000000"},
    {std::numeric_limits<float>::infinity(), "Huge!"},
    {-std::numeric_limits<float>::infinity(), "Huge!"},
};

TEST(Float2String, GivesTheFixedEightCharacterForm)
{
    for (const DisplayCase& c : kDisplayCases) {
        SCOPED_TRACE(c.value);
        char text[16];
        // The fill is neither zero nor part of an expected text, so a byte the call leaves alone
        // can be told from one it writes.
        std::memset(text, 0x7F, sizeof text);
        AudioEffect::float2string(c.value, text, kVstMaxParamStrLen);
        EXPECT_STREQ(text, c.text);
        // For the five-character "Huge!" this looks past the end of the text: byte 8 must be zero
        // there as well, not the fill.
        EXPECT_EQ(text[8], 0);
        EXPECT_EQ(text[9], 0x7F) << "writes at most limit + 1 bytes";
    }
}

TEST(Float2String, EveryValueInRangeGivesEightCharacters)
{
    const float values[] = {0.123456f, 3.999f, 42.f, 999.5f, 54321.f, -1.f, -123.456f, 9999999.f, 65535.99f};
    for (float v : values) {
        SCOPED_TRACE(v);
        // Eight characters and the terminator fit exactly; there is no spare byte here.
        char text[9];
        AudioEffect::float2string(v, text, kVstMaxParamStrLen);
        EXPECT_EQ(std::strlen(text), 8u);
    }
}

TEST(BoundedCopy, WritesLimitPlusOneBytes)
{
    struct Case {
        const char* source;
        size_t limit;
        const char* expected;
    };
    const Case cases[] = {
        {"Fernlow2", 32, "Fernlow2"},
        {"abcdefghijklmnopqrstuvwxyz0123", 24, "abcdefghijklmnopqrstuvwx"},
        {"", 8, ""},
        {"12345678", 8, "12345678"},
        {"123456789", 8, "12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The largest limit in the table is 32, so the copy may write up to index 32 and the guard
        // byte read below is at 33.
        char buffer[80];
        std::memset(buffer, 0x7F, sizeof buffer);
        vst_strncpy(buffer, c.source, c.limit);
        EXPECT_STREQ(buffer, c.expected);
        // The rest must be zeros, not just one terminator: for the empty source with limit 8,
        // bytes 0 to 8 are all checked.
        for (size_t i = std::strlen(c.expected); i <= c.limit; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
        EXPECT_EQ(buffer[c.limit + 1], 0x7F);
    }
}

TEST(BoundedCopy, AppendStopsAtTheLimit)
{
    char buffer[16];
    std::memset(buffer, 0x7F, sizeof buffer);
    vst_strncpy(buffer, "12.", 8);
    // The limit counts the whole text, not the appended part: "12." leaves five of eight places,
    // so "25000" goes in and "999" is cut.
    vst_strncat(buffer, "25000999", 8);
    EXPECT_STREQ(buffer, "12.25000");
    EXPECT_EQ(buffer[9], 0x7F);
}

}  // namespace
