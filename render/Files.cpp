#include "Files.h"

#include "Errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace render {

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Temporary files the signal handler removes. Fixed slots: the handler may not allocate.
constexpr int kSlots = 8;
constexpr size_t kPathRoom = 4096;
char tempPaths[kSlots][kPathRoom];
volatile sig_atomic_t slotUsed[kSlots];

int claimSlot(const std::string& path)
{
    if (path.size() >= kPathRoom)
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!slotUsed[i]) {
            std::memcpy(tempPaths[i], path.c_str(), path.size() + 1);
            slotUsed[i] = 1;
            return i;
        }
    return -1;
}

void releaseSlot(int slot)
{
    if (slot >= 0)
        slotUsed[slot] = 0;
}

extern "C" void removeTempFiles(int sig)
{
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i])
            unlink(tempPaths[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
}

void installCleanupOnSignals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        signal(sig, removeTempFiles);
}

void checkReadable(const std::string& path, const char* what)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        throw Failure(kExitInput, std::string(what) + " '" + path + "' " +
                                      (errno == ENOENT ? "does not exist" : std::string("cannot be read: ") + std::strerror(errno)));
    if (S_ISDIR(st.st_mode))
        throw Failure(kExitInput, std::string(what) + " '" + path + "' is a folder, not a file");
    if (access(path.c_str(), R_OK) != 0)
        throw Failure(kExitInput, std::string(what) + " '" + path + "' cannot be read: " + std::strerror(errno));
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::vector<uint8_t> readWholeFile(const std::string& path, const char* what, size_t limit)
{
    checkReadable(path, what);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(kExitInput, std::string(what) + " '" + path + "' cannot be read: " + std::strerror(errno));
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            close(fd);
            throw Failure(kExitInput, std::string(what) + " '" + path + "' cannot be read: " + std::strerror(err));
        }
        if (n == 0)
            break;
        data.insert(data.end(), buffer, buffer + n);
        if (data.size() > limit) {
            close(fd);
            throw Failure(kExitInput, std::string(what) + " '" + path + "' is too large (over " +
                                          std::to_string(limit) + " bytes)");
        }
    }
    close(fd);
    return data;
}

SafeOutput::SafeOutput(const std::string& target) : target_(target)
{
    struct stat st{};
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Failure(kExitOutput, "output '" + target + "' is a folder");
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = dir + "/." + base + ".XXXXXX";
    fd_ = mkostemp(&pattern[0], O_CLOEXEC);
    if (fd_ < 0)
        throw Failure(kExitOutput, "cannot write '" + target + "': " + std::strerror(errno));
    temp_ = pattern;
    slot_ = claimSlot(temp_);
    // mkstemp makes the file private; give it the mode a new file (or the replaced one) has.
    mode_t mode;
    if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
}

SafeOutput::~SafeOutput()
{
    if (fd_ >= 0)
        close(fd_);
    if (!committed_ && !temp_.empty())
        unlink(temp_.c_str());
    releaseSlot(slot_);
}

void SafeOutput::write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(kExitOutput, "cannot write '" + target_ + "': " + std::strerror(errno));
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void SafeOutput::commit(bool closeFd)
{
    if (closeFd && fd_ >= 0) {
        if (fsync(fd_) != 0 && errno != EINVAL)
            throw Failure(kExitOutput, "cannot write '" + target_ + "': " + std::strerror(errno));
        const int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0)
            throw Failure(kExitOutput, "cannot write '" + target_ + "': " + std::strerror(errno));
    }
    fd_ = -1;
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        throw Failure(kExitOutput, "cannot write '" + target_ + "': " + std::strerror(errno));
    committed_ = true;
}

AudioReader::AudioReader(const std::string& path) : path_(path)
{
    checkReadable(path, "input");
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_)
        throw Failure(kExitInput, "input '" + path + "' is not an audio file the renderer can read (" +
                                      sf_strerror(nullptr) + ")");
    if (info_.channels < 1 || info_.channels > 2) {
        const int channels = info_.channels;
        sf_close(file_);
        file_ = nullptr;
        throw Failure(kExitInput, "input '" + path + "' has " + std::to_string(channels) +
                                      " channels; the renderer takes mono or stereo files");
    }
    if (info_.samplerate <= 0)
        throw Failure(kExitInput, "input '" + path + "' has no valid sample rate");
}

AudioReader::~AudioReader()
{
    if (file_)
        sf_close(file_);
}

AudioWriter::AudioWriter(SafeOutput& out, int format, int channels, int sampleRate) : out_(out), format_(format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    // libsndfile owns the descriptor from here on and closes it itself.
    file_ = sf_open_fd(out.fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_)
        throw Failure(kExitOutput, "cannot write '" + out.target() + "' as " + formatName(format) + ": " +
                                       sf_strerror(nullptr));
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter()
{
    if (file_)
        sf_close(file_);
}

void AudioWriter::copyStrings(SNDFILE* from)
{
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* s = sf_get_string(from, type))
            sf_set_string(file_, type, s);
}

void AudioWriter::write(const float* interleaved, sf_count_t frames)
{
    if (sf_writef_float(file_, interleaved, frames) != frames)
        throw Failure(kExitOutput, "cannot write '" + out_.target() + "': " + sf_strerror(file_));
}

void AudioWriter::write(const double* interleaved, sf_count_t frames)
{
    if (sf_writef_double(file_, interleaved, frames) != frames)
        throw Failure(kExitOutput, "cannot write '" + out_.target() + "': " + sf_strerror(file_));
}

void AudioWriter::write(const int32_t* interleaved, sf_count_t frames)
{
    if (sf_writef_int(file_, interleaved, frames) != frames)
        throw Failure(kExitOutput, "cannot write '" + out_.target() + "': " + sf_strerror(file_));
}

void AudioWriter::finish()
{
    sf_write_sync(file_);
    const int err = sf_error(file_);
    if (err != SF_ERR_NO_ERROR)
        throw Failure(kExitOutput, "cannot write '" + out_.target() + "': " + sf_error_number(err));
    sf_close(file_);
    file_ = nullptr;
    out_.commit(true);
}

namespace {

struct Named {
    const char* name;
    int value;
};

const Named kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"wave", SF_FORMAT_WAV}, {"aif", SF_FORMAT_AIFF}, {"aiff", SF_FORMAT_AIFF},
    {"aifc", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"caf", SF_FORMAT_CAF}, {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},    {"snd", SF_FORMAT_AU},
};

const Named kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

bool valid(int format, int channels, int sampleRate)
{
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info);
}

}  // namespace

int outputFormat(const std::string& outputPath, int inputFormat, int channels, int sampleRate,
                 const std::string& encoding)
{
    int container = inputFormat & SF_FORMAT_TYPEMASK;
    const std::string ext = extensionOf(outputPath);
    for (const Named& c : kContainers)
        if (ext == c.name)
            container = c.value;

    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    if (!encoding.empty()) {
        int chosen = 0;
        for (const Named& e : kEncodings)
            if (lower(encoding) == e.name)
                chosen = e.value;
        if (!chosen)
            throw Failure(kExitUsage, "--encoding wants pcm16, pcm24, pcm32, float or double, not '" + encoding + "'");
        if (!valid(container | chosen, channels, sampleRate))
            throw Failure(kExitUsage, "output '" + outputPath + "' cannot hold " + encoding + " samples");
        return container | chosen;
    }
    // Keep the input's samples where the container takes them; else the closest it does.
    const int fallbacks[] = {subtype, SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    for (int s : fallbacks)
        if (valid(container | s, channels, sampleRate))
            return container | s;
    if (container == (inputFormat & SF_FORMAT_TYPEMASK))
        return inputFormat;
    throw Failure(kExitOutput, "output '" + outputPath + "' cannot be written as " + formatName(container | subtype));
}

std::string formatName(int format)
{
    SF_FORMAT_INFO major{}, minor{};
    major.format = format & SF_FORMAT_TYPEMASK;
    minor.format = format & SF_FORMAT_SUBMASK;
    std::string s = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 ? major.name : "unknown";
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof minor) == 0)
        s += std::string(", ") + minor.name;
    return s;
}

}  // namespace render
