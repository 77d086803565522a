#include "Files.h"

#include "Errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

namespace render {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string errorText() { return std::strerror(errno); }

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

void releaseSlot(int& slot)
{
    if (slot >= 0)
        slotUsed[slot] = 0;
    slot = -1;
}

extern "C" void removeTempFiles(int sig)
{
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i])
            unlink(tempPaths[i]);
    signal(sig, SIG_DFL);
    raise(sig);
}

// Follows a chain of symbolic links to the name that is finally written; it may not exist yet.
fs::path endOfLinks(const std::string& name)
{
    fs::path p = name;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path to = fs::read_symlink(p, ec);
        if (ec || hops == 40)
            throw Failure(kExitOutput, "output '" + name + "' is a symbolic link that leads nowhere it can be followed");
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
}

fs::path folderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

bool inGroup(gid_t gid)
{
    if (gid == getegid())
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// The permission bits decide, for root too: a file made read-only is kept.
bool bitsLetWrite(const struct stat& st)
{
    const uid_t uid = geteuid();
    if (uid == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid == uid)
        return (st.st_mode & S_IWUSR) != 0;
    if (inGroup(st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// An unnamed file in the folder; -1 with errno set when the file system has no such files.
int openUnnamed(const fs::path& folder, int flags, mode_t mode)
{
#ifdef O_TMPFILE
    return open(folder.c_str(), O_TMPFILE | flags | O_CLOEXEC, mode);
#else
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool noUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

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
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // nohup and the like: keep it ignored
        struct sigaction action{};
        action.sa_handler = removeTempFiles;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

void checkReadable(const std::string& path, const char* what)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        throw Failure(kExitInput, std::string(what) + " '" + path + "' " +
                                      (errno == ENOENT ? "does not exist" : "cannot be read: " + errorText()));
    if (S_ISDIR(st.st_mode))
        throw Failure(kExitInput, std::string(what) + " '" + path + "' is a folder, not a file");
    if (access(path.c_str(), R_OK) != 0)
        throw Failure(kExitInput, std::string(what) + " '" + path + "' cannot be read: " + errorText());
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    if (exists || other.exists)
        return exists == other.exists && device == other.device && inode == other.inode;
    return path == other.path;
}

FileIdentity identityOf(const std::string& name)
{
    FileIdentity id;
    struct stat st{};
    if (stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    std::error_code ec;
    const fs::path end = endOfLinks(name);
    id.path = (fs::weakly_canonical(fs::absolute(folderOf(end), ec), ec) / end.filename()).string();
    return id;
}

std::vector<uint8_t> readWholeFile(const std::string& path, const char* what, size_t limit)
{
    checkReadable(path, what);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure(kExitInput, std::string(what) + " '" + path + "' cannot be read: " + errorText());
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = errorText();
            close(fd);
            throw Failure(kExitInput, std::string(what) + " '" + path + "' cannot be read: " + why);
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

OutputTarget planOutput(const std::string& name)
{
    OutputTarget t;
    t.name = name;
    if (name == "-") {
        t.stream = true;
        return t;
    }
    const fs::path end = endOfLinks(name);
    t.path = end.string();
    const std::string cannot = "cannot write '" + name + "': ";
    if (stat(t.path.c_str(), &t.status) == 0) {
        t.exists = true;
        const mode_t type = t.status.st_mode & S_IFMT;
        if (type == S_IFDIR)
            throw Failure(kExitOutput, "output '" + name + "' is a folder");
        if (type != S_IFREG && type != S_IFIFO && type != S_IFCHR)
            throw Failure(kExitOutput, "output '" + name + "' is a " + (type == S_IFBLK ? "block device" : "socket") +
                                           "; the renderer writes files, FIFOs and character devices");
        if (!bitsLetWrite(t.status))
            throw Failure(kExitOutput, cannot + "it is read-only; the renderer replaces only files you may write "
                                                "(chmod u+w to allow it)");
        t.stream = type != S_IFREG;
        return t;
    }
    if (errno != ENOENT)
        throw Failure(kExitOutput, cannot + errorText());
    const fs::path folder = folderOf(end);
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0)
        throw Failure(kExitOutput, cannot + errorText());
    if (!S_ISDIR(st.st_mode))
        throw Failure(kExitOutput, cannot + "'" + folder.string() + "' is not a folder");
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw Failure(kExitOutput, cannot + errorText());
    return t;
}

PendingOutput::PendingOutput(const OutputTarget& target) : target_(target)
{
    const std::string cannot = "cannot write '" + target.name + "': ";
    if (target.stream) {
        fd_ = target.name == "-" ? dup(STDOUT_FILENO) : open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0)
            throw Failure(kExitOutput, cannot + errorText());
        return;
    }
    const fs::path end = target.path;
    const fs::path folder = folderOf(end);
    fd_ = openUnnamed(folder, O_RDWR, 0666);
    unnamed_ = fd_ >= 0;
    if (fd_ < 0 && !noUnnamedFiles(errno))
        throw Failure(kExitOutput, cannot + errorText());
    if (fd_ < 0) {
        std::string pattern = (folder / ("." + end.filename().string() + ".XXXXXX")).string();
        slot_ = claimSlot(pattern);  // before the file exists: a signal can come at any time
        fd_ = mkostemp(&pattern[0], O_CLOEXEC);
        if (fd_ < 0) {
            releaseSlot(slot_);
            throw Failure(kExitOutput, cannot + errorText());
        }
        hidden_ = pattern;
        if (slot_ >= 0)
            std::memcpy(tempPaths[slot_], hidden_.c_str(), hidden_.size() + 1);
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
    // A replaced file keeps its mode, and its owner where we may give it.
    if (target.exists) {
        fchmod(fd_, target.status.st_mode & 07777);
        if (geteuid() == 0 && fchown(fd_, target.status.st_uid, target.status.st_gid) != 0)
            fchmod(fd_, target.status.st_mode & 0777);
    }
}

PendingOutput::~PendingOutput()
{
    if (fd_ >= 0)
        close(fd_);
    if (!committed_ && !hidden_.empty())
        unlink(hidden_.c_str());
    releaseSlot(slot_);
}

void PendingOutput::write(const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Gives the unnamed file a hidden name beside the target, from which it is renamed into place:
// rename replaces an existing target in one step, which linking cannot.
void PendingOutput::linkHidden()
{
    const fs::path end = target_.path;
    static unsigned counter = 0;
    for (;;) {
        hidden_ = (folderOf(end) / ("." + end.filename().string() + "." + std::to_string(getpid()) + "-" +
                                    std::to_string(++counter)))
                      .string();
        releaseSlot(slot_);
        slot_ = claimSlot(hidden_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno == EEXIST)
            continue;
        if (linkat(fd_, "", AT_FDCWD, hidden_.c_str(), AT_EMPTY_PATH) == 0)
            return;
        const std::string why = errorText();
        hidden_.clear();
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + why);
    }
}

void PendingOutput::prepare()
{
    if (target_.stream || committed_)
        return;
    const std::string cannot = "cannot write '" + target_.name + "': ";
    if (fsync(fd_) != 0 && errno != EINVAL)
        throw Failure(kExitOutput, cannot + errorText());
    if (unnamed_ && hidden_.empty())
        linkHidden();
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0)
        throw Failure(kExitOutput, cannot + errorText());
}

void PendingOutput::commit()
{
    if (committed_)
        return;
    if (target_.stream) {
        const int fd = fd_;
        fd_ = -1;
        committed_ = true;
        if (close(fd) != 0)
            throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
        return;
    }
    if (rename(hidden_.c_str(), target_.path.c_str()) != 0)
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
    committed_ = true;
    releaseSlot(slot_);
}

void commitAll(const std::vector<PendingOutput*>& outputs)
{
    for (PendingOutput* o : outputs)
        o->prepare();
    for (PendingOutput* o : outputs)
        o->commit();
}

namespace {

// A pipe or terminal as input is copied whole to an unnamed file first.
int spooled(int fd, const std::string& name)
{
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec);
    int copy = openUnnamed(ec ? fs::path("/tmp") : folder, O_RDWR, 0600);
    if (copy < 0) {
        std::string pattern = ((ec ? fs::path("/tmp") : folder) / "fernlow2-render-input.XXXXXX").string();
        copy = mkostemp(&pattern[0], O_CLOEXEC);
        if (copy >= 0)
            unlink(pattern.c_str());
    }
    if (copy < 0) {
        close(fd);
        throw Failure(kExitInput, "cannot keep a copy of input '" + name + "': " + errorText());
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const bool failed = n < 0;
            const std::string why = errorText();
            close(fd);
            if (failed) {
                close(copy);
                throw Failure(kExitInput, "cannot read input '" + name + "': " + why);
            }
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(copy, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                const std::string why = errorText();
                close(fd);
                close(copy);
                throw Failure(kExitInput, "cannot keep a copy of input '" + name + "': " + why);
            }
            done += w;
        }
    }
    lseek(copy, 0, SEEK_SET);
    return copy;
}

int bytesPerSample(int format)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// libsndfile trims the frame count of a file cut short to what is there; its log keeps the
// data size the header declared ("data : 400000 (should be 199956)").
sf_count_t framesTheHeaderPromises(SNDFILE* file, const SF_INFO& info)
{
    char log[16384] = {};
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const int frameBytes = bytesPerSample(info.format) * info.channels;
    for (const char* chunk : {"\ndata : ", "\nSSND : "}) {
        const char* at = std::strstr(log, chunk);
        if (!at || frameBytes == 0)
            continue;
        const char* end = std::strchr(at + 1, '\n');
        const std::string line(at + 1, end ? end : at + std::strlen(at));
        if (line.find("(should be") == std::string::npos)
            continue;
        long long declared = std::atoll(line.c_str() + std::strlen(chunk) - 1);
        if (chunk[1] == 'S')
            declared -= 8;  // offset and block size come first
        if (declared > 0 && declared < 0xFFFFFFFFLL)
            return std::max<sf_count_t>(info.frames, declared / frameBytes);
    }
    return info.frames;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path == "-" ? "standard input" : path)
{
    int fd = -1;
    if (path == "-") {
        fd = dup(STDIN_FILENO);
        if (fd < 0)
            throw Failure(kExitInput, "cannot read standard input: " + errorText());
    } else {
        checkReadable(path, "input");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Failure(kExitInput, "input '" + path + "' cannot be read: " + errorText());
    }
    fd = spooled(fd, path_);
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    if (!file_)
        throw Failure(kExitInput, "input '" + path_ + "' is not an audio file the renderer can read (" +
                                      sf_strerror(nullptr) + ")");
    if (info_.channels < 1 || info_.channels > 2) {
        const int channels = info_.channels;
        sf_close(file_);
        file_ = nullptr;
        throw Failure(kExitInput, "input '" + path_ + "' has " + std::to_string(channels) +
                                      " channels; the renderer takes mono or stereo files");
    }
    if (info_.samplerate <= 0)
        throw Failure(kExitInput, "input '" + path_ + "' has no valid sample rate");
    promised_ = framesTheHeaderPromises(file_, info_);
}

AudioReader::~AudioReader()
{
    if (file_)
        sf_close(file_);
}

AudioWriter::AudioWriter(PendingOutput& out, int format, int channels, int sampleRate) : out_(out), format_(format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    int fd = out.fd();
    if (out.stream()) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw Failure(kExitOutput, "cannot write '" + out.name() + "': " + errorText());
        fd = ends[1];
        const int from = ends[0];
        // Keeps reading to the end after a failure, so libsndfile never waits on a full pipe.
        copier_ = std::thread([this, from] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = read(from, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                if (copyFailed_)
                    continue;
                try {
                    out_.write(buffer, size_t(n));
                } catch (...) {
                    copyFailure_ = std::current_exception();
                    copyFailed_ = true;
                }
            }
            close(from);
        });
    }
    // libsndfile owns the descriptor it writes to: our pipe's end, or a duplicate of the file's.
    const int own = out.stream() ? fd : dup(fd);
    file_ = sf_open_fd(own, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        const std::string why = sf_strerror(nullptr);
        close(own);
        endCopy();
        throw Failure(kExitOutput, "cannot write '" + out.name() + "' as " + formatName(format) + ": " + why);
    }
    const int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

void AudioWriter::endCopy()
{
    if (copier_.joinable())
        copier_.join();
}

AudioWriter::~AudioWriter()
{
    if (file_)
        sf_close(file_);
    endCopy();
}

void AudioWriter::copyStrings(SNDFILE* from)
{
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* s = sf_get_string(from, type))
            sf_set_string(file_, type, s);
}

void AudioWriter::check(sf_count_t written, sf_count_t frames)
{
    if (written != frames)
        throw Failure(kExitOutput, "cannot write '" + out_.name() + "': " + sf_strerror(file_));
    if (copyFailed_)
        std::rethrow_exception(copyFailure_);
    written_ += frames;
}

void AudioWriter::write(const float* interleaved, sf_count_t frames) { check(sf_writef_float(file_, interleaved, frames), frames); }
void AudioWriter::write(const double* interleaved, sf_count_t frames) { check(sf_writef_double(file_, interleaved, frames), frames); }
void AudioWriter::write(const int32_t* interleaved, sf_count_t frames) { check(sf_writef_int(file_, interleaved, frames), frames); }

void AudioWriter::finish()
{
    // FLAC writes its header with the first samples; an empty file needs it written now.
    if (written_ == 0 && (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    sf_write_sync(file_);
    const int err = sf_error(file_);
    const int closed = sf_close(file_);
    file_ = nullptr;
    endCopy();
    if (err != SF_ERR_NO_ERROR || closed != 0)
        throw Failure(kExitOutput, "cannot write '" + out_.name() + "': " + sf_error_number(err ? err : closed));
    if (copyFailed_)
        std::rethrow_exception(copyFailure_);
}

namespace {

struct Container {
    const char* extension;
    int format;      // major format, with the one encoding it takes for lossy ones
    bool streams;    // written without seeking back
};

const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, false},   {"wave", SF_FORMAT_WAV, false},    {"w64", SF_FORMAT_W64, false},
    {"rf64", SF_FORMAT_RF64, false}, {"aif", SF_FORMAT_AIFF, false},    {"aiff", SF_FORMAT_AIFF, false},
    {"aifc", SF_FORMAT_AIFF, false}, {"caf", SF_FORMAT_CAF, false},     {"au", SF_FORMAT_AU, true},
    {"snd", SF_FORMAT_AU, true},     {"flac", SF_FORMAT_FLAC, true},    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true}, {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, true},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
};

struct Named {
    const char* name;
    int value;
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

std::string extensionList()
{
    std::string s;
    for (const Container& c : kContainers)
        s += (s.empty() ? "" : ", ") + std::string(c.extension);
    return s;
}

std::string streamList()
{
    std::string s;
    for (const Container& c : kContainers)
        if (c.streams)
            s += (s.empty() ? "" : ", ") + std::string(c.extension);
    return s;
}

const Container* containerNamed(const std::string& extension)
{
    for (const Container& c : kContainers)
        if (lower(extension) == c.extension)
            return &c;
    return nullptr;
}

}  // namespace

int outputFormat(const std::string& outputPath, const std::string& containerName, bool stream, int inputFormat,
                 int channels, int sampleRate, const std::string& encoding)
{
    const std::string ext = containerName.empty() ? (outputPath == "-" ? "" : extensionOf(outputPath)) : containerName;
    const Container* chosen = containerNamed(ext);
    if (!ext.empty() && !chosen)
        throw Failure(kExitUsage, (containerName.empty() ? "output '" + outputPath + "': unknown extension '." + ext + "'"
                                                         : "--container wants one of " + extensionList() + ", not '" + ext + "'") +
                                      "; the containers are " + extensionList());
    // Without a name that says, the input's container; a stream needs one that streams.
    Container fromInput{"", inputFormat & SF_FORMAT_TYPEMASK, false};
    for (const Container& c : kContainers)
        if ((c.format & SF_FORMAT_TYPEMASK) == fromInput.format)
            fromInput = c;
    const Container& c = chosen ? *chosen : fromInput;
    const int container = c.format & SF_FORMAT_TYPEMASK;
    const int fixed = c.format & SF_FORMAT_SUBMASK;
    if (stream && !c.streams)
        throw Failure(kExitOutput, "output '" + outputPath + "' is a stream, and " + formatName(container) +
                                       " needs to seek back to finish its header; streams take " + streamList() +
                                       " (by extension or --container)");
    if (!valid(container | (fixed ? fixed : SF_FORMAT_PCM_16), channels, sampleRate) &&
        !valid(container | SF_FORMAT_FLOAT, channels, sampleRate))
        throw Failure(kExitOutput, "output '" + outputPath + "': this libsndfile cannot write " + formatName(container) +
                                       " at " + std::to_string(sampleRate) + " Hz");
    if (!encoding.empty()) {
        int wanted = 0;
        for (const Named& e : kEncodings)
            if (lower(encoding) == e.name)
                wanted = e.value;
        if (!wanted)
            throw Failure(kExitUsage, "--encoding wants pcm16, pcm24, pcm32, float or double, not '" + encoding + "'");
        if (fixed || !valid(container | wanted, channels, sampleRate))
            throw Failure(kExitUsage, "output '" + outputPath + "' cannot hold " + encoding + " samples");
        return container | wanted;
    }
    if (fixed)
        return container | fixed;
    // Keep the input's samples where the container takes them, unless they are compressed
    // ones of another container; else the closest it does.
    const int subtype = inputFormat & SF_FORMAT_SUBMASK;
    const bool plain = bytesPerSample(inputFormat) > 0;
    const int fallbacks[] = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16};
    if ((plain || container == (inputFormat & SF_FORMAT_TYPEMASK)) && valid(container | subtype, channels, sampleRate))
        return container | subtype;
    for (int s : fallbacks)
        if (valid(container | s, channels, sampleRate))
            return container | s;
    throw Failure(kExitOutput, "output '" + outputPath + "' cannot be written as " + formatName(container | subtype));
}

int formatForLength(int format, int channels, sf_count_t frames)
{
    const int bytes = bytesPerSample(format);
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || bytes == 0 || frames == SF_COUNT_MAX)
        return format;
    // Room for the header and the copied text chunks below the 32-bit sizes' limit.
    const long double data = static_cast<long double>(frames) * channels * bytes;
    return data > 0xFFFFFFFFL - 65536 ? SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK) : format;
}

std::string formatName(int format)
{
    SF_FORMAT_INFO major{}, minor{};
    major.format = format & SF_FORMAT_TYPEMASK;
    minor.format = format & SF_FORMAT_SUBMASK;
    std::string s = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 ? major.name : "unknown";
    if (minor.format && sf_command(nullptr, SFC_GET_FORMAT_INFO, &minor, sizeof minor) == 0)
        s += std::string(", ") + minor.name;
    return s;
}

}  // namespace render
