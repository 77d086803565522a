/*
 * Puts the equaliser core behind the VST3 interfaces, with component, processor and controller in
 * one object. Control calls, loaded states and a block's parameter queues write the same atomic
 * values, and the audio path reads them just before it calls the core. A block without queues runs
 * in one piece; one with queues is split where their points fall. The audio side never calls the
 * host about a changed latency: it raises a flag, and a later controller call compares the latency
 * with the value the host last read and tells it.
 */
#include "Fernlow2Vst3.h"

#include <cstdlib>
#include <new>

#include "AlignedCall.h"
#include "AlignedMemory.h"
#include "ParameterText.h"
#include "StateChunk.h"

namespace fernlow2 {

using namespace vst3;

const Uid kVst3ClassId = makeUid(kVst3ClassIdWords[0], kVst3ClassIdWords[1], kVst3ClassIdWords[2],
                                 kVst3ClassIdWords[3]);

namespace {

// size counts characters, not bytes. The text is cut to size - 1 characters and the rest is
// zeroed, so host records and strings come out the same whatever they held before.
void copyText(TChar* dst, const char* src, int32_t size)
{
    int32_t i = 0;
    for (; i < size - 1 && src[i] != 0; ++i) dst[i] = static_cast<TChar>(static_cast<unsigned char>(src[i]));
    for (; i < size; ++i) dst[i] = 0;
}

// Only plain ASCII can be a number or a switch position; anything else does not fit.
bool toAscii(const TChar* src, char* dst, int32_t size)
{
    for (int32_t i = 0; i < size; ++i) {
        if (src[i] > 0x7F) return false;
        dst[i] = static_cast<char>(src[i]);
        if (src[i] == 0) return true;
    }
    // No terminator within size characters: the text is refused rather than cut, since a cut
    // number could read as a different one.
    return false;
}

// The loop stops at the first difference or at the end of a, so the last comparison is true just
// when both texts end together. Upper and lower case differ.
bool sameText(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// Normalised values are 0..1; not a number is no value at all.
bool unitValue(double value, float* out)
{
    // NaN is the one value unequal to itself. It must be caught before the clamp, where both
    // comparisons would be false and the NaN would pass through. Other values are clamped: -0.25
    // gives 0 and 1.5 gives 1.
    if (!(value == value)) return false;
    *out = value < 0.0 ? 0.f : value > 1.0 ? 1.f : static_cast<float>(value);
    return true;
}

// Reads until `size` bytes came or the stream has no more; some streams hand out less per call.
int32_t readFully(IBStream* stream, uint8_t* buffer, int32_t size)
{
    int32_t total = 0;
    while (total < size) {
        int32_t got = 0;
        // A count larger than the space left also ends the loop, so total never exceeds size. If a
        // stream gives 3 of 4 bytes, the next pass asks for 1 byte at buffer + 3.
        if (stream->read(buffer + total, size - total, &got) != kResultOk || got <= 0 || got > size - total) break;
        total += got;
    }
    return total;
}

// Unlike readFully this makes one attempt: a stream that takes fewer bytes than offered counts as
// failed.
tresult writeFully(IBStream* stream, uint8_t* buffer, int32_t size)
{
    int32_t written = 0;
    if (stream->write(buffer, size, &written) != kResultOk || written != size) return kResultFalse;
    return kResultOk;
}

// Shifting the bits out gives low byte first on any machine: 1.0f is 0x3F800000 and is stored as
// 00 00 80 3F.
void putFloat(uint8_t* at, float value)
{
    uint32_t bits;
    __builtin_memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// The inverse of putFloat. Any bit pattern is accepted, NaN included, so the caller has to check
// the value.
float getFloat(const uint8_t* at)
{
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
    float value;
    __builtin_memcpy(&value, &bits, 4);
    return value;
}

bool isAudioBus(MediaType type, BusDirection dir, int32_t index)
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

}  // namespace

// IComponent and IEditController both declare setState and getState with the same signatures, so
// one class could not override them separately. The two side classes do that and pass the call
// down to Vst3Plugin: the component side carries the five values, the controller side the bypass.
// The casts hold only while Vst3Plugin is the object behind both sides.
tresult ComponentSide::setState(IBStream* state) noexcept
{
    return static_cast<Vst3Plugin*>(this)->readChunk(state);
}

tresult ComponentSide::getState(IBStream* state) noexcept
{
    return static_cast<Vst3Plugin*>(this)->writeChunk(state);
}

tresult ControllerSide::setState(IBStream* state) noexcept
{
    return static_cast<Vst3Plugin*>(this)->readControllerState(state);
}

tresult ControllerSide::getState(IBStream* state) noexcept
{
    return static_cast<Vst3Plugin*>(this)->writeControllerState(state);
}

Vst3Plugin* Vst3Plugin::create() noexcept
{
    // The object lives in memory from callocAligned and is built in place, so it must end as
    // release does it, with an explicit destructor call and freeAligned. A plain delete would not
    // match.
    void* memory = callocAligned(sizeof(Vst3Plugin), alignof(Vst3Plugin));
    if (memory == nullptr) return nullptr;
    return new (memory) Vst3Plugin();
}

Vst3Plugin::Vst3Plugin() noexcept
{
    // Sets the parameters from the same table that getParameterInfo reports, so a new instance
    // agrees with the defaults the host is shown.
    for (int32_t i = 0; i < kNumParams; ++i) values[i].store(kParameters[i].defaultValue, std::memory_order_relaxed);
}

tresult Vst3Plugin::queryInterface(const char* iid, void** obj) noexcept
{
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (iid == nullptr) return kInvalidArgument;
    // FUnknown can be reached through several bases. Going through IComponent each time gives the
    // host the same FUnknown pointer for one object, which is how COM-style hosts test identity.
    IComponent* component = this;
    if (sameUid(iid, FUnknown::iid) || sameUid(iid, IPluginBase::iid) || sameUid(iid, IComponent::iid))
        *obj = component;
    else if (sameUid(iid, IAudioProcessor::iid))
        *obj = static_cast<IAudioProcessor*>(this);
    else if (sameUid(iid, IEditController::iid))
        *obj = static_cast<IEditController*>(this);
    else if (sameUid(iid, IProcessContextRequirements::iid))
        *obj = static_cast<IProcessContextRequirements*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

uint32_t Vst3Plugin::addRef() noexcept
{
    return references.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t Vst3Plugin::release() noexcept
{
    // The acquire-release order makes what other threads wrote before dropping their references
    // visible to the thread that destroys the object.
    const uint32_t left = references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // A host may let go without calling terminate, so the handler's reference is given back
        // here if it is still held.
        if (handler != nullptr) handler->release();
        this->~Vst3Plugin();
        freeAligned(this);
    }
    return left;
}

// Hosts call initialize through the component and again through the controller pointer: nothing
// here depends on how often, and the host context is not kept.
tresult Vst3Plugin::initialize(FUnknown*) noexcept
{
    return kResultOk;
}

tresult Vst3Plugin::terminate() noexcept
{
    // Drops the reference to the host's handler, so the two objects no longer keep each other
    // alive. After this reportLatencyIfMoved returns early.
    setComponentHandler(nullptr);
    return kResultOk;
}

tresult Vst3Plugin::getControllerClassId(char*) noexcept
{
    return kNotImplemented;  // this object is its own controller
}

tresult Vst3Plugin::setIoMode(IoMode) noexcept
{
    return kResultOk;
}

int32_t Vst3Plugin::getBusCount(MediaType type, BusDirection dir) noexcept
{
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult Vst3Plugin::getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo* bus) noexcept
{
    if (bus == nullptr || !isAudioBus(type, dir, index)) return kInvalidArgument;
    __builtin_memset(bus, 0, sizeof *bus);  // the same bytes every time, padding included
    bus->mediaType = kAudio;
    bus->direction = dir;
    bus->channelCount = 2;
    copyText(bus->name, dir == kInput ? "Stereo In" : "Stereo Out", 128);
    bus->busType = kMain;
    bus->flags = kDefaultActive;
    return kResultOk;
}

tresult Vst3Plugin::getRoutingInfo(RoutingInfo*, RoutingInfo*) noexcept
{
    return kNotImplemented;
}

tresult Vst3Plugin::activateBus(MediaType type, BusDirection dir, int32_t index, TBool) noexcept
{
    // The request is accepted but not stored: process goes by the buffers it is given, not by
    // which bus was activated.
    return isAudioBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

// A host activates afresh after a new rate or latency: what the delay lines held belongs to the
// old settings, so activation starts where a new instance starts.
tresult Vst3Plugin::setActive(TBool state) noexcept
{
    // Switching off changes nothing; the state is cleared on the way in.
    if (state) core.reset();
    return kResultOk;
}

tresult Vst3Plugin::setBusArrangements(SpeakerArrangement* inputs, int32_t numIns, SpeakerArrangement* outputs,
                                       int32_t numOuts) noexcept
{
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) return kInvalidArgument;
    if (numIns != 1 || numOuts != 1) return kResultFalse;
    // Anything but one stereo bus on each side is declined with kResultFalse, and
    // getBusArrangement then tells the host what stands.
    return inputs[0] == kArrStereo && outputs[0] == kArrStereo ? kResultOk : kResultFalse;
}

tresult Vst3Plugin::getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement* arr) noexcept
{
    if (arr == nullptr || (dir != kInput && dir != kOutput) || index != 0) return kInvalidArgument;
    *arr = kArrStereo;
    return kResultOk;
}

tresult Vst3Plugin::canProcessSampleSize(int32_t symbolicSampleSize) noexcept
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultOk : kResultFalse;
}

int32_t Vst3Plugin::currentLatency() const noexcept
{
    return EditionCore::latency(sampleRate.load(std::memory_order_relaxed), readParameters());
}

uint32_t Vst3Plugin::getLatencySamples() noexcept
{
    // Reading the latency also sets the mark that later changes are measured against. That is why
    // getTailSamples calls currentLatency instead: it must not count as the host having read the
    // latency.
    const int32_t latency = currentLatency();
    reportedLatency.store(latency, std::memory_order_relaxed);
    latencyMoved.store(false, std::memory_order_relaxed);
    return static_cast<uint32_t>(latency);
}

// The delayed input is all that comes after the last frame.
uint32_t Vst3Plugin::getTailSamples() noexcept
{
    return static_cast<uint32_t>(currentLatency());
}

// Called from the controller's get and set calls, not from the audio path. If the host last read
// 64 and the latency is now 80, the mark becomes -1 and the host is told once; its next
// getLatencySamples stores 80 and arms the check again.
void Vst3Plugin::reportLatencyIfMoved() noexcept
{
    const int32_t reported = reportedLatency.load(std::memory_order_relaxed);
    // A negative mark means the host has no current reading to correct, so there is nothing to
    // tell.
    if (handler == nullptr || reported < 0) return;
    if (currentLatency() == reported) {
        latencyMoved.store(false, std::memory_order_relaxed);
        return;
    }
    // Asked again once the host has read the new value; until then, once is enough.
    reportedLatency.store(-1, std::memory_order_relaxed);
    latencyMoved.store(false, std::memory_order_relaxed);
    // Both stores come before this call because the host may ask for the latency from inside it. A
    // -1 stored afterwards would wipe out the value it had just been given.
    handler->restartComponent(kLatencyChanged);
}

tresult Vst3Plugin::setupProcessing(ProcessSetup* setup) noexcept
{
    if (setup == nullptr) return kInvalidArgument;
    if (setup->symbolicSampleSize != kSample32 && setup->symbolicSampleSize != kSample64) return kResultFalse;
    // Written as a negated comparison so that NaN is refused along with zero and negative rates;
    // the upper bound also stops infinity.
    if (!(setup->sampleRate > 0.0) || setup->sampleRate > 1e9) return kInvalidArgument;
    // The VST 2.4 edition runs at the host's rate as a float: the same rate gives the same bits.
    sampleRate.store(static_cast<float>(setup->sampleRate), std::memory_order_relaxed);
    sampleSize = setup->symbolicSampleSize;
    return kResultOk;
}

tresult Vst3Plugin::setProcessing(TBool) noexcept
{
    return kResultOk;
}

std::atomic<float>* Vst3Plugin::parameter(ParamID id) noexcept
{
    // IDs below kNumParams are indexes into values. The bypass has an ID of its own outside that
    // array, and an unknown ID gives null, which callers must check.
    if (id < static_cast<ParamID>(kNumParams)) return &values[id];
    return id == kBypassId ? &bypass : nullptr;
}

Parameters Vst3Plugin::readParameters() const noexcept
{
    // The order must match the members of Parameters. These are five separate loads, not one
    // snapshot, so a block that runs during a state load may see some old and some new values.
    return {values[kTreble].load(std::memory_order_relaxed), values[kTrebleCrossover].load(std::memory_order_relaxed),
            values[kMid].load(std::memory_order_relaxed), values[kBassCrossover].load(std::memory_order_relaxed),
            values[kBass].load(std::memory_order_relaxed)};
}

void Vst3Plugin::applyAllPoints(IParameterChanges* changes) noexcept
{
    const int32_t queues = changes != nullptr ? changes->getParameterCount() : 0;
    for (int32_t q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        std::atomic<float>* target = parameter(queue->getParameterId());
        const int32_t points = queue->getPointCount();
        int32_t offset;
        ParamValue value;
        float v;
        // Points are ordered by time, so the last one is the value that remains. getPoint wants
        // somewhere to put the offset even though it is not used here.
        if (target != nullptr && points > 0 && queue->getPoint(points - 1, &offset, &value) == kResultOk &&
            unitValue(value, &v))
            target->store(v, std::memory_order_relaxed);
    }
}

namespace {

// Where a block's parameter queues stand: each known queue and its next point.
struct QueueCursor {
    // next is the first point not applied yet; a cursor whose next equals count is finished.
    IParamValueQueue* queue;
    std::atomic<float>* target;
    int32_t next, count;
};
constexpr int32_t kMaxQueues = 16;  // more than one queue per parameter; extra ones apply at the end

}  // namespace

// Most blocks come without parameter points: they run in one part, none of the queue work.
template <typename Sample>
void Vst3Plugin::runAudio(ProcessData& data, Sample** in, Sample** out) noexcept
{
    IParameterChanges* changes = data.inputParameterChanges;
    const int32_t queues = changes != nullptr ? changes->getParameterCount() : 0;
    // Either branch returns the latency the core worked with. runAudioInParts returns -1 if no
    // part ran, which the check below leaves out.
    const int32_t latency =
        queues > 0 ? runAudioInParts(data, queues, in, out)
                   : core.process(sampleRate.load(std::memory_order_relaxed), readParameters(),
                                  bypass.load(std::memory_order_relaxed) >= 0.5f, in[0], in[1], out[0], out[1],
                                  data.numSamples);
    if (latency >= 0 && latency != reportedLatency.load(std::memory_order_relaxed))
        latencyMoved.store(true, std::memory_order_relaxed);
}

// Splits the block so that a point takes effect on its own frame. With 512 frames and points at 0
// and 100, the first is applied before frames 0 to 99 and the second before frames 100 to 511.
template <typename Sample>
__attribute__((noinline)) int32_t Vst3Plugin::runAudioInParts(ProcessData& data, int32_t queues, Sample** in,
                                                              Sample** out) noexcept
{
    QueueCursor cursors[kMaxQueues];
    int32_t used = 0;
    IParameterChanges* changes = data.inputParameterChanges;
    for (int32_t q = 0; q < queues && used < kMaxQueues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr) continue;
        std::atomic<float>* target = parameter(queue->getParameterId());
        const int32_t count = queue->getPointCount();
        // Queues that are null, empty or for an unknown ID take no cursor, so the loops below can
        // use queue and target unchecked.
        if (target != nullptr && count > 0) cursors[used++] = {queue, target, 0, count};
    }

    const float rate = sampleRate.load(std::memory_order_relaxed);
    const int32_t frames = data.numSamples;
    int32_t latency = -1;
    for (int32_t start = 0; start < frames;) {
        // Every point at or before this frame takes effect here; the part runs to the next one.
        int32_t end = frames;
        for (int32_t c = 0; c < used; ++c) {
            QueueCursor& cursor = cursors[c];
            while (cursor.next < cursor.count) {
                int32_t offset;
                ParamValue value;
                if (cursor.queue->getPoint(cursor.next, &offset, &value) != kResultOk) {
                    // Marks the queue as finished. Otherwise its failing point would be asked for
                    // again at each later part and after the block.
                    cursor.next = cursor.count;
                    break;
                }
                // The strict comparison keeps end above start: a part has at least one frame and
                // the outer loop moves on. A late point, with an offset below start, is applied
                // now.
                if (offset > start) {
                    if (offset < end) end = offset;
                    break;
                }
                float v;
                // A NaN point is passed over and the value before it stays; the cursor still
                // advances, or this loop would not end.
                if (unitValue(value, &v)) cursor.target->store(v, std::memory_order_relaxed);
                ++cursor.next;
            }
        }
        // Read anew for each part, so a bypass point inside the block switches at its frame.
        const bool bypassed = bypass.load(std::memory_order_relaxed) >= 0.5f;
        latency = core.process(rate, readParameters(), bypassed, in[0] + start, in[1] + start, out[0] + start,
                               out[1] + start, end - start);
        start = end;
    }
    // Points past the block's end (a host's slip) still leave their value.
    for (int32_t c = 0; c < used; ++c)
        if (cursors[c].next < cursors[c].count) {
            int32_t offset;
            ParamValue value;
            float v;
            if (cursors[c].queue->getPoint(cursors[c].count - 1, &offset, &value) == kResultOk && unitValue(value, &v))
                cursors[c].target->store(v, std::memory_order_relaxed);
        }
    // Skipped queues make used smaller too, not just those beyond the sixteenth. Queues already
    // run through then store their last point's value once more.
    if (used < queues) applyAllPoints(changes);
    return latency;
}

namespace {

// The 32-bit and 64-bit channel pointers share storage in AudioBusBuffers, so the sample type has
// to match the block's symbolicSampleSize.
template <typename Sample>
Sample** channelsOf(AudioBusBuffers& bus);
template <>
float** channelsOf<float>(AudioBusBuffers& bus)
{
    return bus.channelBuffers32;
}
template <>
double** channelsOf<double>(AudioBusBuffers& bus)
{
    return bus.channelBuffers64;
}

template <typename Sample>
bool stereo(AudioBusBuffers* buses, int32_t count)
{
    // Channels beyond the first two are accepted but not touched.
    if (buses == nullptr || count < 1 || buses[0].numChannels < 2) return false;
    Sample** channels = channelsOf<Sample>(buses[0]);
    return channels != nullptr && channels[0] != nullptr && channels[1] != nullptr;
}

}  // namespace

namespace {

#if defined(FERNLOW2_ALIGNED_CALL)
void processOnAlignedStack(void* self, void* data, void* result, int32_t)
{
    *static_cast<tresult*>(result) = static_cast<Vst3Plugin*>(self)->processOnce(static_cast<ProcessData*>(data));
}
#endif

}  // namespace

tresult Vst3Plugin::process(ProcessData* data) noexcept
{
#if defined(FERNLOW2_ALIGNED_CALL)
    // The trampoline writes the real result through the pointer; kInternalError stands only if
    // that never happens.
    tresult result = kInternalError;
    alignedCall(reinterpret_cast<void*>(&processOnAlignedStack), this, data, &result, 0);
    return result;
#else
    return processOnce(data);
#endif
}

tresult Vst3Plugin::processOnce(ProcessData* data) noexcept
{
    if (data == nullptr) return kInvalidArgument;
    // Goes by the block's own sample size, not the one from setupProcessing. Any value other than
    // kSample64 is handled as 32-bit.
    const bool wide = data->symbolicSampleSize == kSample64;
    const bool hasOutput = wide ? stereo<double>(data->outputs, data->numOutputs)
                                : stereo<float>(data->outputs, data->numOutputs);
    if (data->numSamples <= 0 || !hasOutput) {
        // A flush: only the parameters move.
        applyAllPoints(data->inputParameterChanges);
        return kResultOk;
    }
    // Clears the silence marks: the delay lines can still give sound while the input is silent, so
    // the host must not skip these channels.
    if (data->numOutputs > 0) data->outputs[0].silenceFlags = 0;
    const bool hasInput = wide ? stereo<double>(data->inputs, data->numInputs)
                               : stereo<float>(data->inputs, data->numInputs);
    if (wide) {
        double** out = data->outputs[0].channelBuffers64;
        // Without a usable stereo input the zeroed output serves as the input as well. The core
        // then runs in place on silence, so its delay lines play out and the parameter points are
        // still applied.
        if (!hasInput)
            for (int32_t i = 0; i < data->numSamples; ++i) out[0][i] = out[1][i] = 0.0;
        runAudio<double>(*data, hasInput ? data->inputs[0].channelBuffers64 : out, out);
    } else {
        float** out = data->outputs[0].channelBuffers32;
        if (!hasInput)
            for (int32_t i = 0; i < data->numSamples; ++i) out[0][i] = out[1][i] = 0.f;
        runAudio<float>(*data, hasInput ? data->inputs[0].channelBuffers32 : out, out);
    }
    return kResultOk;
}

// The VST 2.4 edition's chunk: the five values as little-endian floats, in index order.
tresult Vst3Plugin::writeChunk(IBStream* state) noexcept
{
    if (state == nullptr) return kInvalidArgument;
    uint8_t chunk[kChunkSize];
    edition::writeChunk(readParameters(), chunk);
    return writeFully(state, chunk, kChunkSize);
}

// All five values or none: a short or damaged chunk leaves the settings as they were. The host
// may load while audio runs; each value is one atomic store, as a host's setParameter would be.
tresult Vst3Plugin::readChunk(IBStream* state) noexcept
{
    if (state == nullptr) return kInvalidArgument;
    uint8_t chunk[kChunkSize];
    // The whole chunk is read and checked before the first store; this is what keeps a short or
    // damaged one from changing some of the values.
    if (readFully(state, chunk, kChunkSize) != kChunkSize) return kResultFalse;
    Parameters p;
    if (!edition::readChunk(chunk, p)) return kResultFalse;
    // The order has to follow the parameter indexes, as in readParameters; a swap would load one
    // control's value into another.
    const float loaded[kNumParams] = {p.treble, p.trebleCrossover, p.mid, p.bassCrossover, p.bass};
    for (int32_t i = 0; i < kNumParams; ++i) values[i].store(loaded[i], std::memory_order_relaxed);
    // Told once the load is over (the next main-thread call), never from inside it.
    if (reportedLatency.load(std::memory_order_relaxed) >= 0) latencyMoved.store(true, std::memory_order_relaxed);
    return kResultOk;
}

// The same bytes again, for the controller: the store is one, so this is the same load.
tresult Vst3Plugin::setComponentState(IBStream* state) noexcept
{
    return readChunk(state);
}

// The controller's state is the bypass as one more little-endian float; empty is fine.
tresult Vst3Plugin::writeControllerState(IBStream* state) noexcept
{
    if (state == nullptr) return kInvalidArgument;
    uint8_t bytes[4];
    putFloat(bytes, bypass.load(std::memory_order_relaxed));
    return writeFully(state, bytes, 4);
}

tresult Vst3Plugin::readControllerState(IBStream* state) noexcept
{
    if (state == nullptr) return kInvalidArgument;
    uint8_t bytes[4];
    const int32_t got = readFully(state, bytes, 4);
    // An empty stream leaves the bypass where it is and still counts as success.
    if (got == 0) return kResultOk;
    float v;
    // One to three bytes or a NaN are refused, while a number out of range is clamped: 2.0 loads
    // as 1.
    if (got != 4 || !unitValue(getFloat(bytes), &v)) return kResultFalse;
    bypass.store(v, std::memory_order_relaxed);
    return kResultOk;
}

tresult Vst3Plugin::getParameterInfo(int32_t paramIndex, vst3::ParameterInfo* info) noexcept
{
    // Indexes below kNumParams double as parameter IDs; the remaining one is the bypass, whose ID
    // is kBypassId and not its index.
    if (info == nullptr || paramIndex < 0 || paramIndex >= kVst3ParamCount) return kInvalidArgument;
    __builtin_memset(info, 0, sizeof *info);
    if (paramIndex < kNumParams) {
        // VST3 hosts key parameters by ID, so the two crossovers may both be named "x"; the short
        // titles tell them apart where a host has room for only one word or two.
        static const char* const kShortTitles[kNumParams] = {"Treble", "Treble x", "Mid", "Bass x", "Bass"};
        const fernlow2::ParameterInfo& p = kParameters[paramIndex];
        info->id = static_cast<ParamID>(paramIndex);
        copyText(info->title, p.name, 128);
        copyText(info->shortTitle, kShortTitles[paramIndex], 128);
        info->stepCount = 0;
        info->defaultNormalizedValue = p.defaultValue;
        info->flags = kCanAutomate;
    } else {
        info->id = kBypassId;
        copyText(info->title, "Bypass", 128);
        copyText(info->shortTitle, "Bypass", 128);
        // One step means two positions, so hosts show a switch; the 0 given for the other
        // parameters means continuous.
        info->stepCount = 1;
        info->defaultNormalizedValue = 0.0;
        info->flags = kCanAutomate | kIsBypass;
    }
    info->unitId = kRootUnitId;
    return kResultOk;
}

tresult Vst3Plugin::getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) noexcept
{
    float v;
    if (string == nullptr || parameter(id) == nullptr || !unitValue(valueNormalized, &v)) return kInvalidArgument;
    if (id == kBypassId) {
        // The same 0.5 threshold as in the audio path, so the text agrees with what is heard.
        copyText(string, v >= 0.5f ? "On" : "Off", 128);
    } else {
        char text[kValueTextSize];
        valueText(v, text);
        copyText(string, text, 128);
    }
    return kResultOk;
}

tresult Vst3Plugin::getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) noexcept
{
    char text[128];
    if (string == nullptr || valueNormalized == nullptr || parameter(id) == nullptr) return kInvalidArgument;
    if (!toAscii(string, text, 128)) return kResultFalse;
    float v;
    // Once either word has matched, the second letter tells them apart. Other text for the bypass
    // is read as a number, like the rest.
    if (id == kBypassId && (sameText(text, "On") || sameText(text, "Off")))
        v = text[1] == 'n' ? 1.f : 0.f;
    else if (!valueOfText(text, 0.f, 1.f, &v))
        return kResultFalse;
    *valueNormalized = v;
    return kResultOk;
}

// Plain values are the normalised ones: the VST 2.4 edition shows 0..1 too.
ParamValue Vst3Plugin::normalizedParamToPlain(ParamID, ParamValue value) noexcept
{
    return value;
}

ParamValue Vst3Plugin::plainParamToNormalized(ParamID, ParamValue value) noexcept
{
    return value;
}

ParamValue Vst3Plugin::getParamNormalized(ParamID id) noexcept
{
    // Hosts read every value after a load: the first main-thread call past it.
    if (latencyMoved.load(std::memory_order_relaxed)) reportLatencyIfMoved();
    const std::atomic<float>* p = parameter(id);
    // The return type has no room for an error, so an unknown ID reads as 0.
    return p != nullptr ? p->load(std::memory_order_relaxed) : 0.0;
}

tresult Vst3Plugin::setParamNormalized(ParamID id, ParamValue value) noexcept
{
    std::atomic<float>* p = parameter(id);
    float v;
    if (p == nullptr || !unitValue(value, &v)) return kInvalidArgument;
    p->store(v, std::memory_order_relaxed);
    // Checked here without waiting for latencyMoved, because the value just stored may itself have
    // changed the latency.
    reportLatencyIfMoved();
    return kResultOk;
}

tresult Vst3Plugin::setComponentHandler(IComponentHandler* newHandler) noexcept
{
    // Setting the same handler again must not touch its count. For a new one, the reference is
    // taken before the old one is dropped.
    if (newHandler == handler) return kResultOk;
    if (newHandler != nullptr) newHandler->addRef();
    if (handler != nullptr) handler->release();
    handler = newHandler;
    return kResultOk;
}

IPlugView* Vst3Plugin::createView(FIDString) noexcept
{
    // A null view tells the host that there is no editor, so it can fall back on its own generic
    // controls.
    return nullptr;
}

}  // namespace fernlow2
