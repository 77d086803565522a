// Nanoseconds per stereo frame of the loaded library's process calls, as a host makes them: both
// paths at the default settings, blocks of 512 frames of noise; the median of 15 rounds. Runs on
// every target (the Windows libraries under Wine), so the four libraries compare on one machine.
// The library is FERNLOW2_PLUGIN, else the one this build made.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "TestKit.h"
#include "InstanceState.h"
#include "PluginHost.h"

namespace {

template <typename Sample>
double nanosecondsPerFrame(Instance& instance)
{
    const int frames = 512, blocks = 2000, rounds = 15;
    testkit::Xorshift64 random{12345};
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames);
    for (int i = 0; i < frames; ++i) {
        inL[i] = static_cast<Sample>(random.signedUnit());
        inR[i] = static_cast<Sample>(random.signedUnit());
    }
    for (int b = 0; b < blocks; ++b) instance.process(inL.data(), inR.data(), outL.data(), outR.data(), frames);
    std::vector<double> perFrame;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b) instance.process(inL.data(), inR.data(), outL.data(), outR.data(), frames);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        perFrame.push_back(took.count() / (static_cast<double>(blocks) * frames));
    }
    std::sort(perFrame.begin(), perFrame.end());
    return perFrame[perFrame.size() / 2];
}

}  // namespace

int main()
{
    Instance instance;
    if (instance.effect() == nullptr) {
        std::fprintf(stderr, "%s: no plug-in (%s)\n", pluginPath().c_str(), sharedLibrary().error().c_str());
        return 1;
    }
    instance.setSampleRate(44100.f);
    instance.dispatch(effMainsChanged, 0, 1);
    const FrameLoop loop = frameLoopOf(*static_cast<const Fernlow2*>(instance.effect()->object));
    const double f64 = nanosecondsPerFrame<double>(instance);
    const double f32 = nanosecondsPerFrame<float>(instance);
    std::printf("%s  loop %s  64-bit %.2f ns/frame  32-bit %.2f ns/frame\n", pluginPath().c_str(), frameLoopName(loop), f64,
                f32);
    return 0;
}
