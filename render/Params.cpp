/*
 * Turns the settings a user typed into parameter indices and values and sets them on a loaded
 * instance. applyParameters builds the list of option names once, and resolve looks each setting
 * up in it, as a decimal index or as a name. Checking and applying are two separate passes, so a
 * bad setting throws while the plug-in is still untouched.
 */
#include "Params.h"

#include "Errors.h"
#include "Fernlow2Meta.h"
#include "Plugin.h"

#include <utility>

namespace render {

namespace {

// A key "Low_Cut" becomes "low-cut", the form that resolve compares. Fernlow2's table entries are
// compared as they stand, so they must already have this form to be found.
std::string optionName(const std::string& name)
{
    std::string s;
    for (unsigned char c : name) {
        if (c == ' ' || c == '_')
            s += '-';
        else
            s += char(std::tolower(c));
    }
    return s;
}

bool isIndex(const std::string& key)
{
    // At most six digits, so std::stoi in resolve cannot overflow; a longer run of digits is
    // looked up as a name.
    if (key.empty() || key.size() > 6)
        return false;
    for (unsigned char c : key)
        if (!std::isdigit(c))
            return false;
    return true;
}

std::string list(const std::vector<std::string>& names)
{
    std::string s;
    for (const std::string& n : names)
        s += (s.empty() ? "" : ", ") + n;
    return s.empty() ? "none" : s;
}

int resolve(const PluginInstance& plugin, const std::vector<std::string>& names, const ParamSetting& p)
{
    const int count = plugin.numParams();
    if (!p.byOption && isIndex(p.key)) {
        const int index = std::stoi(p.key);
        if (index >= count)
            throw Failure(kExitUsage, p.origin + ": no parameter " + p.key + "; the plug-in has " +
                                          std::to_string(count) + " (0 to " + std::to_string(count - 1) + ")");
        return index;
    }
    const std::string wanted = optionName(p.key);
    // Collects all matches rather than stopping at the first, so that a name shared by two
    // parameters is reported instead of silently meaning the lower index.
    std::vector<int> found;
    for (int i = 0; i < count; ++i)
        if (names[size_t(i)] == wanted)
            found.push_back(i);
    if (found.empty())
        throw Failure(kExitUsage, (p.byOption ? "unknown option or parameter '--" + p.key + "'"
                                              : "unknown parameter '" + p.key + "'") +
                                      "; the plug-in's parameters are: " + list(names));
    if (found.size() > 1)
        throw Failure(kExitUsage, p.origin + ": parameters " + std::to_string(found[0]) + " and " +
                                      std::to_string(found[1]) + " are both called '" + wanted +
                                      "'; use --param INDEX=VALUE");
    return found[0];
}

}  // namespace

bool isFernlow2(const PluginInstance& plugin)
{
    // The count matters as well as the ID, because parameterOptionNames indexes kParameters up to
    // numParams.
    return plugin.effect()->uniqueID == fernlow2::kUniqueID && plugin.numParams() == fernlow2::kNumParams;
}

std::vector<std::string> parameterOptionNames(const PluginInstance& plugin)
{
    std::vector<std::string> names;
    const bool known = isFernlow2(plugin);
    for (int i = 0; i < plugin.numParams(); ++i)
        names.push_back(known ? fernlow2::kParameters[i].option : optionName(plugin.param(i).name));
    return names;
}

void applyParameters(PluginInstance& plugin, const std::vector<ParamSetting>& settings)
{
    const std::vector<std::string> names = parameterOptionNames(plugin);
    std::vector<std::pair<int, float>> resolved;
    for (const ParamSetting& p : settings) {
        const int index = resolve(plugin, names, p);
        double value = 0;
        if (!parseNumber(p.valueText, value))
            throw Failure(kExitUsage, p.origin + ": '" + p.valueText + "' is not a number");
        // NaN would pass this test, so it relies on parseNumber to turn that down.
        if (value < 0 || value > 1)
            throw Failure(kExitUsage, p.origin + ": parameter values go from 0 to 1");
        resolved.emplace_back(index, float(value));
    }
    // Order is kept, so when a parameter is given twice the later value stays.
    for (const auto& r : resolved)
        plugin.setParam(r.first, r.second);
}

}  // namespace render
