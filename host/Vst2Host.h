// Hosting a VST 2.4 library: loading it, finding its entry point and driving its instances only
// through their AEffect records, as a workstation does. Shared by the renderer, the bench, the
// tests and the stress programs. Nothing here throws but std::bad_alloc from the strings and
// vectors it returns; failures are reported through loaded(), error() and status().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "aeffect.h"

namespace host {

typedef AEffect*(VSTCALLBACK* EntryProc)(audioMasterCallback);

// A loaded library; unloaded when the object goes unless keepLoaded() was called.
class Library {
public:
    explicit Library(const std::string& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why loading failed, in the system's words; empty when it did not.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }

    EntryProc vstPluginMain() const { return vstPluginMain_; }
    EntryProc mainEntry() const { return mainEntry_; }
    // What a host calls: VSTPluginMain, else the older main. Null when there is neither.
    EntryProc entry() const { return vstPluginMain_ != nullptr ? vstPluginMain_ : mainEntry_; }

    // Some libraries start threads or register handlers that outlive their instances.
    void keepLoaded() { keep_ = true; }

    // Whether the library at this path is loaded in this process, by anyone.
    static bool isLoaded(const std::string& path);

private:
    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
    EntryProc vstPluginMain_ = nullptr;
    EntryProc mainEntry_ = nullptr;
    bool keep_ = false;
};

enum class Status {
    ok,
    refused,      // the entry point gave no record (or there was no entry point)
    notAnEffect,  // it gave something without the VST magic; not ours to close
};

// One instance, created through an entry point and closed when the object goes.
class Instance {
public:
    Instance() = default;
    Instance(EntryProc entry, audioMasterCallback callback);
    ~Instance() { close(); }
    Instance(Instance&& other) noexcept;
    Instance& operator=(Instance&& other) noexcept;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return effect_; }
    Status status() const { return status_; }
    // Stops processing if it runs, then closes the instance; it is gone afterwards.
    void close();
    // Gives the record up unclosed: the caller closes it.
    AEffect* release()
    {
        running_ = false;
        AEffect* effect = effect_;
        effect_ = nullptr;
        return effect;
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(VstInt32 index, float value) { effect_->setParameter(effect_, index, value); }
    float getParameter(VstInt32 index) const { return effect_->getParameter(effect_, index); }
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(VstInt32 frames) { dispatch(effSetBlockSize, 0, frames); }
    void setProcessPrecision(bool doublePrecision)
    {
        dispatch(effSetProcessPrecision, 0, doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32);
    }

    // Switches processing on (effMainsChanged, effStartProcess) or off again.
    void start();
    void stop();
    bool running() const { return running_; }

    // A text request. Plug-ins often write past the standard limits, so the buffer has room
    // beyond `room`, and it is cut at its end whatever the plug-in wrote.
    std::string text(VstInt32 opcode, VstInt32 index = 0, size_t room = 0) const;

    // The block stays the plug-in's and is valid only until the next request: this is a copy.
    std::vector<uint8_t> chunk(bool isPreset = false) const;
    VstIntPtr setChunk(const void* data, VstIntPtr size, bool isPreset = false)
    {
        return dispatch(effSetChunk, isPreset ? 1 : 0, size, const_cast<void*>(data));
    }

    void process(float** in, float** out, VstInt32 frames) { effect_->processReplacing(effect_, in, out, frames); }
    void process(double** in, double** out, VstInt32 frames)
    {
        effect_->processDoubleReplacing(effect_, in, out, frames);
    }
    void process(float* inL, float* inR, float* outL, float* outR, VstInt32 frames)
    {
        float* in[2] = {inL, inR};
        float* out[2] = {outL, outR};
        process(in, out, frames);
    }
    void process(double* inL, double* inR, double* outL, double* outR, VstInt32 frames)
    {
        double* in[2] = {inL, inR};
        double* out[2] = {outL, outR};
        process(in, out, frames);
    }

private:
    AEffect* effect_ = nullptr;
    Status status_ = Status::refused;
    bool running_ = false;
};

// The few requests every plug-in makes while it loads, answered for a host of this version.
VstIntPtr VSTCALLBACK minimalCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                      void* ptr, float opt);

}  // namespace host
