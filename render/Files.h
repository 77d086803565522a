// Files the renderer reads and writes. Outputs go to a temporary file beside the target that is
// renamed into place only when complete, so a failed run leaves the target as it was.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// Throws Failure(kExitInput) naming why the file cannot be read (missing, unreadable, a folder).
void checkReadable(const std::string& path, const char* what);

// The file name's extension in lower case, empty when it has none.
std::string extensionOf(const std::string& path);

// True when both names lead to the same existing file.
bool sameFile(const std::string& a, const std::string& b);

std::vector<uint8_t> readWholeFile(const std::string& path, const char* what, size_t limit);

class SafeOutput {
public:
    // Creates the temporary file at once, so an unwritable target fails before any work.
    explicit SafeOutput(const std::string& target);
    ~SafeOutput();  // removes the temporary file unless committed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    void write(const void* data, size_t size);
    // Flushes, closes and renames the temporary file over the target. closeFd false: the
    // descriptor has been closed by whoever wrote through it.
    void commit(bool closeFd = true);

private:
    std::string target_, temp_;
    int fd_ = -1;
    int slot_ = -1;
    bool committed_ = false;
};

// Removes the temporary files of all uncommitted outputs on SIGINT, SIGTERM and SIGHUP.
void installCleanupOnSignals();

class AudioReader {
public:
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const SF_INFO& info() const { return info_; }
    SNDFILE* handle() const { return file_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
};

class AudioWriter {
public:
    // Writes into out's temporary file with the given libsndfile format.
    AudioWriter(SafeOutput& out, int format, int channels, int sampleRate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    SNDFILE* handle() const { return file_; }
    int format() const { return format_; }
    void copyStrings(SNDFILE* from);
    void write(const float* interleaved, sf_count_t frames);
    void write(const double* interleaved, sf_count_t frames);
    void write(const int32_t* interleaved, sf_count_t frames);
    // Completes the file and moves it into place.
    void finish();

private:
    SafeOutput& out_;
    SNDFILE* file_ = nullptr;
    int format_;
};

// The output format: the container from the output's extension (the input's when the
// extension names none), the samples from the encoding (the input's when empty), falling
// back to the nearest the container takes. Throws Failure(kExitUsage) on an unknown encoding.
int outputFormat(const std::string& outputPath, int inputFormat, int channels, int sampleRate,
                 const std::string& encoding);

std::string formatName(int format);

}  // namespace render
