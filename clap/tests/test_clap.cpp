// The built Fernlow2.clap through clap_entry, as a host drives it: identity, ports, parameters and
// their texts, state, latency and restarts, the bypass, misuse, many instances on many threads,
// and its audio bit for bit against the VST 2.4 library driven by the same schedule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClapHost.h"
#include "EditionCore.h"
#include "Fernlow2Meta.h"
#include "PluginHost.h"
#include "ShiftedCall.h"
#include "TestKit.h"

namespace {

using claphost::Events;
using claphost::Host;
// With five core parameters, ids 0 to 4, this is 5, and 6 is the first unknown id the tests below
// try.
constexpr clap_id kBypass = fernlow2::kNumParams;

std::string clapPath()
{
    // The environment variable wins over the path compiled in, so the same test program can be
    // pointed at another build of the library.
    if (const char* env = std::getenv("FERNLOW2_CLAP")) return env;
    return FERNLOW2_CLAP_PATH;
}

claphost::Library& library()
{
    // Loaded at first use and then shared by the whole run. The creation indices kept below count
    // instances of this one loaded library.
    static claphost::Library shared(clapPath());
    return shared;
}

// ---- noise seeds: the next CLAP instance draws what the next VST instance draws

#if defined(_WIN32)
// Each DLL has a generator of its own from state 1, and each instance takes its seeds from the
// next draws, so the n-th instance of either library has the same seeds. Tracked here.
uint32_t& clapRandState()
{
    // Has to move on once for each instance made. makeClap does that, so an instance created past
    // it would leave this state behind the library's.
    static uint32_t state = 1;
    return state;
}

// Replays the generator from state 1, one instance's draws at a time, until it meets the given
// state; state 1 itself gives 0. The state must lie between two instances' draws, or the loop runs
// past it.
int instancesBefore(uint32_t state)
{
    uint32_t s = 1;
    int count = 0;
    for (; s != state; ++count) seedsFromDraws([&] { return classicRand(s); });
    return count;
}
#endif

// Held across counting, creating and moving the state on, so that no other creation through these
// helpers can draw in between.
std::mutex creationLock;  // seeds are known only for instances made one at a time
// Written under the lock but read by makeVstTwin without it, so a test that creates from several
// threads takes the index through makeClap's third argument instead.
int lastClapIndex = -1;   // the creation index, on Windows, of the last CLAP instance made

// Creates an instance with known seeds: on Windows by its place in the order of creation,
// elsewhere by seeding the C generator just before. The result is never null, but its plugin
// pointer may be, which callers check.
std::unique_ptr<claphost::Instance> makeClap(Host& host, unsigned seed, int* index = nullptr)
{
    std::lock_guard<std::mutex> lock(creationLock);
#if defined(_WIN32)
    (void)seed;
    // Counted before the creation, so it is this instance's own index from zero: the third one
    // made gets 2.
    const int before = instancesBefore(clapRandState());
    auto made = std::make_unique<claphost::Instance>(library(), host, fernlow2::kClapId);
    // A creation that failed leaves the tracked state where it was, so the index of the next
    // instance still fits.
    if (made->plugin != nullptr) seedsFromDraws([] { return classicRand(clapRandState()); });
#else
    const int before = 0;
    // The C generator belongs to the whole process, so it is seeded under the lock with nothing
    // between this and the creation.
    std::srand(seed);
    auto made = std::make_unique<claphost::Instance>(library(), host, fernlow2::kClapId);
#endif
    lastClapIndex = before;
    if (index != nullptr) *index = before;
    return made;
}

// A VST 2.4 instance with the seeds of the CLAP instance made with this seed (Linux), or made as
// the library's index-th (Windows: the VST library is brought to the same count first).
std::unique_ptr<Instance> makeVstAt(int index, unsigned seed)
{
    std::lock_guard<std::mutex> lock(creationLock);
#if defined(_WIN32)
    int vst = instancesBefore(libraryRandState());
    // Draws already taken can't be given back. A twin with other seeds would only produce
    // confusing sample differences, so the mismatch is reported here and null returned.
    if (vst > index) {
        ADD_FAILURE() << "the VST library has made more instances than the CLAP one";
        return nullptr;
    }
    // Each throwaway uses up one instance's draws. With 2 made so far and index 5 wanted, three
    // are made and dropped, and the next one is number 5.
    for (; vst < index; ++vst) Instance throwaway;
#else
    (void)index;
#endif
    // Comes directly before the construction it is meant for, so that nothing else draws in
    // between.
    seedNextInstance(seed);
    return std::make_unique<Instance>();
}

// The twin of the CLAP instance made last.
std::unique_ptr<Instance> makeVstTwin(unsigned seed)
{
    // Has to be called before another CLAP instance is made, because lastClapIndex then names the
    // newer one.
    return makeVstAt(lastClapIndex, seed);
}

// Repeatable stereo noise: the same length and seed give the same samples, so each edition can
// have a copy of its own. The channels differ in content and in scale, 0.8 against 0.4, so swapped
// channels can't pass unnoticed.
template <typename Sample>
struct Stereo {
    std::vector<Sample> l, r;
    Stereo(size_t frames, uint64_t seed) : l(frames), r(frames)
    {
        testkit::Xorshift64 random{seed};
        for (size_t i = 0; i < frames; ++i) {
            l[i] = static_cast<Sample>(random.signedUnit() * 0.8);
            r[i] = static_cast<Sample>(random.signedUnit() * 0.4);
        }
    }
};

// Compares without tolerance and stops at the first frame that differs, which tells whether a
// mismatch begins at an event, at a block's edge or at the very start.
template <typename Sample>
::testing::AssertionResult sameBits(const std::vector<Sample>& got, const std::vector<Sample>& want)
{
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "lengths differ";
    for (size_t i = 0; i < want.size(); ++i)
        if (!testkit::sameSample(got[i], want[i]))
            return ::testing::AssertionFailure() << "frame " << i << ": " << got[i] << " instead of " << want[i];
    return ::testing::AssertionSuccess();
}

// ---- a schedule of blocks and parameter changes, played to both editions

struct Change {
    // Counted from the start of its own block, not of the whole run.
    uint32_t frame;
    clap_id id;
    double value;
};
struct Block {
    uint32_t frames;
    std::vector<Change> changes;  // in frame order, frames below `frames` or at it
};

// Builds the list from its arguments alone, so equal arguments give equal schedules. The threaded
// test relies on that: it builds the list once in the thread and again for the twin.
std::vector<Block> schedule(uint64_t seed, uint32_t blockFrames, int blocks)
{
    testkit::Xorshift64 random{seed};
    std::vector<Block> out;
    for (int b = 0; b < blocks; ++b) {
        Block block{blockFrames, {}};
        const int changes = static_cast<int>(random.below(4));
        uint32_t frame = 0;
        for (int c = 0; c < changes; ++c) {
            // The step is at least 1, so frames rise strictly: no change falls on frame 0 and no
            // two share a frame. With blocks of 64 a step is between 1 and 65; with blocks of 1 it
            // is 1, which is the block's end.
            frame += 1 + 2 * random.below(blockFrames / 2 + 1);  // odd steps
            // A change exactly at the block's end is kept on purpose, as a case of its own. Since
            // frames only rise, the first one past the end finishes the block.
            if (frame > blockFrames) break;
            // Braces evaluate from left to right, so the id is drawn before the value whatever the
            // compiler, and a seed means the same schedule everywhere.
            block.changes.push_back({frame, random.below(fernlow2::kNumParams), random.unit()});
        }
        out.push_back(block);
    }
    return out;
}

// Plays each block as one process call with its changes as events. The instance must already be
// started, unlike playVst's, which is started there. In place, io is overwritten.
template <typename Sample>
void playClap(claphost::Instance& clap, const std::vector<Block>& blocks, Stereo<Sample>& io, bool inPlace,
              std::vector<Sample>& outL, std::vector<Sample>& outR)
{
    outL.assign(io.l.size(), 0);
    outR.assign(io.r.size(), 0);
    size_t at = 0;
    for (const Block& block : blocks) {
        // A new list for each block, because event frames count from the block's start.
        Events events;
        for (const Change& c : block.changes) events.add(c.frame, c.id, c.value);
        Sample* oL = inPlace ? io.l.data() + at : outL.data() + at;
        Sample* oR = inPlace ? io.r.data() + at : outR.data() + at;
        // A failed assertion leaves only this function; the caller goes on and then finds the
        // remaining output still zero.
        ASSERT_EQ(clap.process(io.l.data() + at, io.r.data() + at, oL, oR, block.frames, &events),
                  CLAP_PROCESS_CONTINUE);
        at += block.frames;
    }
    // Copied out so that callers compare the same two vectors whichever way the blocks were
    // played.
    if (inPlace) {
        outL = io.l;
        outR = io.r;
    }
}

// The VST 2.4 host's way: the block in parts at each change's frame, the value set between them.
template <typename Sample>
void playVst(Instance& vst, float rate, const std::vector<Block>& blocks, Stereo<Sample>& in,
             std::vector<Sample>& outL, std::vector<Sample>& outR)
{
    // The rate is set before the start, so that the run begins at the rate the CLAP instance was
    // activated with.
    vst.setSampleRate(rate);
    vst.start();
    outL.assign(in.l.size(), 0);
    outR.assign(in.r.size(), 0);
    size_t at = 0;
    for (const Block& block : blocks) {
        uint32_t done = 0;
        // Renders from where the last part ended up to the given frame. An empty stretch makes no
        // call, so a change at the current position only sets the value.
        auto part = [&](uint32_t end) {
            if (end > done)
                vst.process(in.l.data() + at + done, in.r.data() + at + done, outL.data() + at + done,
                            outR.data() + at + done, static_cast<VstInt32>(end - done));
            done = end;
        };
        // With 64 frames and changes at 3 and 64, the parts are 0 to 3 and 3 to 64. The second
        // value is then set with nothing left to render, so it first sounds in the next block.
        for (const Change& c : block.changes) {
            // Limited to the block, so a change beyond its end takes effect after the last frame.
            part(std::min(c.frame, block.frames));
            vst.setParameter(static_cast<VstInt32>(c.id), static_cast<float>(c.value));
        }
        part(block.frames);
        at += block.frames;
    }
}

size_t totalFrames(const std::vector<Block>& blocks)
{
    size_t n = 0;
    for (const Block& b : blocks) n += b.frames;
    return n;
}

// ---- identity and discovery

TEST(ClapEntry, DescriptorAndFactory)
{
    claphost::Library& lib = library();
    ASSERT_NE(lib.entry, nullptr) << clapPath();
    ASSERT_NE(lib.factory, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(lib.entry->clap_version));
    // The trailing blank makes this a near miss: ids have to match as whole texts, not by their
    // beginning.
    EXPECT_EQ(lib.entry->get_factory("clap.plugin-factory "), nullptr);
    EXPECT_EQ(lib.entry->get_factory("clap.preset-discovery-factory/2"), nullptr);
    EXPECT_EQ(lib.entry->get_factory(nullptr), nullptr);
    // init and deinit nest.
    EXPECT_TRUE(lib.entry->init(clapPath().c_str()));
    // Balances only the extra init above, so the entry stays usable for the other tests that share
    // the library.
    lib.entry->deinit();

    ASSERT_EQ(lib.factory->get_plugin_count(lib.factory), 1u);
    EXPECT_EQ(lib.factory->get_plugin_descriptor(lib.factory, 1), nullptr);
    const clap_plugin_descriptor_t* d = lib.factory->get_plugin_descriptor(lib.factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    // Written out instead of taken from Fernlow2Meta.h, so that an accidental change to a constant
    // there fails here.
    EXPECT_STREQ(d->id, "org.mossgrove.fernlow2");
    EXPECT_STREQ(d->name, "Fernlow2");
    EXPECT_STREQ(d->vendor, "mossgrove");
    EXPECT_STREQ(d->version, "1.0.0");
    // These texts may be empty but not null, because hosts may read them without a test.
    for (const char* text : {d->url, d->manual_url, d->support_url, d->description}) EXPECT_NE(text, nullptr);
    ASSERT_NE(d->features, nullptr);
    std::vector<std::string> features;
    for (const char* const* f = d->features; *f != nullptr; ++f) features.push_back(*f);
    EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "equalizer", "stereo"}));

    Host host;
    // A prefix, a trailing blank, an empty text and null. The cast is needed because a bare
    // nullptr has another type, and the element type of the list could then not be deduced.
    for (const char* id : {"org.mossgrove.fernlow", "org.mossgrove.fernlow2 ", "", static_cast<const char*>(nullptr)})
        EXPECT_EQ(lib.factory->create_plugin(lib.factory, &host.record, id), nullptr) << (id ? id : "null");
    EXPECT_EQ(lib.factory->create_plugin(lib.factory, nullptr, fernlow2::kClapId), nullptr);
    // CLAP versions below 1.0.0 count as incompatible, so this host is refused although the id is
    // right.
    Host old({0, 9, 0});
    EXPECT_EQ(lib.factory->create_plugin(lib.factory, &old.record, fernlow2::kClapId), nullptr);
    // Holds after the refused calls as well as the null one: the factory decides from its
    // arguments and the host's version alone.
    EXPECT_TRUE(host.extensionQueries.empty()) << "create_plugin called the host";
}

TEST(ClapEntry, ExtensionsKnownAndUnknown)
{
    Host host;
    auto clap = makeClap(host, 1);
    ASSERT_NE(clap->plugin, nullptr);
    EXPECT_NE(clap->ports, nullptr);
    EXPECT_NE(clap->params, nullptr);
    EXPECT_NE(clap->state, nullptr);
    EXPECT_NE(clap->latency, nullptr);
    // Real extensions this plugin doesn't offer, then near misses: a trailing blank, another case,
    // an empty text and null. A wrong match would hand the host a table of some other layout.
    const char* unknown[] = {"clap.gui", "clap.tail", "clap.render", "clap.note-ports", "clap.timer-support",
                             "clap.posix-fd-support", "clap.note-name", "clap.params ", "CLAP.PARAMS", "", nullptr};
    for (const char* id : unknown) EXPECT_EQ(clap->plugin->get_extension(clap->plugin, id), nullptr) << (id ? id : "null");
    // The same table for the same text at another address.
    const std::string copy = CLAP_EXT_PARAMS;
    EXPECT_EQ(clap->plugin->get_extension(clap->plugin, copy.c_str()), clap->params);
}

TEST(ClapEntry, InitWithoutHostExtensions)
{
    // The second argument makes this host offer no extensions, so the plugin's pointers to the
    // host's params and latency tables have nothing to point at.
    Host bare(CLAP_VERSION_INIT, false);
    auto clap = makeClap(bare, 1);
    ASSERT_NE(clap->plugin, nullptr);
    ASSERT_TRUE(clap->start(48000.0));
    Stereo<float> io(64, 3);
    EXPECT_EQ(clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 64), CLAP_PROCESS_CONTINUE);
    // A load normally ends with the host being told to read the values again, so this takes that
    // path with no table to call.
    EXPECT_TRUE(clap->load(clap->save()));
}

TEST(ClapPorts, OneStereoMainPortEachWay)
{
    Host host;
    auto clap = makeClap(host, 1);
    for (bool input : {true, false}) {
        SCOPED_TRACE(input ? "input" : "output");
        ASSERT_EQ(clap->ports->count(clap->plugin, input), 1u);
        clap_audio_port_info_t info;
        // Filled with a pattern first, so a field the plugin leaves unset shows up as garbage and
        // not as a lucky zero.
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(clap->ports->get(clap->plugin, 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS |
                                                    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE));
        EXPECT_STREQ(info.port_type, "stereo");
        // Either answer is allowed: 0 pairs the port with port 0 of the other direction for
        // in-place work, and the invalid id declines.
        EXPECT_TRUE(info.in_place_pair == 0u || info.in_place_pair == CLAP_INVALID_ID);
        // The name must end inside its fixed array, or a host reading it as text would run on into
        // the next field.
        EXPECT_NE(std::memchr(info.name, 0, sizeof info.name), nullptr);
        EXPECT_FALSE(clap->ports->get(clap->plugin, 1, input, &info));
        EXPECT_FALSE(clap->ports->get(clap->plugin, 0, input, nullptr));
    }
}

// ---- parameters

TEST(ClapParams, InfoAndDefaults)
{
    Host host;
    auto clap = makeClap(host, 1);
    ASSERT_EQ(clap->params->count(clap->plugin), 6u);
    // A row's position is both the parameter's index and its id. Sessions store ids, so rows must
    // not be reordered to suit a changed plugin.
    const struct {
        const char* name;
        double defaultValue;
        uint32_t flags;
    } want[] = {
        {"Treble", 0.5, CLAP_PARAM_IS_AUTOMATABLE},
        {"x", 0.75, CLAP_PARAM_IS_AUTOMATABLE},
        {"Mid", 0.5, CLAP_PARAM_IS_AUTOMATABLE},
        {"x", 0.25, CLAP_PARAM_IS_AUTOMATABLE},
        {"Bass", 0.5, CLAP_PARAM_IS_AUTOMATABLE},
        {"Bypass", 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS},
    };
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        clap_param_info_t info;
        std::memset(&info, 0x55, sizeof info);
        ASSERT_TRUE(clap->params->get_info(clap->plugin, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, want[i].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.flags, want[i].flags);
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_EQ(info.default_value, want[i].defaultValue);
        // Checks the live value of a new instance too, since get_info is static and could disagree
        // with what the constructor stores.
        EXPECT_EQ(clap->value(i), want[i].defaultValue);
    }
    clap_param_info_t info;
    EXPECT_FALSE(clap->params->get_info(clap->plugin, 6, &info));
    double v;
    EXPECT_FALSE(clap->params->get_value(clap->plugin, 6, &v));
    // The invalid id is the largest 32-bit value, so it must be caught by the range test before it
    // is used as an index.
    EXPECT_FALSE(clap->params->get_value(clap->plugin, CLAP_INVALID_ID, &v));
}

TEST(ClapParams, TextsAreTheVstEditionsAndTheirInverse)
{
    Host host;
    auto clap = makeClap(host, 1);
    auto vst = makeVstTwin(1);
    testkit::Xorshift64 random{99};
    // The ends, values used as defaults, and numbers so close to 0 and 1 that rounding decides
    // their text; random values follow.
    std::vector<float> values = {0.f, 1.f, 0.5f, 0.25f, 0.75f, 0.3f, 0.7f, 1e-7f, 0.999999f, 0.9999999f};
    for (int i = 0; i < 300; ++i) values.push_back(static_cast<float>(random.unit()));
    for (float v : values) {
        SCOPED_TRACE(v);
        // The VST display shows the parameter's current value, so it must be set first.
        // value_to_text gets the value as an argument and leaves the CLAP instance's own setting
        // alone.
        vst->setParameter(fernlow2::kTreble, v);
        const std::string vstText = vst->text(effGetParamDisplay, fernlow2::kTreble);
        char text[256];
        ASSERT_TRUE(clap->params->value_to_text(clap->plugin, fernlow2::kTreble, v, text, sizeof text));
        EXPECT_EQ(text, vstText);
        double back = -1;
        ASSERT_TRUE(clap->params->text_to_value(clap->plugin, fernlow2::kTreble, text, &back));
        char again[256];
        ASSERT_TRUE(clap->params->value_to_text(clap->plugin, fernlow2::kTreble, back, again, sizeof again));
        // The text holds fewer digits than the value, so exact equality isn't asked of the number.
        // What must hold is that reading a text and writing it again gives the same text.
        EXPECT_STREQ(again, text);
        EXPECT_LE(std::fabs(back - v), 1e-6);
    }
    // Blanks around the number, a missing leading zero and a sign are accepted, and numbers out of
    // range are clamped: 7 gives 1 and -0.5 gives 0. Anything left over after the number refuses
    // the text.
    const struct {
        const char* text;
        bool ok;
        double value;
    } typed[] = {
        {"0.5", true, 0.5}, {" .25 ", true, 0.25}, {"1", true, 1.0}, {"+0", true, 0.0}, {"7", true, 1.0},
        {"-0.5", true, 0.0}, {"", false, 0}, {"abc", false, 0}, {"0.5x", false, 0}, {".", false, 0},
    };
    for (const auto& t : typed) {
        SCOPED_TRACE(t.text);
        double v = -1;
        EXPECT_EQ(clap->params->text_to_value(clap->plugin, fernlow2::kMid, t.text, &v), t.ok);
        if (t.ok) {
            // The wanted number passes through float as well, because parameter values are floats
            // inside the plugin.
            EXPECT_EQ(v, static_cast<double>(static_cast<float>(t.value)));
        }
    }
    char text[256];
    double v;
    EXPECT_TRUE(clap->params->value_to_text(clap->plugin, kBypass, 1.0, text, sizeof text));
    EXPECT_STREQ(text, "On");
    EXPECT_TRUE(clap->params->text_to_value(clap->plugin, kBypass, "Off", &v));
    EXPECT_EQ(v, 0.0);
    // The bypass accepts a plain number as well as its words.
    EXPECT_TRUE(clap->params->text_to_value(clap->plugin, kBypass, "1", &v));
    EXPECT_EQ(v, 1.0);
    // Cut to the buffer, terminated; nothing for unknown ids or no room.
    std::memset(text, 'z', sizeof text);
    // Four bytes hold "0.5" and its terminator. The filler still standing in the fifth shows that
    // nothing was written beyond the given capacity.
    EXPECT_TRUE(clap->params->value_to_text(clap->plugin, fernlow2::kBass, 0.5, text, 4));
    EXPECT_STREQ(text, "0.5");
    EXPECT_EQ(text[4], 'z');
    // With no capacity there isn't even room for a terminator, so the call fails instead of
    // cutting the text.
    EXPECT_FALSE(clap->params->value_to_text(clap->plugin, fernlow2::kBass, 0.5, text, 0));
    EXPECT_FALSE(clap->params->value_to_text(clap->plugin, 6, 0.5, text, sizeof text));
    EXPECT_FALSE(clap->params->text_to_value(clap->plugin, 6, "0.5", &v));
    EXPECT_FALSE(clap->params->text_to_value(clap->plugin, 0, nullptr, &v));
}

TEST(ClapParams, FlushWhileInactiveAndWhileActive)
{
    Host host;
    auto clap = makeClap(host, 1);
    Events events;
    events.add(0, fernlow2::kMid, 0.125);
    events.add(0, fernlow2::kBass, 1.5);  // clamped to the range
    events.add(0, kBypass, 1.0);
    events.add(0, 77, 0.5);  // unknown: ignored
    events.add(0, fernlow2::kTreble, std::nan(""));  // not a value: ignored
    clap->flush(events);
    // 0.125 and 0.875 are exact as floats, so these comparisons need no conversion.
    EXPECT_EQ(clap->value(fernlow2::kMid), 0.125);
    EXPECT_EQ(clap->value(fernlow2::kBass), 1.0);
    EXPECT_EQ(clap->value(kBypass), 1.0);
    EXPECT_EQ(clap->value(fernlow2::kTreble), 0.5);

    ASSERT_TRUE(clap->start(44100.0));
    // Called directly, so that the instance is active but not processing, the other state in which
    // a flush must work.
    clap->plugin->stop_processing(clap->plugin);
    // The helper didn't see the call above, so its own record of the state is corrected by hand.
    clap->processing = false;
    Events more;
    more.add(0, fernlow2::kMid, 0.875);
    // Events outside the core space, of other types, or too short are skipped.
    clap_event_param_value_t odd = more.list[0];
    odd.header.space_id = 3;
    odd.value = 0.0;
    more.list.push_back(odd);
    // Put back, so that the next variant can be rejected for its type alone.
    odd.header.space_id = 0;
    odd.header.type = CLAP_EVENT_PARAM_MOD;
    more.list.push_back(odd);
    odd.header.type = CLAP_EVENT_PARAM_VALUE;
    odd.header.size = sizeof(clap_event_param_value_t) - 1;
    more.list.push_back(odd);
    clap->flush(more);
    EXPECT_EQ(clap->value(fernlow2::kMid), 0.875);
}

// ---- audio: the same bits as the VST 2.4 library

template <typename Sample>
void expectSameAsVst(float rate, uint32_t blockFrames, bool inPlace, uint64_t seed)
{
    // Aims at about 20000 frames but at least three blocks: blocks of 511 give 39, while blocks of
    // 9000 would give 2 and are raised to 3, or 27000 frames.
    const std::vector<Block> blocks = schedule(seed, blockFrames, std::max(3, static_cast<int>(20000 / blockFrames)));
    const size_t frames = totalFrames(blocks);
    Host host;
    const unsigned srandSeed = static_cast<unsigned>(seed);
    auto clap = makeClap(host, srandSeed);
    // Made right after the CLAP instance and with the same seed, so both draw the same noise seeds
    // and the outputs can be compared bit for bit.
    auto vst = makeVstTwin(srandSeed);
    ASSERT_TRUE(clap->start(rate, blockFrames));
    // Equal noise in separate buffers, because playing in place overwrites the CLAP side's input.
    Stereo<Sample> clapIo(frames, seed), vstIn(frames, seed);
    std::vector<Sample> clapL, clapR, vstL, vstR;
    playClap(*clap, blocks, clapIo, inPlace, clapL, clapR);
    playVst(*vst, rate, blocks, vstIn, vstL, vstR);
    EXPECT_TRUE(sameBits(clapL, vstL));
    EXPECT_TRUE(sameBits(clapR, vstR));
    // The last change may lie at the very end of the final block, where no sample shows it, so the
    // values themselves are compared too.
    for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i)
        EXPECT_EQ(clap->value(static_cast<clap_id>(i)), vst->getParameter(i));
}

TEST(ClapAudio, BitForBitWithTheVstEditionInBothPrecisions)
{
    // From single frames, where a change can only fall at a block's end, through an odd length to
    // blocks of thousands, with different buffers and in place.
    const struct {
        float rate;
        uint32_t block;
        bool inPlace;
    } cases[] = {{44100.f, 1, false}, {44100.f, 64, true}, {48000.f, 511, false}, {96000.f, 4096, true},
                 {22050.f, 9000, false}};
    uint64_t seed = 11;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, blocks of " << c.block << (c.inPlace ? ", in place" : ""));
        // The seed rises before each use, so every run has its own noise and schedule: the first
        // case uses 12 and 13.
        expectSameAsVst<float>(c.rate, c.block, c.inPlace, ++seed);
        expectSameAsVst<double>(c.rate, c.block, c.inPlace, ++seed);
    }
}

TEST(ClapAudio, StateFromTheVstChunkSoundsTheSame)
{
    Host host;
    auto clap = makeClap(host, 5);
    auto vst = makeVstTwin(5);
    const float settings[] = {0.9f, 0.1f, 0.35f, 0.6f, 0.2f};
    for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i) vst->setParameter(i, settings[i]);
    const std::vector<uint8_t> chunk = vst->chunk();
    // Five floats of four bytes each. The bypass isn't among them, which keeps the chunk
    // interchangeable between the two editions.
    ASSERT_EQ(chunk.size(), 20u);
    ASSERT_TRUE(clap->load(chunk));
    // Writing the state again must give the same bytes, so loading neither rounds nor reorders a
    // value.
    EXPECT_EQ(clap->save(), chunk);
    for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i) EXPECT_EQ(clap->value(i), settings[i]);
    ASSERT_TRUE(clap->start(48000.0));
    const std::vector<Block> blocks = schedule(0, 1000, 8);
    Stereo<float> clapIo(8000, 8), vstIn(8000, 8);
    std::vector<float> clapL, clapR, vstL, vstR;
    playClap(*clap, blocks, clapIo, false, clapL, clapR);
    playVst(*vst, 48000.f, blocks, vstIn, vstL, vstR);
    EXPECT_TRUE(sameBits(clapL, vstL));
    EXPECT_TRUE(sameBits(clapR, vstR));
}

// Bypassed from the start, the output is the input delayed by the latency, in both precisions.
template <typename Sample>
void expectBypassIsDelayedInput()
{
    Host host;
    auto clap = makeClap(host, 3);
    Events on;
    on.add(0, kBypass, 1.0);
    on.add(0, fernlow2::kTrebleCrossover, 0.5);
    // Flushed before the start, so the bypass is already on at the first frame and no fade mixes
    // into the comparison.
    clap->flush(on);
    ASSERT_TRUE(clap->start(44100.0));
    const uint32_t latency = clap->latency->get(clap->plugin);
    // The second number is the treble crossover set above; the others are the defaults. The
    // expected delay thus comes from the core itself at the same rate.
    EXPECT_EQ(latency, static_cast<uint32_t>(EditionCore::latency(44100.f, {0.5f, 0.5f, 0.5f, 0.25f, 0.5f})));
    // Processing happens in place, so the untouched input is kept for the comparison.
    Stereo<Sample> in(3000, 4), io = in;
    // Ten blocks of 300 frames, so the delayed samples have to carry over from one call to the
    // next.
    for (uint32_t at = 0; at < 3000; at += 300)
        clap->process(io.l.data() + at, io.r.data() + at, io.l.data() + at, io.r.data() + at, 300);
    for (uint32_t i = 0; i < 3000; ++i) {
        // The first frames, as many as the latency, are silence because nothing has come through
        // the delay yet; after them, each output is the input of that many frames earlier.
        ASSERT_TRUE(testkit::sameSample(io.l[i], i < latency ? Sample(0) : in.l[i - latency])) << i;
        ASSERT_TRUE(testkit::sameSample(io.r[i], i < latency ? Sample(0) : in.r[i - latency])) << i;
    }
}

TEST(ClapAudio, BypassIsTheDelayedInput)
{
    expectBypassIsDelayedInput<float>();
    expectBypassIsDelayedInput<double>();
}

// A bypass event mid-block fades from there over 10 ms; before its frame the bits are the VST
// edition's, and 10 ms later the output is the delayed input.
TEST(ClapAudio, BypassEventFadesFromItsFrame)
{
    Host host;
    auto clap = makeClap(host, 21);
    auto vst = makeVstTwin(21);
    Events settings;
    settings.add(0, fernlow2::kMid, 0.1);
    settings.add(0, fernlow2::kTreble, 0.9);
    clap->flush(settings);
    vst->setParameter(fernlow2::kMid, 0.1f);
    vst->setParameter(fernlow2::kTreble, 0.9f);
    ASSERT_TRUE(clap->start(48000.0));
    const uint32_t frames = 2048, at = 333, latency = clap->latency->get(clap->plugin);
    Events events;
    events.add(at, kBypass, 1.0);
    Stereo<float> in(frames, 5), io = in, vstIn = in;
    std::vector<float> vstL(frames), vstR(frames);
    ASSERT_EQ(clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), frames, &events), CLAP_PROCESS_CONTINUE);
    vst->setSampleRate(48000.f);
    vst->start();
    // The twin renders the whole block with no bypass, so it serves as the reference for the
    // frames before the event.
    vst->process(vstIn.l.data(), vstIn.r.data(), vstL.data(), vstR.data(), frames);
    // Frames 0 to 332 must not yet show the event, even though it arrived in the same call.
    for (uint32_t i = 0; i < at; ++i) ASSERT_TRUE(testkit::sameSample(io.l[i], vstL[i])) << i;
    // Ten frames into the fade the output must already have left the equalised signal, or a late
    // or missing event would go unseen here.
    EXPECT_FALSE(testkit::sameSample(io.l[at + 10], vstL[at + 10]));
    // 480 frames are 10 ms at 48 kHz, so the fade is over from frame 813 on. The index i - latency
    // relies on the delay being no longer than that.
    for (uint32_t i = at + 480; i < frames; ++i) ASSERT_TRUE(testkit::sameSample(io.l[i], in.l[i - latency])) << i;
    EXPECT_EQ(clap->value(kBypass), 1.0);
}

// ---- state

TEST(ClapState, RoundTripsThroughShortReadsAndWrites)
{
    Host host;
    auto from = makeClap(host, 1);
    Events events;
    const double settings[] = {0.1, 0.2, 0.3, 0.4, 0.6};
    for (clap_id i = 0; i < 5; ++i) events.add(0, i, settings[i]);
    from->flush(events);
    // The most bytes the stream moves in one call, so saving and loading have to loop: with 7, the
    // 20 bytes go as 7, 7 and 6. With 20 a single call is enough.
    for (uint64_t step : {1, 3, 7, 20}) {
        SCOPED_TRACE(step);
        claphost::OutStream out;
        out.step = step;
        ASSERT_TRUE(from->state->save(from->plugin, &out.stream));
        ASSERT_EQ(out.bytes.size(), 20u);
        auto to = makeClap(host, 2);
        ASSERT_TRUE(to->load(out.bytes, step));
        // The chunk stores floats, so 0.1 comes back as the nearest float, and the expected number
        // takes the same way.
        for (clap_id i = 0; i < 5; ++i) EXPECT_EQ(to->value(i), static_cast<double>(static_cast<float>(settings[i])));
        EXPECT_EQ(to->save(), out.bytes);
    }
    // Each load has to make the host read the values again, but nothing else about the parameters
    // changes, so no wider rescan may be asked for.
    EXPECT_GT(host.valueRescans, 0);
    EXPECT_EQ(host.otherRescans, 0);
}

TEST(ClapState, FailuresLeaveTheSettings)
{
    Host host;
    auto clap = makeClap(host, 1);
    Events events;
    events.add(0, fernlow2::kMid, 0.9);
    clap->flush(events);
    // The reference for every failure below: a load that fails must leave exactly these bytes, not
    // a mixture of old and new values.
    const std::vector<uint8_t> good = clap->save();
    std::vector<uint8_t> other(20);
    const float half[5] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    std::memcpy(other.data(), half, 20);

    // All shorter than the 20 bytes of a state, down to one byte missing, and read in small steps.
    for (size_t length : {0, 1, 19}) {
        SCOPED_TRACE(length);
        EXPECT_FALSE(clap->load(std::vector<uint8_t>(other.begin(), other.begin() + length), 4));
        EXPECT_EQ(clap->save(), good);
    }
    // A value that is not a finite number refuses the whole chunk.
    for (float bad : {std::nanf(""), HUGE_VALF, -HUGE_VALF}) {
        std::vector<uint8_t> damaged = other;
        // Byte 12 is the fourth float. The three before it are valid and differ from the current
        // settings, so applying values before checking them all would be noticed.
        std::memcpy(damaged.data() + 12, &bad, 4);
        EXPECT_FALSE(clap->load(damaged)) << bad;
        EXPECT_EQ(clap->save(), good);
    }
    claphost::InStream failing;
    failing.bytes = other;
    failing.step = 8;
    // The stream breaks at 16 bytes, short of the 20 needed, so whole values have arrived by then
    // and still must not be applied.
    failing.failAt = 16;
    EXPECT_FALSE(clap->state->load(clap->plugin, &failing.stream));
    EXPECT_EQ(clap->save(), good);
    EXPECT_FALSE(clap->state->load(clap->plugin, nullptr));
    EXPECT_FALSE(clap->state->save(clap->plugin, nullptr));
    claphost::OutStream full;
    full.step = 5;
    full.failAt = 10;
    EXPECT_FALSE(clap->state->save(clap->plugin, &full.stream));

    // More than 20 bytes: the first 20 count, as for the VST chunk; values outside [0, 1] clamp.
    std::vector<uint8_t> longer = other;
    // The bytes added behind the first 20 are filler that would disturb the settings if it were
    // read as values.
    longer.resize(64, 0xAB);
    const float wild[2] = {-3.f, 9.f};
    // Overwrites the first two floats only. -3 clamps to 0 and 9 to 1, while the third keeps its
    // 0.1. Clamping is for finite values; those that aren't finite were refused above.
    std::memcpy(longer.data(), wild, 8);
    EXPECT_TRUE(clap->load(longer));
    EXPECT_EQ(clap->value(0), 0.0);
    EXPECT_EQ(clap->value(1), 1.0);
    EXPECT_EQ(clap->value(2), static_cast<double>(0.1f));
}

// ---- latency and restarts

TEST(ClapLatency, FixedWhileActiveAndARestartAsked)
{
    Host host;
    auto clap = makeClap(host, 1);
    // Before any activation the delay is worked out for the initial rate of 44100 and the default
    // settings.
    EXPECT_EQ(clap->latency->get(clap->plugin), static_cast<uint32_t>(EditionCore::latency(44100.f, {0.5f, 0.75f, 0.5f, 0.25f, 0.5f})));
    ASSERT_TRUE(clap->start(48000.0));
    const uint32_t atActivate = clap->latency->get(clap->plugin);
    EXPECT_EQ(atActivate, static_cast<uint32_t>(EditionCore::latency(48000.f, {0.5f, 0.75f, 0.5f, 0.25f, 0.5f})));
    EXPECT_EQ(host.latencyChanges, 1) << "the delay at 48 kHz is not the one reported before";

    // A state load while processing moves the delay: nothing is said from inside load.
    auto other = makeClap(host, 2);
    Events crossover;
    crossover.add(0, fernlow2::kBassCrossover, 0.05);
    other->flush(crossover);
    // Lets the host tell calls that arrive during the load from later ones.
    host.inLoad = true;
    ASSERT_TRUE(clap->load(other->save()));
    host.inLoad = false;
    EXPECT_EQ(host.latencyChangesInLoad, 0);
    EXPECT_EQ(host.restartRequests, 0);
    // The reported delay stays at its value from activate although the settings have moved,
    // because a host may rely on it for as long as the plugin is active.
    EXPECT_EQ(clap->latency->get(clap->plugin), atActivate);

    // The next blocks ask for one restart.
    Stereo<float> io(256, 1);
    // The first of these blocks finds that the delay no longer fits and asks; the two after it
    // must not repeat the request while it is pending.
    for (int i = 0; i < 3; ++i) clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 256);
    EXPECT_EQ(host.restartRequests, 1);
    EXPECT_EQ(clap->latency->get(clap->plugin), atActivate);

    // The host restarts: the new delay is reported, and the host hears of it inside activate.
    clap->stop();
    const uint32_t moved = static_cast<uint32_t>(EditionCore::latency(48000.f, {0.5f, 0.75f, 0.5f, 0.05f, 0.5f}));
    // A guard for the test itself: with equal delays, the checks around it would prove nothing.
    EXPECT_NE(moved, atActivate);
    // While inactive, latency follows the current settings again, even before the next activate.
    EXPECT_EQ(clap->latency->get(clap->plugin), moved);
    ASSERT_TRUE(clap->start(48000.0));
    EXPECT_EQ(clap->latency->get(clap->plugin), moved);
    EXPECT_EQ(host.latencyChanges, 2);
    for (int i = 0; i < 3; ++i) clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 256);
    // The restart settled the difference, so further blocks have no reason to ask.
    EXPECT_EQ(host.restartRequests, 1);

    // A change by event mid-block asks too.
    Events event;
    // The other crossover, changed by an event this time. It also shows that a restart makes room
    // for a new request.
    event.add(17, fernlow2::kTrebleCrossover, 0.01);
    clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 256, &event);
    EXPECT_EQ(host.restartRequests, 2);
}

// That host re-creates the instance inside the call, or waits forever when it comes in an export.
TEST(ClapLatency, NoRestartAskedOfQtractor)
{
    Host host({1, 1, 6});
    // Set before the instance is made, so that the plugin finds the name whenever it looks at the
    // record.
    host.record.name = "qtractorClapPlugin";
    auto clap = makeClap(host, 1);
    ASSERT_TRUE(clap->start(48000.0));
    Events event;
    // Moves the delay as in the test above, where a host with another name is asked to restart.
    event.add(3, fernlow2::kBassCrossover, 0.02);
    Stereo<float> io(256, 1);
    clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 256, &event);
    EXPECT_EQ(host.restartRequests, 0);
    EXPECT_EQ(host.latencyChanges, 0);
}

TEST(ClapLatency, OlderHostsHearNoChangeInActivate)
{
    Host host({1, 1, 6});
    auto clap = makeClap(host, 1);
    ASSERT_TRUE(clap->start(96000.0));
    EXPECT_EQ(host.latencyChanges, 0);
    // The host isn't told, but it gets the right delay for 96 kHz when it asks after activation.
    EXPECT_EQ(clap->latency->get(clap->plugin),
              static_cast<uint32_t>(EditionCore::latency(96000.f, {0.5f, 0.75f, 0.5f, 0.25f, 0.5f})));
}

// ---- misuse

TEST(ClapMisuse, OutOfOrderCallsAndBadBlocks)
{
    Host host;
    auto clap = makeClap(host, 1);
    const clap_plugin_t* p = clap->plugin;
    Stereo<float> io(64, 2);
    // Compared with io after each refused call, to show that the buffers stay untouched.
    const Stereo<float> before = io;
    // Before activate: no processing.
    EXPECT_FALSE(p->start_processing(p));
    EXPECT_EQ(clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 64), CLAP_PROCESS_ERROR);
    // Nothing is checked here but that the call returns: there is no activation to reset yet.
    p->reset(p);
    EXPECT_FALSE(p->activate(p, 0.0, 1, 64));
    EXPECT_FALSE(p->activate(p, std::nan(""), 1, 64));
    ASSERT_TRUE(p->activate(p, 44100.0, 1, 64));
    // A second activate without a deactivate is refused, and the first one stays in force, as
    // start_processing succeeds below.
    EXPECT_FALSE(p->activate(p, 44100.0, 1, 64));
    // The raw calls went past the helper, so its flags are kept in step by hand here and after
    // start_processing.
    clap->active = true;
    // Active alone isn't enough: processing has to be started as well.
    EXPECT_EQ(clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 64), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(p->start_processing(p));
    clap->processing = true;
    EXPECT_TRUE(sameBits(io.l, before.l));

    EXPECT_EQ(p->process(p, nullptr), CLAP_PROCESS_ERROR);
    float* channels[2] = {io.l.data(), io.r.data()};
    float* halfNull[2] = {io.l.data(), nullptr};
    double* wide[2] = {nullptr, nullptr};
    // Each refused row spoils one part of the call. With no frames there is nothing to read or
    // write, so the last two rows succeed even when buffers are missing.
    const struct {
        const char* what;
        uint32_t inputs, outputs, inChannels, outChannels;
        float** in32;
        float** out32;
        double** out64;
        uint32_t frames;
        clap_process_status want;
    } cases[] = {
        {"no ports", 0, 0, 2, 2, channels, channels, nullptr, 64, CLAP_PROCESS_ERROR},
        {"no output port", 1, 0, 2, 2, channels, channels, nullptr, 64, CLAP_PROCESS_ERROR},
        {"two input ports", 2, 1, 2, 2, channels, channels, nullptr, 64, CLAP_PROCESS_ERROR},
        {"mono input", 1, 1, 1, 2, channels, channels, nullptr, 64, CLAP_PROCESS_ERROR},
        {"null channel arrays", 1, 1, 2, 2, nullptr, nullptr, nullptr, 64, CLAP_PROCESS_ERROR},
        {"a null channel", 1, 1, 2, 2, halfNull, channels, nullptr, 64, CLAP_PROCESS_ERROR},
        {"32-bit in, 64-bit out", 1, 1, 2, 2, channels, nullptr, wide, 64, CLAP_PROCESS_ERROR},
        {"no frames", 1, 1, 2, 2, channels, channels, nullptr, 0, CLAP_PROCESS_CONTINUE},
        {"no frames, no buffers", 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, CLAP_PROCESS_CONTINUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two input buffers exist, so that the row claiming two ports still points at valid
        // memory.
        clap_audio_buffer_t buffers[2] = {};
        clap_audio_buffer_t outBuffer = {};
        buffers[0].data32 = buffers[1].data32 = c.in32;
        buffers[0].channel_count = buffers[1].channel_count = c.inChannels;
        outBuffer.data32 = c.out32;
        outBuffer.data64 = c.out64;
        outBuffer.channel_count = c.outChannels;
        Events events;
        events.add(0, fernlow2::kMid, 0.3);
        clap_process_t process{};
        process.frames_count = c.frames;
        process.audio_inputs = c.inputs > 0 ? buffers : nullptr;
        process.audio_outputs = c.outputs > 0 ? &outBuffer : nullptr;
        process.audio_inputs_count = c.inputs;
        process.audio_outputs_count = c.outputs;
        process.in_events = &events.in;
        EXPECT_EQ(clap->process(process), c.want);
        EXPECT_TRUE(sameBits(io.l, before.l));
        EXPECT_EQ(clap->value(fernlow2::kMid), static_cast<double>(0.3f)) << "the events still apply";
        // Puts the value back to 0.5, so that 0.3 in the next row can only come from that row's
        // own event.
        Events back;
        back.add(0, fernlow2::kMid, 0.5);
        clap->flush(back);
    }
    // Events past the block's end apply after it; events out of order at once.
    Events late;
    // The order of the list decides, not the frame: the event for frame 20 comes after the one for
    // 40 and applies last, leaving 0.2. The one for frame 999 lies far beyond the 64 frames and
    // still isn't lost.
    late.add(40, fernlow2::kBass, 0.1);
    late.add(20, fernlow2::kBass, 0.2);
    late.add(999, fernlow2::kTreble, 0.4);
    EXPECT_EQ(clap->process(io.l.data(), io.r.data(), io.l.data(), io.r.data(), 64, &late), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(clap->value(fernlow2::kBass), static_cast<double>(0.2f));
    EXPECT_EQ(clap->value(fernlow2::kTreble), static_cast<double>(0.4f));
    // No event list at all.
    clap_audio_buffer_t in{}, out{};
    in.data32 = out.data32 = channels;
    in.channel_count = out.channel_count = 2;
    // Zeroed, so in_events is null, and the block must run as one without changes.
    clap_process_t bare{};
    bare.frames_count = 64;
    bare.audio_inputs = &in;
    bare.audio_outputs = &out;
    bare.audio_inputs_count = bare.audio_outputs_count = 1;
    EXPECT_EQ(clap->process(bare), CLAP_PROCESS_CONTINUE);
    // Destroyed while processing and active, as some hosts do.
    clap->processing = clap->active = false;
}

#if defined(FERNLOW2_SHIFTED_CALLS)
// Some hosts call with the stack off the alignment the convention promises: the bits stay the
// VST edition's, which copes with that, and the registers the caller keeps come back unchanged.
TEST(ClapAudio, ProcessOnAMisalignedStack)
{
    for (intptr_t shift : kShifts) {
        SCOPED_TRACE(::testing::Message() << "stack " << shift << " bytes off");
        Host host;
        auto clap = makeClap(host, 41);
        auto vst = makeVstTwin(41);
        ASSERT_TRUE(clap->start(44100.0));
        vst->setSampleRate(44100.f);
        vst->start();
        const float values[fernlow2::kNumParams] = {0.65f, 0.3f, 0.45f, 0.05f, 0.8f};
        Events settings;
        for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i) {
            // The CLAP side gets its settings as events at frame 0 of the first block, while the
            // twin has them set before it runs; both begin with the same values.
            settings.add(0, static_cast<clap_id>(i), values[i]);
            vst->setParameter(i, values[i]);
        }
        testkit::Xorshift64 random{0x9E3779B97F4A7C15ull};
        for (int block = 0; block < 8; ++block) {
            const uint32_t frames = 1 + random.below(1500);
            // Both precisions run through the same pair of instances, so what one call leaves in
            // the filters is heard in the next. The twin must therefore follow the same order.
            for (bool wide : {false, true}) {
                SCOPED_TRACE(::testing::Message() << (wide ? "64-bit" : "32-bit") << ", block " << block);
                // Both widths are drawn on every pass, whichever is used, so the sequence of
                // random numbers doesn't depend on it.
                Stereo<float> in32(frames, random.next()), out32 = in32, vst32 = in32;
                Stereo<double> in64(frames, random.next()), out64 = in64, vst64 = in64;
                float* i32[2] = {in32.l.data(), in32.r.data()};
                float* o32[2] = {out32.l.data(), out32.r.data()};
                double* i64[2] = {in64.l.data(), in64.r.data()};
                double* o64[2] = {out64.l.data(), out64.r.data()};
                clap_audio_buffer_t input{}, output{};
                input.channel_count = output.channel_count = 2;
                if (wide) {
                    input.data64 = i64;
                    output.data64 = o64;
                } else {
                    input.data32 = i32;
                    output.data32 = o32;
                }
                clap_process_t p{};
                // In CLAP, -1 says that the host offers no steady time.
                p.steady_time = -1;
                p.frames_count = frames;
                p.audio_inputs = &input;
                p.audio_outputs = &output;
                p.audio_inputs_count = p.audio_outputs_count = 1;
                p.in_events = &settings.in;
                // Calls process through a raw address with the stack moved by the given number of
                // bytes; zero in return means the preserved registers came back intact.
                const uintptr_t clobbered = shiftedCall(reinterpret_cast<void*>(clap->plugin->process),
                                                        const_cast<clap_plugin_t*>(clap->plugin), &p, nullptr, 0, shift);
                EXPECT_EQ(clobbered, 0u);
                // The settings have been delivered by the first call, so the blocks after it carry
                // no events.
                settings.list.clear();
                if (wide) {
                    vst->process(vst64.l.data(), vst64.r.data(), vst64.l.data(), vst64.r.data(), static_cast<VstInt32>(frames));
                    ASSERT_TRUE(sameBits(out64.l, vst64.l));
                    ASSERT_TRUE(sameBits(out64.r, vst64.r));
                } else {
                    vst->process(vst32.l.data(), vst32.r.data(), vst32.l.data(), vst32.r.data(), static_cast<VstInt32>(frames));
                    ASSERT_TRUE(sameBits(out32.l, vst32.l));
                    ASSERT_TRUE(sameBits(out32.r, vst32.r));
                }
            }
        }
    }
}
#endif

// ---- life cycle, repeated, and many instances on many threads

TEST(ClapLifeCycle, RepeatedCyclesAndResetGiveAFreshStart)
{
    Host host;
    auto clap = makeClap(host, 31);
    auto vst = makeVstTwin(31);
    Stereo<double> in(4096, 6);
    std::vector<double> first(4096), firstR(4096), again(4096), againR(4096);
    ASSERT_TRUE(clap->start(44100.0));
    clap->process(in.l.data(), in.r.data(), first.data(), firstR.data(), 4096);
    clap->stop();
    ASSERT_TRUE(clap->start(44100.0));
    // A reset straight after activation has nothing to clear and must not shift the start in any
    // way.
    clap->plugin->reset(clap->plugin);
    clap->process(in.l.data(), in.r.data(), again.data(), againR.data(), 4096);
    // The second run gets the same input and must give the same bits, so nothing of the first 4096
    // frames may survive stopping and starting.
    EXPECT_TRUE(sameBits(again, first));
    std::vector<double> vstL(4096), vstR(4096);
    vst->setSampleRate(44100.f);
    vst->start();
    vst->process(in.l.data(), in.r.data(), vstL.data(), vstR.data(), 4096);
    // Also ties the first run to the other edition, since two runs could agree and both be wrong.
    EXPECT_TRUE(sameBits(first, vstL));
    EXPECT_TRUE(sameBits(firstR, vstR));
}

TEST(ClapLifeCycle, ManyInstancesOnManyThreads)
{
    constexpr int kThreads = 8;
    constexpr uint32_t kFrames = 6000;
    // One slot for each thread, sized before any thread starts, so they can write without a lock.
    std::vector<std::vector<float>> outputs(kThreads);
    std::vector<int> failures(kThreads, 0), indices(kThreads, 0);
    std::mutex turnLock;
    std::condition_variable turnChanged;
    int turn = 0;
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes it while earlier threads are still
    // running.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Host host;
            std::unique_ptr<claphost::Instance> clap;
            {
                // Made in order, so that each one's seeds are known; everything after runs at once.
                std::unique_lock<std::mutex> lock(turnLock);
                // The condition is tested under the lock, so a thread that arrives after its turn
                // was announced, or wakes for no reason, still behaves correctly.
                turnChanged.wait(lock, [&] { return turn == t; });
                clap = makeClap(host, 100 + t, &indices[t]);
                ++turn;
                // All are woken because any of the waiting threads may be the one whose turn has
                // come.
                turnChanged.notify_all();
            }
            // Failures are only recorded here and asserted after the join. The turn has already
            // been passed on, so a thread that gives up doesn't block the others. Each rate is
            // different: thread 3 runs at 44400 Hz.
            if (clap->plugin == nullptr || !clap->start(44100.0 + 100 * t, 512)) {
                ++failures[t];
                return;
            }
            // Twelve blocks of 500 make exactly the 6000 frames of the buffers.
            const std::vector<Block> blocks = schedule(t, 500, kFrames / 500);
            Stereo<float> io(kFrames, t);
            std::vector<float> l, r;
            playClap(*clap, blocks, io, false, l, r);
            clap->stop();
            outputs[t] = l;
        });
    // After the joins, everything the threads stored is visible here without locking.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(failures[t], 0);
        // Taken in the order of creation, so the wanted indices rise and the VST library's count
        // only ever has to move forward.
        auto vst = makeVstAt(indices[t], 100 + t);
        ASSERT_NE(vst, nullptr);
        const std::vector<Block> blocks = schedule(t, 500, kFrames / 500);
        Stereo<float> in(kFrames, t);
        std::vector<float> l, r;
        playVst(*vst, 44100.f + 100.f * t, blocks, in, l, r);
        EXPECT_TRUE(sameBits(outputs[t], l));
    }
}

}  // namespace
