// Hosting an LV2 bundle as a host does: the bundle's Turtle read (through lilv) for the plug-in's
// binary and ports, the binary's lv2_descriptor asked for the plug-in by its URI, and every port
// connected by the index the Turtle gives it. For the benchmark host.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// One instance of the bundle's plug-in, activated. Audio inputs and outputs are connected by the
// caller; input controls sit at their defaults and output controls in a slot of their own.
class Lv2Instance {
public:
    Lv2Instance(const std::string& bundle, const std::string& uri, double rate);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const LV2_Descriptor* descriptor() const { return descriptor_; }
    LV2_Handle handle() const { return handle_; }
    // Port indices of the audio ports, in index order.
    const std::vector<uint32_t>& audioInputs() const { return audioInputs_; }
    const std::vector<uint32_t>& audioOutputs() const { return audioOutputs_; }

    void connect(uint32_t port, void* data) { descriptor_->connect_port(handle_, port, data); }
    void run(uint32_t frames) { descriptor_->run(handle_, frames); }

private:
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    std::vector<uint32_t> audioInputs_, audioOutputs_;
    std::vector<float> controls_;  // one per port, so that each control port has a slot
    std::string error_;
};

}  // namespace host
