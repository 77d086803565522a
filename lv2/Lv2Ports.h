// The LV2 edition's ports. The five controls come first, in parameter order, so that a control's
// port index is its parameter index; the plug-in and its Turtle description both read this.
#pragma once

#include <cstdint>

#include "Fernlow2Meta.h"

namespace fernlow2 {
namespace lv2 {

enum Port : uint32_t {
    kInLeft = kNumParams,
    kInRight,
    kOutLeft,
    kOutRight,
    kLatency,
    kNumPorts
};

struct AudioPortInfo {
    uint32_t index;
    const char* symbol;
    const char* name;
    bool input;
    bool left;
};

constexpr AudioPortInfo kAudioPorts[] = {
    {kInLeft, "in_l", "Left in", true, true},
    {kInRight, "in_r", "Right in", true, false},
    {kOutLeft, "out_l", "Left out", false, true},
    {kOutRight, "out_r", "Right out", false, false},
};

// The latency port: frames of compensating delay at the current settings, at most kMaxLatency.
constexpr const char* kLatencySymbol = "latency";
constexpr const char* kLatencyName = "Latency";

// The bundle's folder and the description file beside manifest.ttl.
constexpr const char* kBundleName = "fernlow2.lv2";
constexpr const char* kDescriptionFile = "fernlow2.ttl";

}  // namespace lv2
}  // namespace fernlow2
