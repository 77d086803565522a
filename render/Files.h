// Files the renderer reads and writes. Every output is planned and checked before any work,
// written to an unnamed file in its folder (or a hidden temporary where the file system has
// none) and moved into place only when the whole run has succeeded.
#pragma once

#include <sndfile.h>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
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

// What a name refers to, for telling whether two names of a run are the same file: device and
// inode when it exists, else the absolute path with its folder's links resolved.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    bool operator==(const FileIdentity& other) const;
};
FileIdentity identityOf(const std::string& name);

// Where an output goes, found and checked before any work.
struct OutputTarget {
    std::string name;     // as given, for messages
    std::string path;     // the file written: the end of any chain of symbolic links
    bool stream = false;  // FIFO, character device or standard output: copied to once the render is whole
    bool exists = false;
    struct stat status{};
};

// Throws Failure(kExitOutput) for a folder, a block device or socket, a missing or unwritable
// folder, or an existing file whose permission bits do not let the user write it.
OutputTarget planOutput(const std::string& name);

// An output being written. A file goes to an unnamed file in the target's folder (or one of a
// short hidden name), renamed into place by commit(); a stream's goes to an unnamed file in the
// temporary folder and is copied to the stream, whole, by prepare().
class PendingOutput {
public:
    explicit PendingOutput(const OutputTarget& target);
    ~PendingOutput();  // an uncommitted file leaves nothing behind
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    int fd() const { return fd_; }
    bool stream() const { return target_.stream; }
    const std::string& name() const { return target_.name; }
    void write(const void* data, size_t size);
    // The two steps of committing: everything that can fail, then the renames.
    void prepare();
    void commit();

private:
    void linkHidden();
    void copyToStream();
    OutputTarget target_;
    std::string hidden_;  // a named temporary in folder_, until renamed
    int folder_ = -1;     // the target's folder: names are relative to it, so any legal name works
    int fd_ = -1;
    int stream_ = -1;
    int slot_ = -1;
    bool unnamed_ = false;
    bool committed_ = false;
};

// Commits all outputs of a run together: a failure before the first rename leaves none.
void commitAll(const std::vector<PendingOutput*>& outputs);

// Removes the run's temporary files on SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ and SIGXCPU, then dies
// of the signal. A signal ignored when the process started stays ignored.
void installCleanupOnSignals();

// Bytes of a header read in place of the file's own.
struct HeaderPatch {
    int64_t offset = 0;
    uint8_t bytes[4] = {};
};

// A file read with some of its header's sizes mended.
struct MendedFile {
    int fd = -1;
    int64_t length = 0;
    int64_t position = 0;
    std::vector<HeaderPatch> patches;
};

class AudioReader {
public:
    // "-" reads standard input; a pipe is first copied to an unnamed file, so every format,
    // seeking ones too, reads from it. A WAV that says it holds no audio, yet does, is read
    // whole with a warning.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const SF_INFO& info() const { return info_; }
    SNDFILE* handle() const { return file_; }
    const std::string& path() const { return path_; }
    // The frame count the file's header promises where it can differ from what is there.
    sf_count_t promisedFrames() const { return promised_; }

private:
    std::string path_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    sf_count_t promised_ = 0;
    MendedFile mended_;
};

class AudioWriter {
public:
    // Writes into out with the given libsndfile format.
    AudioWriter(PendingOutput& out, int format, int channels, int sampleRate);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    SNDFILE* handle() const { return file_; }
    int format() const { return format_; }
    void copyStrings(SNDFILE* from);
    void write(const float* interleaved, sf_count_t frames);
    void write(const double* interleaved, sf_count_t frames);
    void write(const int32_t* interleaved, sf_count_t frames);
    // Completes the file; the output is committed with the run's others.
    void finish();

private:
    void check(sf_count_t written, sf_count_t frames);
    PendingOutput& out_;
    SNDFILE* file_ = nullptr;
    int format_;
    sf_count_t written_ = 0;
};

// The output format: the container from --container, else the output's extension, else the
// input's; the samples from the encoding, else the input's where the container takes them,
// else the nearest it does. Throws Failure(kExitUsage) for an unknown container or encoding.
int outputFormat(const std::string& outputPath, const std::string& container, int inputFormat,
                 int channels, int sampleRate, const std::string& encoding);

// A WAV whose data would pass 4 GiB is written as RF64.
int formatForLength(int format, int channels, sf_count_t frames);

std::string formatName(int format);

}  // namespace render
