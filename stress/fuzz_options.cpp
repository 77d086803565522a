// The renderer's option parser on any command line (arguments separated by NUL bytes): it
// accepts, or refuses with a usage error; nothing else.
#include "Errors.h"
#include "Options.h"

#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> args = {"fernlow2-render"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += char(data[i]);
        }
    }
    if (!current.empty())
        args.push_back(current);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    try {
        const render::Options o = render::parseOptions(int(args.size()), argv.data());
        // An output needs an input; an input alone is described (--info) or measured (--response).
        const bool describedOnly = o.info || !o.responsePath.empty();
        if (o.blockSize < 1 || (o.input.empty() && !o.output.empty()) ||
            (!o.input.empty() && o.output.empty() && !describedOnly))
            std::abort();
    } catch (const render::Failure& f) {
        if (f.code() != render::kExitUsage)
            std::abort();
    }
    return 0;
}
