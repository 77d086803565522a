// Hosting a VST3 bundle as a workstation does: the binary of this architecture found in the
// bundle, the module entry called, the factory asked for its audio effect, and the host's side of
// the interfaces (streams, parameter queues, a component handler). For the renderer and the tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Vst3Interface.h"

namespace host {

// The binary a host of this build's architecture loads from a bundle; a path that is not a
// folder is taken for the binary itself.
std::string vst3Binary(const std::string& bundle);

class Vst3Module {
public:
    explicit Vst3Module(const std::string& path);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    bool loaded() const { return factory_ != nullptr; }
    const std::string& error() const { return error_; }
    // The module's factory; the module holds one reference until it goes.
    vst3::IPluginFactory* factory() const { return factory_; }
    // The first audio effect class's ID, and its name; false when there is none.
    bool findEffect(vst3::TUID cid, std::string* name = nullptr) const;

private:
    void* handle_ = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
    std::string error_;
};

// A stream over a byte vector, as hosts hand one to getState and setState.
class MemoryStream final : public vst3::IBStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

    vst3::tresult VST3_API queryInterface(const char* iid, void** obj) override;
    uint32_t VST3_API addRef() override { return ++references; }
    uint32_t VST3_API release() override { return --references; }  // owned by its creator
    vst3::tresult VST3_API read(void* buffer, int32_t numBytes, int32_t* numBytesRead) override;
    vst3::tresult VST3_API write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) override;
    vst3::tresult VST3_API seek(int64_t pos, int32_t mode, int64_t* result) override;
    vst3::tresult VST3_API tell(int64_t* pos) override;

    std::vector<uint8_t> data;
    size_t position = 0;
    int32_t maxPerRead = 1 << 30;  // a stream that hands out little at a time
    std::atomic<uint32_t> references{1};
};

// One parameter's points for one block.
class ParamQueue final : public vst3::IParamValueQueue {
public:
    explicit ParamQueue(vst3::ParamID id = 0) : id_(id) {}
    vst3::tresult VST3_API queryInterface(const char* iid, void** obj) override;
    uint32_t VST3_API addRef() override { return 1; }
    uint32_t VST3_API release() override { return 1; }
    vst3::ParamID VST3_API getParameterId() override { return id_; }
    int32_t VST3_API getPointCount() override { return static_cast<int32_t>(points_.size()); }
    vst3::tresult VST3_API getPoint(int32_t index, int32_t* sampleOffset, vst3::ParamValue* value) override;
    vst3::tresult VST3_API addPoint(int32_t sampleOffset, vst3::ParamValue value, int32_t* index) override;

private:
    struct Point {
        int32_t offset;
        double value;
    };
    vst3::ParamID id_;
    std::vector<Point> points_;
};

// A block's input parameter changes.
class ParamChanges final : public vst3::IParameterChanges {
public:
    vst3::tresult VST3_API queryInterface(const char* iid, void** obj) override;
    uint32_t VST3_API addRef() override { return 1; }
    uint32_t VST3_API release() override { return 1; }
    int32_t VST3_API getParameterCount() override { return static_cast<int32_t>(queues_.size()); }
    vst3::IParamValueQueue* VST3_API getParameterData(int32_t index) override;
    vst3::IParamValueQueue* VST3_API addParameterData(const vst3::ParamID* id, int32_t* index) override;

    void add(vst3::ParamID id, int32_t offset, double value);
    void clear() { queues_.clear(); }

private:
    std::vector<ParamQueue> queues_;
};

// Records what the plug-in asks of the host.
class ComponentHandler final : public vst3::IComponentHandler {
public:
    vst3::tresult VST3_API queryInterface(const char* iid, void** obj) override;
    uint32_t VST3_API addRef() override { return ++references; }
    uint32_t VST3_API release() override { return --references; }
    vst3::tresult VST3_API beginEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult VST3_API performEdit(vst3::ParamID, vst3::ParamValue) override
    {
        ++edits;
        return vst3::kResultOk;
    }
    vst3::tresult VST3_API endEdit(vst3::ParamID) override { return vst3::kResultOk; }
    vst3::tresult VST3_API restartComponent(int32_t flags) override
    {
        restarts.push_back(flags);
        return vst3::kResultOk;
    }

    std::atomic<uint32_t> references{1};
    int edits = 0;
    std::vector<int32_t> restarts;
};

// Asks obj for an interface; null when refused. The caller releases what it got.
template <typename Interface>
Interface* queryAs(vst3::FUnknown* obj)
{
    void* out = nullptr;
    if (obj == nullptr || obj->queryInterface(Interface::iid.bytes, &out) != vst3::kResultOk) return nullptr;
    return static_cast<Interface*>(out);
}

// The ProcessData of one stereo block and the buses it points to, filled before the call, so that
// a host can time IAudioProcessor::process alone. Not to be copied: the record points into it.
struct StereoBlock {
    StereoBlock() = default;
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    // changes may be null.
    void set(float** in, float** out, int32_t frames, vst3::IParameterChanges* changes);
    void set(double** in, double** out, int32_t frames, vst3::IParameterChanges* changes);

    vst3::AudioBusBuffers input{}, output{};
    vst3::ProcessData data{};

private:
    void setCommon(int32_t size, int32_t frames, vst3::IParameterChanges* changes);
};

// One effect instance through the call sequence of a host: created, initialised, set up for
// stereo at a rate, block size and sample size, activated and processing. Everything is
// released when it goes.
class Vst3Effect {
public:
    Vst3Effect(vst3::IPluginFactory* factory, const vst3::TUID cid);
    ~Vst3Effect();
    Vst3Effect(const Vst3Effect&) = delete;
    Vst3Effect& operator=(const Vst3Effect&) = delete;

    bool ok() const { return controller != nullptr && processor != nullptr; }
    // setupProcessing and activation; false when the plug-in refused a step.
    bool start(double rate, int32_t maxBlock, int32_t sampleSize);
    void stop();
    // One block; changes may be null.
    vst3::tresult process(float** in, float** out, int32_t frames, vst3::IParameterChanges* changes);
    vst3::tresult process(double** in, double** out, int32_t frames, vst3::IParameterChanges* changes);

    std::vector<uint8_t> state();
    vst3::tresult setState(const std::vector<uint8_t>& bytes);

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    ComponentHandler handler;

private:
    bool active_ = false, processing_ = false;
    int32_t sampleSize_ = vst3::kSample32;
};

}  // namespace host
