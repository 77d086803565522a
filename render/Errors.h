// Failures the renderer reports to its user: a message naming the problem and the exit code
// that tells scripts what kind of problem it was.
#pragma once

#include <stdexcept>
#include <string>

namespace render {

enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,  // something the user could not have caused (out of memory, ...)
    kExitUsage = 2,     // bad command line: unknown option or parameter, value not a number
    kExitInput = 3,     // input audio or state file missing, unreadable or not what it claims
    kExitPlugin = 4,    // library not loadable, not a VST 2.4 plug-in, not stereo in and out
    kExitOutput = 5,    // output not writable, or it would overwrite the input
};

class Failure : public std::runtime_error {
public:
    Failure(ExitCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    ExitCode code() const { return code_; }

private:
    ExitCode code_;
};

}  // namespace render
