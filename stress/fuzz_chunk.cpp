// State chunks of any bytes and byte count loaded into an instance, interleaved with saving,
// parameter changes, display texts and short blocks. A saved block must hold the five values
// exactly as getParameter gives them, and a block of 20 bytes or more must leave every value
// within 0..1 or not a number.
#include <algorithm>
#include <vector>

#include "FuzzSupport.h"

namespace {

constexpr size_t kChunkBytes = 20;

void loadChunk(FuzzInstance& fx, FuzzedDataProvider& in)
{
    static const size_t kSizes[] = {0, 1, 4, 19, 20, 21, 40};
    const size_t wanted = in.ConsumeBool() ? pick(in, kSizes)
                                           : in.ConsumeIntegralInRange<size_t>(0, 64);
    // Ending exactly where the count the host passes ends, so reading past it is a sanitizer
    // report; at any alignment, as a block cut from a file would be.
    const size_t offset = in.ConsumeIntegralInRange<size_t>(0, 3);
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(wanted);
    std::vector<uint8_t> block(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), block.begin() + offset);
    fx.dispatch(effSetChunk, anyIndex(in), static_cast<VstIntPtr>(bytes.size()), block.data() + offset);
    if (bytes.size() < kChunkBytes) return;
    for (VstInt32 i = 0; i < kNumParams; ++i) {
        const float v = fx.getParameter(i);
        if (!(v >= 0.f && v <= 1.f) && !std::isnan(v)) fuzzFault("a loaded value lies outside 0..1");
    }
}

void saveChunk(FuzzInstance& fx, FuzzedDataProvider& in)
{
    void* block = nullptr;
    const VstIntPtr bytes = fx.dispatch(effGetChunk, anyIndex(in), 0, &block);
    if (bytes != static_cast<VstIntPtr>(kChunkBytes) || block == nullptr) fuzzFault("getChunk gave no 20-byte block");
    uint32_t saved[5];
    std::memcpy(saved, block, sizeof saved);
    for (VstInt32 i = 0; i < kNumParams; ++i)
        if (saved[i] != testkit::bitsOf(fx.getParameter(i)))
            fuzzFault("saved block differs from the parameter values");
}

void showParameter(FuzzInstance& fx, FuzzedDataProvider& in)
{
    char text[kVstMaxParamStrLen + 1];
    std::memset(text, 0x5a, sizeof text);
    fx.dispatch(effGetParamDisplay, in.ConsumeIntegralInRange<VstInt32>(-1, 5), 0, text);
    bool touched = false;
    for (char c : text) touched = touched || c != 0x5a;
    if (touched && std::memchr(text, 0, sizeof text) == nullptr) fuzzFault("display text not terminated");
}

void shortBlock(FuzzInstance& fx, FuzzedDataProvider& in)
{
    testkit::Xorshift64 noise{in.ConsumeIntegral<uint64_t>() | 1};
    double d[2][16];
    for (auto& channel : d)
        for (double& x : channel) x = noise.signedUnit();
    double* dp[2] = {d[0], d[1]};
    fx.process(dp, dp, 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzInstance fx;
    for (int step = 0; step < 128 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: loadChunk(fx, in); break;
        case 2: saveChunk(fx, in); break;
        case 3: fx.setParameter(anyIndex(in), anyFloat(in)); break;
        case 4: showParameter(fx, in); break;
        default: shortBlock(fx, in); break;
        }
        fx.checkStages();
    }
    return 0;
}
