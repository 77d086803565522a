/*
 * Loads one LV2 plug-in and brings it to the activated state. describe() copies paths, port
 * indices and defaults out of a short-lived lilv world; the constructor then opens the binary,
 * finds the descriptor, instantiates it and connects the control ports. A failed step stores its
 * reason in error_ and returns early with handle_ still null, which is how ok() tells failure. The
 * destructor undoes whatever was reached.
 */
#include "Lv2Host.h"

#include <dlfcn.h>
#include <lilv/lilv.h>

#include <cstring>

namespace host {

namespace {

// The bundle's description: what lilv reads from its Turtle, freed with it.
struct Description {
    std::string library, bundle;  // paths
    std::vector<uint32_t> audioInputs, audioOutputs, controls;
    std::vector<float> defaults;  // per port; NAN where the Turtle gives none
    std::string error;
};

std::string filePath(const LilvNode* uri)
{
    // The parsed path is allocated by lilv, so it is copied into a std::string and given back with
    // lilv_free.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    const std::string result = path != nullptr ? path : "";
    lilv_free(path);
    return result;
}

Description describe(const std::string& bundle, const std::string& uri)
{
    Description d;
    LilvWorld* world = lilv_world_new();
    std::string folder = bundle;
    if (folder.empty() || folder.back() != '/') folder += '/';  // lilv takes a bundle URI with its slash
    LilvNode* bundleUri = lilv_new_file_uri(world, nullptr, folder.c_str());
    // Only this bundle is loaded, so a plug-in with the same URI installed elsewhere is not found
    // instead.
    lilv_world_load_bundle(world, bundleUri);
    LilvNode* pluginUri = lilv_new_uri(world, uri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
    if (plugin == nullptr) {
        d.error = "no plug-in " + uri + " described in " + bundle;
    } else {
        d.library = filePath(lilv_plugin_get_library_uri(plugin));
        d.bundle = filePath(lilv_plugin_get_bundle_uri(plugin));
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        d.defaults.assign(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, d.defaults.data());
        LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
        LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
        LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
        // Indices are sorted by port class: ports audio in, audio in, audio out, control give
        // audioInputs {0, 1}, audioOutputs {2} and controls {3}. A port of another class enters no
        // list.
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audio))
                (lilv_port_is_a(plugin, port, input) ? d.audioInputs : d.audioOutputs).push_back(i);
            else if (lilv_port_is_a(plugin, port, control))
                d.controls.push_back(i);
        }
        lilv_node_free(control);
        lilv_node_free(input);
        lilv_node_free(audio);
    }
    lilv_node_free(pluginUri);
    lilv_node_free(bundleUri);
    // The plug-in and its ports belong to the world, so everything needed must be in d by now.
    lilv_world_free(world);
    return d;
}

}  // namespace

Lv2Instance::Lv2Instance(const std::string& bundle, const std::string& uri, double rate)
{
    Description d = describe(bundle, uri);
    if (!d.error.empty()) {
        error_ = d.error;
        return;
    }
    library_ = dlopen(d.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "cannot load " + d.library;
        return;
    }
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"));
    if (entry == nullptr) {
        error_ = "no lv2_descriptor in " + d.library;
        return;
    }
    // Ends at the first URI match, through the loop condition, or at the null that marks the end
    // of the library's list.
    for (uint32_t i = 0; descriptor_ == nullptr; ++i) {
        const LV2_Descriptor* candidate = entry(i);
        if (candidate == nullptr) break;
        if (candidate->URI != nullptr && uri == candidate->URI) descriptor_ = candidate;
    }
    if (descriptor_ == nullptr) {
        error_ = d.library + " has no descriptor for " + uri;
        return;
    }
    // The feature list is null-terminated; this one is empty, so a plug-in that requires a feature
    // may refuse to instantiate.
    const LV2_Feature* const none[] = {nullptr};
    handle_ = descriptor_->instantiate(descriptor_, rate, d.bundle.c_str(), none);
    if (handle_ == nullptr) {
        error_ = "instantiate failed";
        return;
    }
    audioInputs_ = d.audioInputs;
    audioOutputs_ = d.audioOutputs;
    // Sized once, before any address is handed out: the plug-in keeps pointers into this vector,
    // and a reallocation would leave them dangling.
    controls_.assign(d.defaults.size(), 0.0f);
    // NaN is unequal to itself, so the comparison below picks 0 exactly for a missing default.
    for (uint32_t port : d.controls) {
        // Output controls get a slot too; a default the Turtle does not give is 0.
        controls_[port] = d.defaults[port] == d.defaults[port] ? d.defaults[port] : 0.0f;
        connect(port, &controls_[port]);
    }
    if (descriptor_->activate != nullptr) descriptor_->activate(handle_);
}

// The descriptor and the plug-in's code live in the library, so dlclose comes last. After a failed
// construction handle_ is null and only an opened library is closed.
Lv2Instance::~Lv2Instance()
{
    if (handle_ != nullptr) {
        if (descriptor_->deactivate != nullptr) descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
    }
    if (library_ != nullptr) dlclose(library_);
}

}  // namespace host
