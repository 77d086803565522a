// The LV2 edition as a host sees it through lilv: the bundle this build made, its description
// against the metadata header, and its audio bit for bit against the VST edition's 32-bit path.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/urid/urid.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "FactoryPresets.h"
#include "Fernlow2Meta.h"
#include "Lv2Ports.h"
#include "TestKit.h"
#include "PluginHost.h"

namespace {

using namespace fernlow2;
using namespace fernlow2::lv2;

// Only the build tree's bundle and the LV2 schema bundles: a Fernlow2 installed for the user must
// not stand in for the one under test.
class World {
public:
    World() : world(lilv_world_new())
    {
        LilvNode* path = lilv_new_string(world, (std::string(FERNLOW2_LV2_PATH) + ":/usr/lib/lv2").c_str());
        // The option has to be set before lilv_world_load_all, which searches the path it finds
        // then.
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, kLv2Uri);
        // The plug-in belongs to the world and is not freed here. It is null when the bundle was
        // not found, so the description tests assert it before use.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
    }
    ~World()
    {
        // Nodes have to go before the world they were made in.
        for (LilvNode* n : nodes) lilv_node_free(n);
        lilv_world_free(world);
    }
    // A copy would free the same nodes and world a second time.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // A node freed with the world.
    const LilvNode* node(const char* uri)
    {
        // The vector holds pointers, so a node handed out earlier stays valid when the vector
        // grows. A repeated URI simply gets another node.
        nodes.push_back(lilv_new_uri(world, uri));
        return nodes.back();
    }
    // Gives the text of a port's value when there is exactly one. Otherwise the result is a count
    // such as "(0 values)", which matches no expected URI and shows in the failure message what
    // was found.
    std::string value(const LilvPort* port, const char* predicate)
    {
        LilvNodes* values = lilv_port_get_value(plugin, port, node(predicate));
        // The text is copied into the string before the nodes that own it are freed.
        std::string text = values != nullptr && lilv_nodes_size(values) == 1
                               ? lilv_node_as_string(lilv_nodes_get_first(values))
                               : "(" + std::to_string(values ? lilv_nodes_size(values) : 0) + " values)";
        lilv_nodes_free(values);
        return text;
    }
    // The same for a property of the plug-in itself.
    std::string value(const char* predicate)
    {
        LilvNodes* values = lilv_plugin_get_value(plugin, node(predicate));
        std::string text = values != nullptr && lilv_nodes_size(values) == 1
                               ? lilv_node_as_string(lilv_nodes_get_first(values))
                               : "(" + std::to_string(values ? lilv_nodes_size(values) : 0) + " values)";
        lilv_nodes_free(values);
        return text;
    }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;

private:
    std::vector<LilvNode*> nodes;
};

// Loads the bundles on first use and shares the result among all the tests, including what they
// load into it later. The world is freed when the program exits.
World& world()
{
    static World w;
    return w;
}

TEST(Lv2Description, IsTheBuildTreesBundle)
{
    World& w = world();
    ASSERT_NE(w.plugin, nullptr) << kLv2Uri << " not found under " << FERNLOW2_LV2_PATH;
    // Turns the bundle's file URI into a plain path, which the caller owns and releases with
    // lilv_free.
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(w.plugin)), nullptr);
    // LV2 bundle URIs end in a slash, so the parsed path does too.
    EXPECT_EQ(std::string(bundle), std::string(FERNLOW2_LV2_PATH) + "/" + kBundleName + "/");
    lilv_free(bundle);
    EXPECT_TRUE(lilv_plugin_verify(w.plugin));
}

TEST(Lv2Description, IdentityAndFeatures)
{
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    // Name and author come back as new nodes that the caller frees, while the class and its URI
    // below belong to lilv.
    LilvNode* name = lilv_plugin_get_name(w.plugin);
    EXPECT_STREQ(lilv_node_as_string(name), kEffectName);
    lilv_node_free(name);
    LilvNode* author = lilv_plugin_get_author_name(w.plugin);
    // lilv returns null when the description gives no maintainer name, so this has to stop the
    // test before the node is read.
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author), kVendor);
    lilv_node_free(author);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(w.plugin))), LV2_CORE__EQPlugin);
    LilvNodes* required = lilv_plugin_get_required_features(w.plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u) << "lv2apply and other plain hosts offer few features";
    lilv_nodes_free(required);
    // kNumPorts closes the Port enumeration, so it is the controls, the four audio ports and the
    // latency port together.
    EXPECT_EQ(lilv_plugin_get_num_ports(w.plugin), static_cast<uint32_t>(kNumPorts));
    EXPECT_EQ(w.value(LV2_PORT_GROUPS__mainInput), std::string(kLv2Uri) + ":in");
    EXPECT_EQ(w.value(LV2_PORT_GROUPS__mainOutput), std::string(kLv2Uri) + ":out");
}

TEST(Lv2Description, ControlsAreTheParameterTable)
{
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    for (const ParameterInfo& p : kParameters) {
        SCOPED_TRACE(p.symbol);
        // Looking the port up by parameter index checks the numbering that connectPort relies on.
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, static_cast<uint32_t>(p.index));
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), p.symbol);
        LilvNode* name = lilv_port_get_name(w.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), p.title);
        lilv_node_free(name);
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__InputPort)));
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__ControlPort)));
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Each node returned here is new and has to be freed; one stays null if the description
        // lacks that value.
        lilv_port_get_range(w.plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // Exact equality is right here, because the generator writes enough digits for the same
        // float to be read back.
        EXPECT_EQ(lilv_node_as_float(def), p.defaultValue);
        EXPECT_EQ(lilv_node_as_float(min), 0.f);
        EXPECT_EQ(lilv_node_as_float(max), 1.f);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);
    }
}

TEST(Lv2Description, AudioPortsAreGroupedAsStereo)
{
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    for (const AudioPortInfo& a : kAudioPorts) {
        SCOPED_TRACE(a.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, a.index);
        ASSERT_NE(port, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, port)), a.symbol);
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__AudioPort)));
        EXPECT_TRUE(lilv_port_is_a(w.plugin, port, w.node(a.input ? LV2_CORE__InputPort : LV2_CORE__OutputPort)));
        const std::string group = w.value(port, LV2_PORT_GROUPS__group);
        EXPECT_EQ(group, std::string(kLv2Uri) + (a.input ? ":in" : ":out"));
        EXPECT_EQ(w.value(port, LV2_CORE__designation), a.left ? LV2_PORT_GROUPS__left : LV2_PORT_GROUPS__right);
        // The port gives its group only as text, so a node is made from it to ask whether the
        // description declares that very group as a stereo one. A port naming an undeclared group
        // fails here.
        LilvNode* groupNode = lilv_new_uri(w.world, group.c_str());
        EXPECT_TRUE(lilv_world_ask(w.world, groupNode, w.node(LILV_NS_RDF "type"), w.node(LV2_PORT_GROUPS__StereoGroup)));
        lilv_node_free(groupNode);
    }
}

TEST(Lv2Description, LatencyPort)
{
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    // Without a latency port the index asked for next would mean nothing, so the test stops here.
    ASSERT_TRUE(lilv_plugin_has_latency(w.plugin));
    EXPECT_EQ(lilv_plugin_get_latency_port_index(w.plugin), static_cast<uint32_t>(kLatency));
    const LilvPort* port = lilv_plugin_get_port_by_index(w.plugin, kLatency);
    EXPECT_TRUE(lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__OutputPort)));
    EXPECT_TRUE(lilv_port_is_a(w.plugin, port, w.node(LV2_CORE__ControlPort)));
    EXPECT_TRUE(lilv_port_has_property(w.plugin, port, w.node(LV2_CORE__reportsLatency)));
    EXPECT_EQ(w.value(port, LV2_CORE__designation), LV2_CORE__latency);
}

// One LV2 instance made through lilv, its ports connected to these buffers.
class Lv2Instance {
public:
    Lv2Instance(double rate, unsigned srandSeed)
    {
        // The plug-in draws its noise seeds from rand while it is constructed, so srand must come
        // immediately before. A VST instance made after the same srand call then gets the same
        // noise.
        std::srand(srandSeed);
        instance = lilv_plugin_instantiate(world().plugin, rate, nullptr);
        // Constructors cannot use ASSERT macros, so a failure leaves the pointer null for the test
        // to check.
        if (instance == nullptr) return;
        for (int i = 0; i < kNumParams; ++i) {
            controls[i] = kParameters[i].defaultValue;
            // The port keeps pointing at this array element, so a test changes a control by
            // writing to controls, and the next run sees it.
            lilv_instance_connect_port(instance, static_cast<uint32_t>(i), &controls[i]);
        }
        lilv_instance_connect_port(instance, kLatency, &latency);
        lilv_instance_activate(instance);
    }
    // LV2 wants an activated instance deactivated before it is freed.
    ~Lv2Instance()
    {
        if (instance == nullptr) return;
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    // The plug-in holds the addresses of controls and latency inside this object, so a copy would
    // share the handle while its own arrays stayed unconnected.
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames)
    {
        // The audio ports are connected anew for each run, so buffers may differ from call to
        // call. The cast is needed because lilv takes a pointer to non-const data; run in the
        // plug-in reads the inputs through const pointers.
        lilv_instance_connect_port(instance, kInLeft, const_cast<float*>(inL));
        lilv_instance_connect_port(instance, kInRight, const_cast<float*>(inR));
        lilv_instance_connect_port(instance, kOutLeft, outL);
        lilv_instance_connect_port(instance, kOutRight, outR);
        lilv_instance_run(instance, frames);
    }

    LilvInstance* instance = nullptr;
    float controls[kNumParams];
    // No delay is negative, so a value of -1 after a run would show that the port was never
    // written.
    float latency = -1.f;
};

using Values = std::vector<float>;

struct Block {
    Values params;  // the five values, unclamped
    uint32_t frames;
};

// One run of both editions over a list of blocks. Signal state carries over from block to block,
// so the order and sizes of the blocks are part of the test.
struct Session {
    const char* name;
    double rate;
    std::vector<Block> blocks;
    bool inPlace = false;         // the LV2 instance processes in place, the VST one does not
    unsigned hostMode = 0x1F80;   // the SSE mode the host leaves when it calls
};

const Values kDefaults = fernlow2::defaultsAs<Values>();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Music-like noise with stretches of silence and of denormals, and a few huge and non-finite
// samples late in the second half of some sessions.
void fillInput(testkit::Xorshift64& rng, float* l, float* r, uint32_t frames, bool wild)
{
    for (uint32_t i = 0; i < frames; ++i) {
        // Out of 64 kinds, 0 to 5 give silence on both channels, 9 a negative zero on the right,
        // and 10 and 11 the extreme values when wild is set. Kinds with no branch, such as 8, keep
        // the plain noise.
        const uint32_t kind = rng.below(64);
        float a = static_cast<float>(rng.signedUnit() * 0.8), b = static_cast<float>(rng.signedUnit() * 0.8);
        if (kind < 6) a = b = 0.f;
        else if (kind < 8) a = b = 1e-30f;
        else if (kind == 9) b = -0.f;
        else if (wild && kind == 10) a = 3e38f;
        else if (wild && kind == 11 && rng.below(50) == 0) b = INFINITY;
        l[i] = a;
        r[i] = b;
    }
}

// Feeds the same input and settings to a VST and an LV2 instance and compares each output sample.
// An ASSERT here leaves only this function, so the caller goes on to its next session.
void runSideBySide(const Session& s, unsigned seed)
{
    SCOPED_TRACE(s.name);
    // Both instances must start from the same rand state. Lv2Instance calls srand with this seed
    // again, because constructing the VST instance has used numbers up.
    std::srand(seed);
    Instance vst;
    ASSERT_NE(vst.effect(), nullptr);
    vst.setSampleRate(static_cast<float>(s.rate));
    Lv2Instance lv2(s.rate, seed);
    ASSERT_NE(lv2.instance, nullptr);

    // Mixing in the seed gives each seed its own input signal as well as its own noise.
    testkit::Xorshift64 rng{0x9E3779B97F4A7C15ull ^ seed};
    uint64_t frame = 0;
    for (size_t b = 0; b < s.blocks.size(); ++b) {
        const Block& block = s.blocks[b];
        for (int i = 0; i < kNumParams; ++i) {
            vst.setParameter(i, block.params[static_cast<size_t>(i)]);
            lv2.controls[i] = block.params[static_cast<size_t>(i)];
        }
        const size_t n = block.frames;
        // The extra element keeps data() a real address when a block has no frames. It is never
        // processed or compared.
        std::vector<float> inL(n + 1), inR(n + 1), vstL(n + 1), vstR(n + 1), lv2L(n + 1), lv2R(n + 1);
        // Extreme samples come only in the second half, so the first half compares ordinary signal
        // before an infinity can enter the state. With ten blocks, they start at block 5.
        fillInput(rng, inL.data(), inR.data(), block.frames, b >= s.blocks.size() / 2);
        // The host mode holds only around the two process calls. The test's own mode is put back
        // before any comparison, so checks and messages do not run under an unusual rounding mode.
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(s.hostMode);
        vst.process(inL.data(), inR.data(), vstL.data(), vstR.data(), static_cast<VstInt32>(n));
        if (s.inPlace) {
            // Output buffers start as copies of the input, and the untouched originals stay with
            // the VST instance.
            lv2L = inL;
            lv2R = inR;
            lv2.run(lv2L.data(), lv2R.data(), lv2L.data(), lv2R.data(), block.frames);
        } else {
            lv2.run(inL.data(), inR.data(), lv2L.data(), lv2R.data(), block.frames);
        }
        // The low six bits are the sticky exception flags, which ordinary arithmetic may set, so
        // they are left out. The remaining bits hold the masks, rounding and flush modes, which
        // must come back unchanged.
        const unsigned after = _mm_getcsr() & ~0x3Fu;
        _mm_setcsr(saved);
        ASSERT_EQ(after, s.hostMode & ~0x3Fu) << "the host's floating-point mode was not given back";
        for (size_t i = 0; i < n; ++i) {
            ASSERT_TRUE(testkit::sameSample(lv2L[i], vstL[i])) << "left, frame " << frame + i << ": " << lv2L[i] << " vs " << vstL[i];
            ASSERT_TRUE(testkit::sameSample(lv2R[i], vstR[i])) << "right, frame " << frame + i << ": " << lv2R[i] << " vs " << vstR[i];
        }
        // Counts frames over the whole session, so a failure message gives the position in the
        // stream and not just in the block.
        frame += n;
    }
}

// Repeats one set of values for every block size given, for sessions in which only the size
// changes.
std::vector<Block> steady(const Values& params, std::vector<uint32_t> sizes)
{
    std::vector<Block> blocks;
    for (uint32_t n : sizes) blocks.push_back({params, n});
    return blocks;
}

TEST(Lv2Audio, MatchesTheVstEditionBitForBit)
{
    // The list includes an empty block and one of a single frame, and odd sizes that shift where
    // later blocks begin.
    const std::vector<uint32_t> sizes = {512, 1, 7, 0, 1024, 333, 4096, 64, 2048, 1000};
    std::vector<Session> sessions = {
        {"defaults, 44100 Hz", 44100, steady(kDefaults, sizes)},
        {"far from the defaults, 48000 Hz", 48000, steady({0.9f, 0.145f, 0.15f, 0.131f, 0.8f}, sizes)},
        {"longest segments, 96000 Hz", 96000, steady({0.2f, 0.0f, 0.85f, 0.0f, 0.1f}, sizes)},
        {"out of range, as setParameter stores them", 44100, steady({1.5f, -0.2f, 2.0f, 3.0f, -1.0f}, sizes)},
        {"not a number", 44100, steady({0.5f, kNaN, 0.5f, kNaN, kNaN}, sizes)},
        {"mid off: no fold-back", 22050, steady({1.0f, 0.3f, 0.0f, 0.6f, 1.0f}, sizes)},
        {"in place, host in flush-to-zero", 44100, steady({0.7f, 0.4f, 0.3f, 0.2f, 0.9f}, sizes), true, 0x9FC0},
        {"host rounding towards zero", 48000, steady({0.3f, 0.6f, 0.7f, 0.05f, 0.4f}, sizes), false, 0x7F80},
    };
    Session changing = {"settings changing between blocks", 44100, {}};
    testkit::Xorshift64 rng{77};
    for (int b = 0; b < 40; ++b) {
        Values p(kNumParams);
        // Stretches the range past both ends, so unclamped values occur too: a unit() of 0 gives
        // -0.1 and one of 0.5 gives 0.5.
        for (float& v : p) v = static_cast<float>(rng.unit() * 1.2 - 0.1);
        changing.blocks.push_back({p, rng.below(3000)});
    }
    sessions.push_back(changing);
    // Every session runs with both seeds, on new instances each time.
    for (const Session& s : sessions)
        for (unsigned seed : {1u, 2024u}) runSideBySide(s, seed);
}

// An impulse through the VST edition at unity gains comes out whole, this many frames later.
int vstImpulseDelay(float rate, float trebleCrossover, float bassCrossover)
{
    Instance vst;
    vst.setSampleRate(rate);
    const float params[kNumParams] = {0.5f, trebleCrossover, 0.5f, bassCrossover, 0.5f};
    for (int i = 0; i < kNumParams; ++i) vst.setParameter(i, params[i]);
    const size_t at = 12000, frames = at + 2 * 4096;  // past any segment and delay of a fresh instance
    // Buffers of double select the 64-bit processing, which leaves room for the tight tolerance
    // below.
    std::vector<double> in(frames, 0.0), silent(frames, 0.0), outL(frames), outR(frames);
    in[at] = 1.0;
    vst.process(in.data(), silent.data(), outL.data(), outR.data(), static_cast<VstInt32>(frames));
    size_t peak = 0;
    // The strict comparison keeps the earliest of equal peaks.
    for (size_t i = 0; i < frames; ++i)
        if (std::fabs(outL[i]) > std::fabs(outL[peak])) peak = i;
    // The whole impulse must arrive in one sample. If it is smeared or scaled, no single delay
    // describes it, and the -1 fails the caller's check.
    if (std::fabs(outL[peak] - 1.0) > 1e-9) return -1;  // no clean delay
    // A peak at frame 12300, for example, means a delay of 300.
    return static_cast<int>(peak) - static_cast<int>(at);
}

TEST(Lv2Audio, LatencyPortReportsTheCompensatingDelay)
{
    struct Case {
        float rate, trebleCrossover, bassCrossover;
    };
    // The last case lies outside 0 to 1 on both crossovers, so the reported delay must follow the
    // same limits as the audio.
    const Case cases[] = {
        {44100, 0.75f, 0.25f}, {48000, 0.75f, 0.25f}, {96000, 0.75f, 0.25f}, {44100, 0.05f, 0.25f},
        {44100, 0.2f, 0.1f},   {44100, 0.5f, 0.0f},   {22050, 1.0f, 1.0f},   {192000, 0.01f, 0.9f},
        {44100, 1.5f, -0.5f},
    };
    std::vector<float> silence(64, 0.f), out(64);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, crossovers " << c.trebleCrossover << " " << c.bassCrossover);
        const int delay = vstImpulseDelay(c.rate, c.trebleCrossover, c.bassCrossover);
        ASSERT_GE(delay, 0);
        Lv2Instance lv2(c.rate, 1);
        ASSERT_NE(lv2.instance, nullptr);
        // Set after construction but before the first run, which is when the plug-in reads the
        // controls. The gains stay at their defaults, so the delay is expected not to depend on
        // them.
        lv2.controls[kTrebleCrossover] = c.trebleCrossover;
        lv2.controls[kBassCrossover] = c.bassCrossover;
        // Hosts ask with an empty run before the first real one.
        lv2.run(silence.data(), silence.data(), out.data(), out.data(), 0);
        // The field started at -1, so this also shows that an empty run writes the port.
        EXPECT_EQ(lv2.latency, static_cast<float>(delay));
        // Both output ports share one buffer, as only the latency is looked at.
        lv2.run(silence.data(), silence.data(), out.data(), out.data(), 64);
        EXPECT_EQ(lv2.latency, static_cast<float>(delay));
    }
}

TEST(Lv2Audio, ActivatingAgainStartsAfresh)
{
    Lv2Instance lv2(44100, 5);
    ASSERT_NE(lv2.instance, nullptr);
    // The right output goes to one buffer in both runs, since only the left is compared.
    std::vector<float> inL(3000), inR(3000), first(3000), again(3000), right(3000);
    testkit::Xorshift64 rng{5};
    fillInput(rng, inL.data(), inR.data(), 3000, false);
    lv2.run(inL.data(), inR.data(), first.data(), right.data(), 3000);
    lilv_instance_deactivate(lv2.instance);
    // Activation resets the plug-in's core. srand is not called in between, so the second run can
    // match only if the reset brings back the original noise seeds and clears the signal state.
    lilv_instance_activate(lv2.instance);
    lv2.run(inL.data(), inR.data(), again.data(), right.data(), 3000);
    for (size_t i = 0; i < first.size(); ++i) ASSERT_TRUE(testkit::sameSample(first[i], again[i])) << "frame " << i;
}

// The URID map a host hands lilv to read presets.
class UridMap {
public:
    // The map carries this object's address as its handle, so a UridMap must stay where it is
    // while lilv uses it.
    UridMap() : map_{this, &UridMap::mapUri} {}
    LV2_URID_Map* map() { return &map_; }
    LV2_URID id(const char* uri) { return mapUri(this, uri); }

private:
    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*>(handle)->ids_;
        // emplace leaves a known URI alone and returns its entry, so an id never changes. Ids
        // begin at 1 because LV2 reserves 0: the first URI gets 1, the second 2, and the first
        // asked again still 1.
        return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_;
};

// Each factory preset as a host finds and loads it: listed among the plug-in's presets from the
// manifest, named, and its state read by lilv, which sets every control to the table's value.
TEST(Lv2Presets, EachRestoresTheTablesValues)
{
    World& w = world();
    ASSERT_NE(w.plugin, nullptr);
    UridMap urids;
    // Finds the presets through their lv2:appliesTo links, which are in the manifest, so nothing
    // needs loading yet.
    LilvNodes* listed = lilv_plugin_get_related(w.plugin, w.node(LV2_PRESETS__Preset));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(lilv_nodes_size(listed), std::size(kFactoryPresets));
    for (const FactoryPreset& preset : kFactoryPresets) {
        SCOPED_TRACE(preset.slug);
        const std::string uri = std::string(kLv2Uri) + kLv2PresetInfix + preset.slug;
        const LilvNode* node = w.node(uri.c_str());
        EXPECT_TRUE(lilv_nodes_contains(listed, node)) << uri << " is not listed";
        // Follows the preset's rdfs:seeAlso to the presets file and reads it into the shared
        // world; a negative result means failure. The label and values are found only after this
        // step.
        ASSERT_GE(lilv_world_load_resource(w.world, node), 0);
        LilvNodes* labels = lilv_world_find_nodes(w.world, node, w.node(LILV_NS_RDFS "label"), nullptr);
        ASSERT_NE(labels, nullptr);
        EXPECT_STREQ(lilv_node_as_string(lilv_nodes_get_first(labels)), preset.name);
        lilv_nodes_free(labels);

        // The state takes its type ids from urids, so the callback must compare against ids from
        // the same map.
        LilvState* state = lilv_state_new_from_world(w.world, urids.map(), node);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(lilv_state_get_num_properties(state), 0u) << "a preset of plain controls";
        struct Restored {
            UridMap* urids;
            std::map<std::string, float> values;
            bool typed = true;
        } restored{&urids, {}};
        // lilv takes a C function pointer, so the lambda captures nothing and reaches its results
        // through the data argument.
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
                auto* r = static_cast<Restored*>(data);
                // A value of another size or type is only marked here and not stored, as copying
                // it as a float would read the wrong bytes.
                if (size != sizeof(float) || type != r->urids->id(LV2_ATOM__Float)) {
                    r->typed = false;
                    return;
                }
                float v;
                // Copying the bytes makes no demand on the alignment of lilv's pointer.
                std::memcpy(&v, value, sizeof v);
                r->values[symbol] = v;
            },
            &restored);
        lilv_state_free(state);
        EXPECT_TRUE(restored.typed) << "a value that is not a 32-bit float";
        // Together with the lookup of each symbol below, this count shows that the preset sets all
        // the controls and nothing else.
        ASSERT_EQ(restored.values.size(), static_cast<size_t>(kNumParams));
        for (const ParameterInfo& p : kParameters) {
            ASSERT_EQ(restored.values.count(p.symbol), 1u) << p.symbol;
            EXPECT_TRUE(testkit::sameSample(restored.values[p.symbol], preset.values[p.index])) << p.symbol;
        }
    }
    lilv_nodes_free(listed);
}

}  // namespace
