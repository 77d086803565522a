// Who Fernlow2 is and what it offers a host, in one place: the plug-in, its other editions, the
// renderer, the tests and the bench all read these, so they cannot drift apart.
#pragma once

#include <cstdint>

namespace fernlow2 {

constexpr int32_t fourCC(char a, char b, char c, char d)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32_t kUniqueID = fourCC('f', 'n', 'l', 'w');
constexpr const char* kUniqueIDText = "fnlw";
constexpr const char* kEffectName = "Fernlow2";
constexpr const char* kVendor = "mossgrove";
constexpr const char* kProduct = "mossgrove Fernlow2";
// From the project version (the build's fernlow2_meta target defines it): 1.0 is 1000.
#ifndef FERNLOW2_VENDOR_VERSION
#error "FERNLOW2_VENDOR_VERSION is defined by the fernlow2_meta target; link it"
#endif
constexpr int32_t kVendorVersion = FERNLOW2_VENDOR_VERSION;
static_assert(kVendorVersion >= 1000 && kVendorVersion < 10000, "one digit per part of the version text");

// The version as "MAJOR.MINOR.PATCH", for formats that take a version text.
struct VersionText {
    char text[6];
};
constexpr VersionText versionText(int32_t v)
{
    return {{static_cast<char>('0' + v / 1000), '.', static_cast<char>('0' + v / 100 % 10), '.',
             static_cast<char>('0' + v / 10 % 10), '\0'}};
}
constexpr VersionText kVersionText = versionText(kVendorVersion);

// The LV2 edition's identity; a URN of our own, so no web address has to stay ours forever.
constexpr const char* kLv2Uri = "urn:mossgrove:fernlow2";
// The CLAP edition's identity, in the reverse-domain form that format asks for. Never change it:
// hosts find saved sessions' plug-ins by it.
constexpr const char* kClapId = "org.mossgrove.fernlow2";

// The VST3 edition's class ID, fixed forever: the unique ID, then "VST3", "Fern", "low2". Hosts
// and saved sessions know it by these four words, printed %08X in a row in its text form.
constexpr uint32_t kVst3ClassIdWords[4] = {static_cast<uint32_t>(kUniqueID), 0x56535433u, 0x4665726Eu,
                                           0x6C6F7732u};
constexpr const char* kVst3ClassIdText = "666E6C77565354334665726E6C6F7732";
constexpr const char* kVst3SubCategories = "Fx|EQ";

// The longest processing delay, in frames: both stages' longest delays together (the editions that
// report it assert this against the core).
constexpr int32_t kMaxLatency = 4094;

enum ParameterIndex : int32_t { kTreble, kTrebleCrossover, kMid, kBassCrossover, kBass };
constexpr int32_t kNumParams = 5;
// The saved state: the five values as little-endian 32-bit floats, in index order.
constexpr int32_t kChunkSize = kNumParams * 4;

struct ParameterInfo {
    int32_t index;
    const char* name;    // what VST hosts show (at most 8 characters)
    const char* option;  // the renderer's option, without the dashes
    const char* symbol;  // a C identifier, for formats that key controls by symbol
    const char* title;   // the full name, where a format has room for it
    float defaultValue;
};

// Both crossovers are named "x", as the plug-in has always shown them.
constexpr ParameterInfo kParameters[kNumParams] = {
    {kTreble, "Treble", "treble", "treble", "Treble", 0.5f},
    {kTrebleCrossover, "x", "treble-crossover", "treble_crossover", "Treble crossover", 0.75f},
    {kMid, "Mid", "mid", "mid", "Mid", 0.5f},
    {kBassCrossover, "x", "bass-crossover", "bass_crossover", "Bass crossover", 0.25f},
    {kBass, "Bass", "bass", "bass", "Bass", 0.5f},
};

constexpr bool indicesInOrder()
{
    for (int32_t i = 0; i < kNumParams; ++i)
        if (kParameters[i].index != i) return false;
    return true;
}
static_assert(indicesInOrder(), "the table is indexed by parameter number");

// The defaults as a record of the five values in index order: the core's Parameters, or a tool's own.
template <typename Record>
constexpr Record defaultsAs()
{
    static_assert(kNumParams == 5, "one value per parameter");
    return Record{kParameters[0].defaultValue, kParameters[1].defaultValue, kParameters[2].defaultValue,
                  kParameters[3].defaultValue, kParameters[4].defaultValue};
}
static_assert(kUniqueID == 0x666E6C77, "the ID hosts and saved sessions know");

}  // namespace fernlow2
