/*
 * Carries audio and state between the renderer and the file system so that a failed or interrupted
 * run leaves an existing output as it was. planOutput inspects a name, PendingOutput collects the
 * bytes in a temporary file, and commitAll prepares every output before it renames the first.
 * AudioReader and AudioWriter put libsndfile on top: the reader gets a regular file whatever the
 * input was, and the writer works on a duplicate of the PendingOutput's descriptor, so it must be
 * finished before the output is prepared. A small static table of temporary names is shared with
 * the signal handler. The format functions at the end choose container and sample encoding from
 * names, the input's format and what libsndfile accepts. Problems are thrown as Failure with the
 * exit code that fits.
 */
#include "Files.h"

#include "Errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace render {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can give for the bytes of a non-ASCII name.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Reads errno, so it must run before any call that may change it. Callers that have to close a
// descriptor before throwing keep this text in a local first.
std::string errorText() { return std::strerror(errno); }

// Temporary files the signal handler removes, by folder and short name. Fixed slots: the
// handler may not allocate.
constexpr int kSlots = 8;
// The longest name made here is ".fernlow2-" (10 characters), five digits, a dash and five digits:
// 21 characters, 22 with the terminating null.
constexpr size_t kNameRoom = 32;
int tempFolders[kSlots];
char tempNames[kSlots][kNameRoom];
// volatile sig_atomic_t is the type that a signal handler and the code it interrupts may share.
volatile sig_atomic_t slotUsed[kSlots];

// Returns -1 when the name is too long or no slot is free. That is no error: the file is still
// made, but a signal will not remove it.
int claimSlot(int folder, const std::string& name)
{
    if (name.size() >= kNameRoom)
        return -1;
    for (int i = 0; i < kSlots; ++i)
        if (!slotUsed[i]) {
            tempFolders[i] = folder;
            std::memcpy(tempNames[i], name.c_str(), name.size() + 1);
            // The flag goes up last: a signal that comes while folder and name are being filled in
            // finds the slot unused and skips it.
            slotUsed[i] = 1;
            return i;
        }
    return -1;
}

// Takes -1 as "no slot" and leaves -1 behind, so releasing twice does nothing. The file itself is
// not touched; the caller removes or renames it.
void releaseSlot(int& slot)
{
    if (slot >= 0)
        slotUsed[slot] = 0;
    slot = -1;
}

// Restricted to calls that are allowed in a signal handler. The names are relative to folder
// descriptors, so a folder must stay open for as long as its slot is in use.
extern "C" void removeTempFiles(int sig)
{
    for (int i = 0; i < kSlots; ++i)
        if (slotUsed[i])
            unlinkat(tempFolders[i], tempNames[i], 0);
    // With the default action back in place, raising the signal again ends the process by that
    // signal, so a parent shell sees the true cause in the exit status.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Follows a chain of symbolic links to the name that is finally written; it may not exist yet.
fs::path endOfLinks(const std::string& name)
{
    fs::path p = name;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
        // A name that does not exist has no link status either, so it is returned as it stands;
        // this is how a new output file gets through.
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return p;
        const fs::path to = fs::read_symlink(p, ec);
        // The count stops a circle such as a -> b -> a: forty links are followed and a forty-first
        // is refused.
        if (ec || hops == 40)
            throw Failure(kExitOutput, "output '" + name + "' is a symbolic link that leads nowhere it can be followed");
        // A relative link counts from the folder that holds the link, not from the working
        // directory: /x/out.wav -> take.wav leads to /x/take.wav.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
}

// A bare name such as "out.wav" has an empty parent path, which could not be opened as a folder,
// so "." takes its place.
fs::path folderOf(const fs::path& p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

bool inGroup(gid_t gid)
{
    // Tested by itself because getgroups need not list the effective group.
    if (gid == getegid())
        return true;
    gid_t groups[256];
    const int n = getgroups(256, groups);
    // getgroups gives -1 on failure, also when there are more than 256 groups. max turns that into
    // an empty range, so the answer is then no.
    return std::find(groups, groups + std::max(n, 0), gid) != groups + std::max(n, 0);
}

// The permission bits decide, for root too: a file made read-only is kept.
bool bitsLetWrite(const struct stat& st)
{
    const uid_t uid = geteuid();
    // The kernel would let root write whatever the bits say, so for root one write bit of any
    // class is asked for.
    if (uid == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    // Just one class counts, as in the kernel: the owner of a file with mode 0464 is refused,
    // although its group may write.
    if (st.st_uid == uid)
        return (st.st_mode & S_IWUSR) != 0;
    if (inGroup(st.st_gid))
        return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// An unnamed file in the folder; -1 with errno set when the file system has no such files.
int openUnnamed(int folder, int flags, mode_t mode)
{
#ifdef O_TMPFILE
    // The file has no name and vanishes when its last descriptor is closed, unless linkHidden
    // gives it one. O_TMPFILE needs write access among the flags, which both callers ask for with
    // O_RDWR.
    return openat(folder, ".", O_TMPFILE | flags | O_CLOEXEC, mode);
#else
    // The same error a file system without unnamed files gives, so callers take the same way round
    // through openHidden.
    errno = EOPNOTSUPP;
    return -1;
#endif
}

// EOPNOTSUPP comes from a file system without unnamed files, EISDIR from a kernel that does not
// know the flag. Other errors, such as a full disk, are real failures.
bool noUnnamedFiles(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// A new file of a short hidden name in the folder, whatever the length of the target's name.
// The name is claimed for the signal handler before the file exists: a signal can come at any time.
int openHidden(int folder, std::string& name, int& slot)
{
    static unsigned counter = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        name = ".fernlow2-" + std::to_string(getpid() % 100000) + "-" + std::to_string(++counter % 100000);
        releaseSlot(slot);
        slot = claimSlot(folder, name);
        // O_EXCL makes the call fail if the name is taken, even by a symbolic link, so an existing
        // file is not opened by mistake. EEXIST leads to the next number; any other error ends the
        // search at once.
        const int fd = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            if (fd < 0)
                releaseSlot(slot);
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// Where a stream's render waits until it is complete: an unnamed file in the temporary folder.
int openScratch(const std::string& what)
{
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    // temp_directory_path looks at TMPDIR and fails when that is no folder; /tmp is used then.
    // O_PATH is enough, as the descriptor serves just as a starting point for openat and unlinkat.
    const int folder = open(ec ? "/tmp" : tmp.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw Failure(kExitInternal, "cannot keep a copy of " + what + " in the temporary folder: " + errorText());
    // Any failure here leads to the second way, not just those noUnnamedFiles knows. If the folder
    // itself is the trouble, openHidden fails too and its error is reported.
    int fd = openUnnamed(folder, O_RDWR, 0600);
    if (fd < 0) {
        std::string name;
        int slot = -1;
        fd = openHidden(folder, name, slot);
        // The name goes as soon as the file is open. The data lives on until the descriptor is
        // closed, so nothing is left behind however the process ends.
        if (fd >= 0)
            unlinkat(folder, name.c_str(), 0);
        releaseSlot(slot);
    }
    // Taken before close, which may change errno.
    const std::string why = errorText();
    close(folder);
    if (fd < 0)
        throw Failure(kExitInternal, "cannot keep a copy of " + what + " in the temporary folder (TMPDIR): " + why);
    return fd;
}

// False with errno set when a write fails.
bool writeAll(int fd, const char* p, size_t size)
{
    // write may take fewer bytes than it was given, for example on a pipe, so the loop goes on
    // from where it stopped. A call that a signal interrupted before any byte went out is simply
    // repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/mix.d/out" has no extension, while
    // "take.2.FLAC" gives "flac". A name that ends in a dot gives the empty string too.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
}

// The listed signals would end the process by default without running destructors. SIGPIPE and
// SIGXFSZ are among them because a closed pipe or a file size limit can strike during a long
// write.
void installCleanupOnSignals()
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU}) {
        struct sigaction old{};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // nohup and the like: keep it ignored
        struct sigaction action{};
        action.sa_handler = removeTempFiles;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

// The checks run from the general to the particular so that the message names the real obstacle.
// They hold no lock on the file: it can change afterwards, so callers still test their own open.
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

// Device and inode together identify a file, so two hard links, or a link and its target, count as
// the same. False when either is missing, even if the names are equal; identityOf covers that
// case.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool FileIdentity::operator==(const FileIdentity& other) const
{
    // A file that exists is compared by device and inode alone, since its path is left unset. One
    // that exists never equals one that does not.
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
    // A missing file has no inode, so its folder is resolved and the last name added: in /tmp,
    // "a.wav" and "../tmp/a.wav" both give /tmp/a.wav. This finds two outputs that would land on
    // the same file before either is made.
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
        // Tested after each block instead of asking for the size first, so it also holds for
        // pipes. At most one buffer, 65536 bytes, is held beyond the limit; a file of exactly
        // `limit` bytes passes.
        if (data.size() > limit) {
            close(fd);
            throw Failure(kExitInput, std::string(what) + " '" + path + "' is too large (over " +
                                          std::to_string(limit) + " bytes)");
        }
    }
    close(fd);
    return data;
}

// Only looks: nothing is created or opened, so all outputs can be planned before the first is
// touched. The result is a stream, a regular file to replace, or a new name in a folder that takes
// one.
OutputTarget planOutput(const std::string& name)
{
    OutputTarget t;
    t.name = name;
    if (name == "-") {
        t.stream = true;
        return t;
    }
    // A link to a pipe or a device, as /dev/stdout is, is written through its own name: the
    // end of its chain ("pipe:[...]") is no name in any folder.
    struct stat through{};
    if (stat(name.c_str(), &through) == 0 && (S_ISFIFO(through.st_mode) || S_ISCHR(through.st_mode))) {
        t.path = name;
        t.exists = true;
        t.status = through;
        t.stream = true;
        if (!bitsLetWrite(t.status))
            throw Failure(kExitOutput, "cannot write '" + name + "': its permission bits do not let you write it");
        return t;
    }
    // The end of the chain is what gets replaced. With the link's own name, the rename in commit
    // would put a file where the link was and leave the old target unchanged.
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
    // Only "no such file" means a new output. Errors such as a forbidden or looping path would
    // come back when writing, so they stop the run here.
    if (errno != ENOENT)
        throw Failure(kExitOutput, cannot + errorText());
    const fs::path folder = folderOf(end);
    struct stat st{};
    if (stat(folder.c_str(), &st) != 0)
        throw Failure(kExitOutput, cannot + errorText());
    if (!S_ISDIR(st.st_mode))
        throw Failure(kExitOutput, cannot + "'" + folder.string() + "' is not a folder");
    // A new name needs write permission on the folder, and search permission to reach it.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        throw Failure(kExitOutput, cannot + errorText());
    return t;
}

PendingOutput::PendingOutput(const OutputTarget& target) : target_(target)
{
    const std::string cannot = "cannot write '" + target.name + "': ";
    if (target.stream) {
        // Opened first, so that a stream that cannot be written stops the run before any work.
        stream_ = target.name == "-" ? dup(STDOUT_FILENO) : open(target.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (stream_ < 0)
            throw Failure(kExitOutput, cannot + errorText());
        // A stream has two descriptors: stream_ is the destination, fd_ the scratch file that
        // write fills. They meet in copyToStream.
        fd_ = openScratch("output '" + target.name + "'");
        return;
    }
    const fs::path end = target.path;
    // The temporary file is made in the target's own folder because links and renames do not cross
    // file systems. The descriptor also keeps later steps in that folder if its path is renamed
    // meanwhile.
    folder_ = open(folderOf(end).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0)
        throw Failure(kExitOutput, cannot + errorText());
    fd_ = openUnnamed(folder_, O_RDWR, 0666);
    unnamed_ = fd_ >= 0;
    // Where unnamed files exist but this one could not be made, a named one would hardly fare
    // better, so the error is reported as it is.
    if (fd_ < 0 && !noUnnamedFiles(errno))
        throw Failure(kExitOutput, cannot + errorText());
    if (fd_ < 0) {
        fd_ = openHidden(folder_, hidden_, slot_);
        if (fd_ < 0) {
            // Cleared so that no name is kept that this object has not created.
            hidden_.clear();
            throw Failure(kExitOutput, cannot + errorText());
        }
        // The mask can be read only by setting it, so it is put back at once. openHidden made the
        // file with 0600; with a mask of 022 it now gets 0644, as an ordinary new file would.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
    // A replaced file keeps its mode, and its owner where we may give it.
    if (target.exists) {
        fchmod(fd_, target.status.st_mode & 07777);
        // If root cannot hand the file to its old owner, the mode is set again without the set-id
        // and sticky bits, which would otherwise act for root instead of that owner.
        if (geteuid() == 0 && fchown(fd_, target.status.st_uid, target.status.st_gid) != 0)
            fchmod(fd_, target.status.st_mode & 0777);
    }
}

// Without a commit the render is dropped: an unnamed file goes with its descriptor, a hidden one
// is unlinked. The slot is released after the unlink, so a signal in between still finds the name,
// and the folder closes last because both need it.
PendingOutput::~PendingOutput()
{
    if (fd_ >= 0)
        close(fd_);
    if (stream_ >= 0)
        close(stream_);
    if (!committed_ && !hidden_.empty())
        unlinkat(folder_, hidden_.c_str(), 0);
    releaseSlot(slot_);
    if (folder_ >= 0)
        close(folder_);
}

// Goes to the temporary file, for streams too. For a file target it must come before prepare,
// which closes fd_.
void PendingOutput::write(const void* data, size_t size)
{
    if (!writeAll(fd_, static_cast<const char*>(data), size))
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
}

// Gives the unnamed file a short hidden name beside the target, from which it is renamed into
// place: rename replaces an existing target in one step, which linking cannot.
void PendingOutput::linkHidden()
{
    static unsigned counter = 0;
    for (;;) {
        hidden_ = ".fernlow2-" + std::to_string(getpid() % 100000) + "-" + std::to_string(++counter % 100000);
        releaseSlot(slot_);
        slot_ = claimSlot(folder_, hidden_);
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        // Linking through /proc is the way open to an ordinary user. The flag makes linkat follow
        // that entry to the open file instead of linking the entry itself.
        if (linkat(AT_FDCWD, self.c_str(), folder_, hidden_.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno == EEXIST)
            continue;
        // Works without /proc mounted, but Linux may demand a privilege for it, so it comes
        // second.
        if (linkat(fd_, "", folder_, hidden_.c_str(), AT_EMPTY_PATH) == 0)
            return;
        const std::string why = errorText();
        // The destructor unlinks whatever hidden_ names, so a name that was not linked must not
        // stay there.
        hidden_.clear();
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + why);
    }
}

// A stream gets the finished file here, so that it is whole before any file is renamed.
void PendingOutput::copyToStream()
{
    // Writing left the offset at the end of the scratch file, and duplicates of a descriptor share
    // one offset, so it is set back to the start whoever wrote last.
    if (lseek(fd_, 0, SEEK_SET) != 0)
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
        if (n == 0)
            break;
        if (!writeAll(stream_, buffer, size_t(n)))
            throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
    }
    const int fd = stream_;
    // Given up before close so that the destructor does not close the same number again if the
    // failure below is thrown.
    stream_ = -1;
    if (close(fd) != 0)
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
}

// Does the steps likely to fail, such as flushing to a full disk, while the old target is still in
// place. For a file just the rename remains for commit; for a stream the data goes out here.
void PendingOutput::prepare()
{
    if (committed_)
        return;
    if (target_.stream) {
        copyToStream();
        return;
    }
    const std::string cannot = "cannot write '" + target_.name + "': ";
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // empty or partial file. EINVAL means that this kind of file cannot be synced, which is let
    // pass.
    if (fsync(fd_) != 0 && errno != EINVAL)
        throw Failure(kExitOutput, cannot + errorText());
    // Must come before the close below: an unnamed file is gone once its last descriptor closes. A
    // file from openHidden already has its name.
    if (unnamed_ && hidden_.empty())
        linkHidden();
    const int fd = fd_;
    fd_ = -1;
    // Some file systems, network ones above all, report a failed write as late as close, so the
    // result counts here.
    if (close(fd) != 0)
        throw Failure(kExitOutput, cannot + errorText());
}

void PendingOutput::commit()
{
    if (committed_)
        return;
    // Both names are relative to folder_, so the rename stays within one folder and swaps the
    // target in one step. A stream has nothing left to do.
    if (!target_.stream &&
        renameat(folder_, hidden_.c_str(), folder_, fs::path(target_.path).filename().c_str()) != 0)
        throw Failure(kExitOutput, "cannot write '" + target_.name + "': " + errorText());
    // From here the destructor leaves the name alone, and the slot is given back because the
    // hidden name no longer exists.
    committed_ = true;
    releaseSlot(slot_);
}

// Two passes: if an output cannot be prepared, the exception leaves before the first rename and
// the existing files keep their old contents.
void commitAll(const std::vector<PendingOutput*>& outputs)
{
    // Streams last: what reaches them cannot be taken back if a file fails to be made ready.
    for (bool streams : {false, true})
        for (PendingOutput* o : outputs)
            if (o->stream() == streams)
                o->prepare();
    for (PendingOutput* o : outputs)
        o->commit();
}

namespace {

// The first bytes of the files the renderer reads: RIFF, RIFX, RF64 and BW64 WAV, W64, AIFF,
// CAF, AU either way round, FLAC, Ogg, MP3 with or without its tag, and a few older ones.
bool startsLikeAudio(const char* p, size_t n)
{
    static const char* const kMagic[] = {"RIFF", "RIFX", "RF64", "BW64", "riff", "FORM", "caff", "fLaC", "OggS",
                                         ".snd", "dns.", "ID3", "NIST_1A", "Creative Voice File", "MATLAB"};
    for (const char* m : kMagic)
        if (n >= std::strlen(m) && std::memcmp(p, m, std::strlen(m)) == 0)
            return true;
    // A frame starts with eleven set bits: all of the first byte and the top three of the second,
    // as in FF FB. The casts matter because char may be signed.
    return n >= 2 && uint8_t(p[0]) == 0xFF && (uint8_t(p[1]) & 0xE0) == 0xE0;  // an MPEG frame
}

const char* kindOfFile(mode_t mode)
{
    switch (mode & S_IFMT) {
    case S_IFCHR:
        return "character device";
    case S_IFBLK:
        return "block device";
    case S_IFSOCK:
        return "socket";
    default:
        return "special file";
    }
}

// Anything but a file is copied whole to an unnamed file first, so that every format, seeking
// ones too, reads from it. Only a pipe may hold something that does not start like audio
// (libsndfile has the last word on it): a device such as a copy of /dev/zero would go on for ever.
int spooled(int fd, const std::string& name)
{
    // Takes over fd: it is returned as it is for a regular file, else closed, on failure too. The
    // descriptor returned belongs to the caller.
    struct stat st{};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        return fd;
    if (isatty(fd)) {
        close(fd);
        throw Failure(kExitInput, "input '" + name + "' is a terminal; give a file, or pipe one in");
    }
    char buffer[65536];
    size_t head = 0;
    // Twenty bytes cover the longest mark in kMagic, "Creative Voice File" with 19. A pipe may
    // deliver them in pieces, hence the loop; a shorter input ends it early with a smaller head.
    while (head < 20) {
        const ssize_t n = read(fd, buffer + head, 20 - head);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = errorText();
            close(fd);
            throw Failure(kExitInput, "cannot read input '" + name + "': " + why);
        }
        if (n == 0)
            break;
        head += size_t(n);
    }
    if (!S_ISFIFO(st.st_mode) && !startsLikeAudio(buffer, head)) {
        close(fd);
        throw Failure(kExitInput, "input '" + name + "' is a " + kindOfFile(st.st_mode) +
                                      " that does not start like an audio file (WAV, AIFF, FLAC, ...); "
                                      "the renderer reads no endless streams of raw samples");
    }
    int copy = -1;
    try {
        copy = openScratch("input '" + name + "'");
    } catch (const Failure& f) {
        close(fd);
        // openScratch reports an internal error; here the trouble concerns the input, so the
        // message is kept and the exit code changed.
        throw Failure(kExitInput, f.what());
    }
    // The first pass has n equal to head, so the bytes already taken for the test are copied
    // before more are read. An empty input breaks off at once and leaves an empty copy.
    for (ssize_t n = ssize_t(head);; n = read(fd, buffer, sizeof buffer)) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const std::string why = errorText();
            close(fd);
            close(copy);
            throw Failure(kExitInput, "cannot read input '" + name + "': " + why);
        }
        if (n == 0 && head == 0)
            break;
        head = 0;
        if (!writeAll(copy, buffer, size_t(n))) {
            const std::string why = errorText();
            close(fd);
            close(copy);
            throw Failure(kExitInput, "cannot keep a copy of input '" + name + "' in the temporary folder: " + why);
        }
    }
    close(fd);
    // Copying left the offset at the end, and the reader has to start at the first byte.
    lseek(copy, 0, SEEK_SET);
    return copy;
}

// Size of one sample of one channel, or 0 for encodings without a fixed size, such as Vorbis.
// Callers take 0 to mean that bytes and frames cannot be converted into each other.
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

// The sizes that writers to a pipe put in a header for "until the end": not a promise.
bool placeholderSize(long long size, int frameBytes)
{
    // The last case catches other huge sizes that are no whole number of frames, as real data
    // would be: 0x7FFFF001 with 4-byte frames leaves a remainder of 1.
    return size == 0x7FFFF000LL || size == 0x7FFFFFFFLL || size == 0x80000000LL || size >= 0xFFFFFFF0LL ||
           (size > 0x7FFFF000LL && frameBytes > 0 && size % frameBytes != 0);
}

// libsndfile trims the frame count of a file cut short to what is there; its log keeps the
// data size the header declared ("data : 400000 (should be 199956)").
sf_count_t framesTheHeaderPromises(SNDFILE* file, const SF_INFO& info)
{
    // The result is at least info.frames for a file cut short, SF_COUNT_MAX when the length was
    // not known to its writer, and info.frames itself when the log shows no disagreement.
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
        // The pattern starts with a newline that the line lacks, so one less than its length is
        // skipped and the number follows. With 400000 declared and 16-bit stereo, 4 bytes a frame,
        // the header promised 100000 frames where 199956 bytes hold 49989.
        long long declared = std::atoll(line.c_str() + std::strlen(chunk) - 1);
        if (placeholderSize(declared, frameBytes))
            return SF_COUNT_MAX;  // written to a stream: the length was not known
        if (chunk[1] == 'S')
            declared -= 8;  // offset and block size come first
        if (declared > 0 && declared < 0xFFFFFFFFLL)
            return std::max<sf_count_t>(info.frames, declared / frameBytes);
    }
    return info.frames;
}

// Put together byte by byte, so neither the machine's byte order nor the alignment of p matters.
// The bytes 10 00 00 00 are 16 in little-endian order.
uint32_t sizeAt(const uint8_t* p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The reverse of sizeAt: the lowest byte goes first, or last when bigEndian.
void putSize(uint8_t* p, uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        p[bigEndian ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// A WAV whose data chunk says 0 bytes though audio follows (a writer that never finished its
// header): the sizes that make it read what it holds, or none when the file needs no help.
std::vector<HeaderPatch> sizesToMend(int fd, off_t length)
{
    uint8_t h[12];
    // pread leaves the descriptor's offset alone, so libsndfile still starts at the beginning
    // afterwards.
    if (pread(fd, h, 12, 0) != 12 || (std::memcmp(h, "RIFF", 4) != 0 && std::memcmp(h, "RIFX", 4) != 0) ||
        std::memcmp(h + 8, "WAVE", 4) != 0)
        return {};
    // RIFX is the same layout with its numbers big-endian; the fourth letter tells them apart.
    const bool big = h[3] == 'X';
    for (off_t at = 12; at + 8 <= length;) {
        uint8_t c[8];
        if (pread(fd, c, 8, at) != 8)
            return {};
        const uint32_t size = sizeAt(c + 4, big);
        if (std::memcmp(c, "data", 4) == 0) {
            // A RIFF size that covers the file says what follows is other chunks, not audio.
            const off_t held = length - (at + 8);
            // A size other than 0 is left to libsndfile, and so is a file with nothing after the
            // header or with more than a 32-bit size can tell.
            if (size != 0 || held <= 0 || held > 0xFFFFFFF0LL || off_t(sizeAt(h + 4, big)) + 8 == length)
                return {};
            // The first patch is the RIFF size, the second the data size. In a file of 1044 bytes
            // with its data chunk at 36, 1000 bytes are held: offset 4 gets 1036 and offset 40
            // gets 1000.
            std::vector<HeaderPatch> patches(2);
            patches[0].offset = 4;
            putSize(patches[0].bytes, uint32_t(length - 8), big);
            patches[1].offset = at + 4;
            putSize(patches[1].bytes, uint32_t(held), big);
            return patches;
        }
        // Chunks start at even offsets: one of 5 bytes takes 8 + 5 + 1 = 14. The padding byte is
        // not counted in its size.
        at += 8 + off_t(size) + (size & 1);
    }
    return {};
}

// libsndfile reads the file through these, with the mended sizes in place of the header's.
sf_count_t mendedLength(void* user) { return static_cast<MendedFile*>(user)->length; }

// Moves just the stored position, as mendedRead names its offset with each pread. A target before
// the start becomes 0; one past the end is allowed, and the next read there gives 0 bytes.
sf_count_t mendedSeek(sf_count_t offset, int whence, void* user)
{
    MendedFile& m = *static_cast<MendedFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m.position : m.length;
    m.position = std::max<sf_count_t>(0, base + offset);
    return m.position;
}

sf_count_t mendedRead(void* to, sf_count_t count, void* user)
{
    MendedFile& m = *static_cast<MendedFile*>(user);
    const ssize_t got = pread(m.fd, to, size_t(count), off_t(m.position));
    if (got <= 0)
        return 0;
    // Patched byte by byte because a read may cover part of a field. With a patch at offset 40, a
    // read of 8 bytes from 36 changes buffer bytes 4 to 7, while one from 42 gets the last two
    // patch bytes at 0 and 1.
    for (const HeaderPatch& p : m.patches)
        for (int i = 0; i < 4; ++i)
            if (p.offset + i >= m.position && p.offset + i < m.position + got)
                static_cast<uint8_t*>(to)[p.offset + i - m.position] = p.bytes[i];
    m.position += got;
    return got;
}

// The table of callbacks has a place for writing; the file is opened for reading, so this takes
// nothing.
sf_count_t mendedWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t mendedTell(void* user) { return static_cast<MendedFile*>(user)->position; }

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path == "-" ? "standard input" : path)
{
    int fd = -1;
    if (path == "-") {
        // A duplicate, so that closing the reader does not close the process's standard input.
        fd = dup(STDIN_FILENO);
        if (fd < 0)
            throw Failure(kExitInput, "cannot read standard input: " + errorText());
    } else {
        checkReadable(path, "input");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw Failure(kExitInput, "input '" + path + "' cannot be read: " + errorText());
    }
    // From here fd is a regular file, so its size is known and it can be read at any offset, as
    // sizesToMend needs.
    fd = spooled(fd, path_);
    struct stat st{};
    fstat(fd, &st);
    mended_.patches = sizesToMend(fd, st.st_size);
    if (mended_.patches.empty()) {
        // SF_TRUE hands the descriptor to libsndfile, which closes it in sf_close. mended_.fd is
        // not set on this path, so it is not closed twice.
        file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    } else {
        mended_.fd = fd;
        mended_.length = st.st_size;
        static SF_VIRTUAL_IO io = {mendedLength, mendedSeek, mendedRead, mendedWrite, mendedTell};
        // libsndfile keeps the pointer to mended_ and passes it to each callback, so this object
        // must stay at its address while file_ is open.
        file_ = sf_open_virtual(&io, SFM_READ, &info_, &mended_);
        if (file_)
            std::fprintf(stderr, "fernlow2-render: warning: input '%s' says its audio is 0 bytes long, yet it "
                                 "holds %lld bytes after its header: reading what it holds\n",
                         path_.c_str(), static_cast<long long>(st.st_size - mended_.patches[1].offset - 4));
    }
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
    // May be more than info_.frames for a file cut short, or SF_COUNT_MAX for one written to a
    // stream.
    promised_ = framesTheHeaderPromises(file_, info_);
}

AudioReader::~AudioReader()
{
    // Comes first because for a mended file libsndfile reaches the data through mended_.fd. That
    // descriptor is not libsndfile's own, so it is closed separately below.
    if (file_)
        sf_close(file_);
    if (mended_.fd >= 0)
        close(mended_.fd);
}

AudioWriter::AudioWriter(PendingOutput& out, int format, int channels, int sampleRate) : out_(out), format_(format)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    // libsndfile owns the descriptor it writes to: a duplicate of the file's. Streams too are
    // written to a file first, so that it may seek back to finish the header.
    const int own = dup(out.fd());
    if (own < 0)
        throw Failure(kExitOutput, "cannot write '" + out.name() + "': " + errorText());
    file_ = sf_open_fd(own, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        const std::string why = sf_strerror(nullptr);
        close(own);
        throw Failure(kExitOutput, "cannot write '" + out.name() + "' as " + formatName(format) + ": " + why);
    }
    const int subtype = format & SF_FORMAT_SUBMASK;
    // With clipping on, a sample beyond full scale becomes the largest value, 32767 in 16 bits,
    // instead of wrapping round to the other sign. Float and double hold such samples as they are.
    if (subtype != SF_FORMAT_FLOAT && subtype != SF_FORMAT_DOUBLE)
        sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Reached with an open file when finish was not called or a write threw. Errors are dropped here;
// finish is the way to learn of them.
AudioWriter::~AudioWriter()
{
    if (file_)
        sf_close(file_);
}

// Copies title, artist and the other text fields that are present. To land in the header they have
// to be set before the first samples are written. A container that cannot hold one goes without
// it; the result is not checked.
void AudioWriter::copyStrings(SNDFILE* from)
{
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const char* s = sf_get_string(from, type))
            sf_set_string(file_, type, s);
}

// Each write overload ends here: fewer frames taken than given is a failure, and written_ grows by
// complete writes alone, which finish relies on.
void AudioWriter::check(sf_count_t written, sf_count_t frames)
{
    if (written == frames) {
        written_ += frames;
        return;
    }
    // libsndfile's "System error : No space left on device." as the system says it.
    std::string why = sf_strerror(file_);
    // The prefix is 15 characters long; taking 16 off the length drops the final full stop as
    // well, so the text matches the other messages.
    if (why.compare(0, 15, "System error : ") == 0 && why.back() == '.')
        why = why.substr(15, why.size() - 16);
    throw Failure(kExitOutput, "cannot write '" + out_.name() + "': " + why +
                                   (out_.stream() ? " (while it waits whole in the temporary folder, TMPDIR)" : ""));
}

void AudioWriter::write(const float* interleaved, sf_count_t frames) { check(sf_writef_float(file_, interleaved, frames), frames); }
void AudioWriter::write(const double* interleaved, sf_count_t frames) { check(sf_writef_double(file_, interleaved, frames), frames); }
// libsndfile takes these as full-scale 32-bit values and keeps the top bits for narrower
// encodings, so 16-bit samples must stand in the upper half.
void AudioWriter::write(const int32_t* interleaved, sf_count_t frames) { check(sf_writef_int(file_, interleaved, frames), frames); }

// Must be called before the PendingOutput is prepared: the header's final sizes are written here
// through the duplicate descriptor. The object takes no samples afterwards.
void AudioWriter::finish()
{
    // FLAC writes its header with the first samples; an empty file needs it written now.
    if (written_ == 0 && (format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    sf_write_sync(file_);
    // Read before sf_close, after which the handle is gone. If both report an error, the earlier
    // one is shown.
    const int err = sf_error(file_);
    const int closed = sf_close(file_);
    // Set before the throw below, so that the destructor does not close the handle again.
    file_ = nullptr;
    if (err != SF_ERR_NO_ERROR || closed != 0)
        throw Failure(kExitOutput, "cannot write '" + out_.name() + "': " + sf_error_number(err ? err : closed));
}

namespace {

// The subtype bits of `format` are zero when the container leaves the encoding open; outputFormat
// reads them as the sign of a fixed one.
struct Container {
    const char* extension;
    int format;        // major format, with the one encoding it takes for lossy ones
    const char* name;  // for messages
};

// Extensions stand in lower case because containerNamed lowers just the name it looks for. Several
// may share one format, as wav and wave do.
const Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, "WAV"},     {"wave", SF_FORMAT_WAV, "WAV"},   {"w64", SF_FORMAT_W64, "W64"},
    {"rf64", SF_FORMAT_RF64, "RF64"},  {"aif", SF_FORMAT_AIFF, "AIFF"},  {"aiff", SF_FORMAT_AIFF, "AIFF"},
    {"aifc", SF_FORMAT_AIFF, "AIFF"},  {"caf", SF_FORMAT_CAF, "CAF"},    {"au", SF_FORMAT_AU, "AU"},
    {"snd", SF_FORMAT_AU, "AU"},       {"flac", SF_FORMAT_FLAC, "FLAC"}, {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis"},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "Ogg Vorbis"}, {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "Ogg Opus"},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3"},
};

struct Named {
    const char* name;
    int value;
};

const Named kEncodings[] = {
    {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24}, {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

// Asks the libsndfile in use, so the answer follows what that library was built with, MP3 or Opus
// for example.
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

// Null for an unknown extension and for the empty string; the caller tells the two apart.
const Container* containerNamed(const std::string& extension)
{
    for (const Container& c : kContainers)
        if (lower(extension) == c.extension)
            return &c;
    return nullptr;
}

}  // namespace

// An explicit container name wins over the output's extension, and that over the input's
// container. Then an explicit encoding wins over the input's own, and the fallbacks come last. The
// result is a libsndfile major format with its subtype.
int outputFormat(const std::string& outputPath, const std::string& containerName, int inputFormat,
                 int channels, int sampleRate, const std::string& encoding)
{
    const std::string ext = containerName.empty() ? (outputPath == "-" ? "" : extensionOf(outputPath)) : containerName;
    const Container* chosen = containerNamed(ext);
    // A wrong extension is refused rather than passed over; only a name without one falls back to
    // the input's container.
    if (!ext.empty() && !chosen)
        throw Failure(kExitUsage, (containerName.empty() ? "output '" + outputPath + "': unknown extension '." + ext + "'"
                                                         : "--container wants one of " + extensionList() + ", not '" + ext + "'") +
                                      "; the containers are " + extensionList());
    // Without a name that says, the input's container.
    Container fromInput{"", inputFormat & SF_FORMAT_TYPEMASK, ""};
    for (const Container& c : kContainers)
        if ((c.format & SF_FORMAT_TYPEMASK) == fromInput.format)
            fromInput = c;
    const Container& c = chosen ? *chosen : fromInput;
    const int container = c.format & SF_FORMAT_TYPEMASK;
    const int fixed = c.format & SF_FORMAT_SUBMASK;
    const int opusRates[] = {8000, 12000, 16000, 24000, 48000};
    if (fixed == SF_FORMAT_OPUS && std::find(std::begin(opusRates), std::end(opusRates), sampleRate) == std::end(opusRates))
        throw Failure(kExitOutput, "output '" + outputPath + "': Opus takes 8000, 12000, 16000, 24000 or 48000 Hz, "
                                   "and the input is at " + std::to_string(sampleRate) + " Hz; the renderer does not "
                                   "resample: resample the input first (sox in.wav -r 48000 in-48k.wav)");
    // A trial with a common encoding tells whether the container takes this rate and channel count
    // at all. Two are tried because a container may refuse one and take the other.
    if (!valid(container | (fixed ? fixed : SF_FORMAT_PCM_16), channels, sampleRate) &&
        !valid(container | SF_FORMAT_FLOAT, channels, sampleRate))
        throw Failure(kExitOutput, "output '" + outputPath + "': this libsndfile cannot write " + formatName(container) +
                                       " at " + std::to_string(sampleRate) + " Hz");
    if (!encoding.empty()) {
        int wanted = 0;
        for (const Named& e : kEncodings)
            if (lower(encoding) == e.name)
                wanted = e.value;
        // No encoding in the table has the value 0, so 0 can stand for "not found".
        if (!wanted)
            throw Failure(kExitUsage, "--encoding wants pcm16, pcm24, pcm32, float or double, not '" + encoding + "'");
        // A container with a fixed encoding takes no choice, even where the library would accept
        // one.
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
    // A 24-bit WAV written as FLAC stays at 24 bits. A 32-bit float WAV cannot, as FLAC holds no
    // floats: it goes to the fallbacks, where float fails again and 24-bit is the first to fit.
    if ((plain || container == (inputFormat & SF_FORMAT_TYPEMASK)) && valid(container | subtype, channels, sampleRate))
        return container | subtype;
    for (int s : fallbacks)
        if (valid(container | s, channels, sampleRate))
            return container | s;
    throw Failure(kExitOutput, "output '" + outputPath + "' cannot be written as " + formatName(container | subtype));
}

// Turns WAV into RF64 when the audio would outgrow WAV's 32-bit sizes, keeping the encoding. Other
// containers, encodings without a fixed sample size and an unknown length come back unchanged.
int formatForLength(int format, int channels, sf_count_t frames)
{
    const int bytes = bytesPerSample(format);
    if ((format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || bytes == 0 || frames == SF_COUNT_MAX)
        return format;
    // Room for the header and the copied text chunks below the 32-bit sizes' limit.
    const long double data = static_cast<long double>(frames) * channels * bytes;
    // The limit is 4294901759 bytes. For 16-bit stereo, 4 bytes a frame, 1073725439 frames still
    // make a WAV and one more makes an RF64. long double keeps the product from overflowing.
    return data > 0xFFFFFFFFL - 65536 ? SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK) : format;
}

// Gives texts such as "WAV, 24-bit", "Ogg Vorbis" or "MP3" for messages. A bare container without
// subtype bits is allowed, as outputFormat passes one, and gives the container's name alone.
std::string formatName(int format)
{
    static const Named kMajors[] = {
        {"WAV", SF_FORMAT_WAV},   {"WAV", SF_FORMAT_WAVEX}, {"RF64", SF_FORMAT_RF64}, {"W64", SF_FORMAT_W64},   {"AIFF", SF_FORMAT_AIFF},
        {"CAF", SF_FORMAT_CAF},   {"AU", SF_FORMAT_AU},     {"FLAC", SF_FORMAT_FLAC}, {"Ogg", SF_FORMAT_OGG},
        {"MP3", SF_FORMAT_MPEG},  {"raw", SF_FORMAT_RAW},
    };
    static const Named kSubtypes[] = {
        {"8-bit", SF_FORMAT_PCM_S8},         {"8-bit unsigned", SF_FORMAT_PCM_U8}, {"16-bit", SF_FORMAT_PCM_16},
        {"24-bit", SF_FORMAT_PCM_24},        {"32-bit integer", SF_FORMAT_PCM_32}, {"32-bit float", SF_FORMAT_FLOAT},
        {"64-bit float", SF_FORMAT_DOUBLE},  {"mu-law", SF_FORMAT_ULAW},           {"A-law", SF_FORMAT_ALAW},
        {"Vorbis", SF_FORMAT_VORBIS},        {"Opus", SF_FORMAT_OPUS},             {"layer III", SF_FORMAT_MPEG_LAYER_III},
    };
    std::string major, minor;
    for (const Named& n : kMajors)
        if (n.value == (format & SF_FORMAT_TYPEMASK))
            major = n.name;
    for (const Named& n : kSubtypes)
        if (n.value == (format & SF_FORMAT_SUBMASK))
            minor = n.name;
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    // A container missing from the table gets the name libsndfile has for it, so input formats
    // that the renderer does not write can be named too.
    if (major.empty())
        major = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 ? info.name : "unknown";
    if (minor.empty())
        return major;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        return "Ogg " + minor;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG)
        return major;
    return major + ", " + minor;
}

}  // namespace render
