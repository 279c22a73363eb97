// The platform on Linux and other POSIX hosts.
#include "platform/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The problem of the call on `path` that has just failed.
io::Problem failed(const std::string& path) { return {path, 0, std::strerror(errno)}; }

// The problem `error`, an errno value, with `path`.
io::Problem problem(const std::string& path, int error) { return {path, 0, std::strerror(error)}; }

// Opens `path`, and again when a signal interrupts the call, as reads and writes are made
// again: an open that waits on a file system (NFS, FUSE) can be interrupted.
int open_again(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// What a file of `mode` is, for a message that refuses it: a kind other than a file or a
// directory.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// The problem with the file that `status` tells of, at `path`, if it is no file: a directory
// is refused with the system's reason, anything else with one that says what it is, named by
// `via` if not empty, and ends in `why`.
io::Problem no_file(const std::string& path, const struct stat& status, const std::string& via, const char* why) {
    if (S_ISREG(status.st_mode)) return {};
    if (S_ISDIR(status.st_mode)) return problem(path, EISDIR);
    return {path, 0, not_a_file(via, kind_of(status.st_mode), why)};
}

// Puts in `path`, a symbolic link, the path that it leads to.
io::Problem follow(std::string& path) {
    char next[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), next, sizeof next);
    if (length < 0) return failed(path);
    if (length == static_cast<ssize_t>(sizeof next)) return problem(path, ENAMETOOLONG);
    // A relative link is relative to the directory that holds it.
    const std::size_t slash = path.rfind('/');
    const std::string dir = next[0] == '/' || slash == std::string::npos ? "" : path.substr(0, slash + 1);
    path = dir + std::string(next, static_cast<std::size_t>(length));
    return {};
}

// Why lane_split refuses what another user may have put in its way in a shared folder.
constexpr char others_link[] = "a link of another user's in a shared folder";
constexpr char not_followed[] = "lane_split does not follow it, as the system would not";
constexpr char others_file[] = "a file of another user's in a shared folder";
constexpr char not_replaced[] = "lane_split does not replace it, as the system would not write to it";

// Finds the directory that holds `path`, as the system does.
io::Problem holder_of(const std::string& path, struct stat& folder) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return stat(name.c_str(), &folder) == 0 ? io::Problem{} : failed(name);
}

// The problem with the link or file at `path`, that `status` tells of, if another user may have
// put it in a lane image's way: in a sticky world-writable folder (/tmp, a lab's shared folder)
// the kernel follows a link, and opens an existing file for writing, only if this user or the
// folder's owner owns it (fs.protected_symlinks, fs.protected_regular). lane_split keeps those
// rules whatever the system is set to, since it reaches the file by rename(), which neither
// rule checks, and holds root to them as the kernel does. `via` names the file in a message.
io::Problem untrusted(const std::string& path, const struct stat& status, const std::string& via) {
    static const uid_t user = geteuid();  // asked once, not for each lane image
    if (status.st_uid == user) return {};
    struct stat folder {};
    if (io::Problem unknown = holder_of(path, folder)) return unknown;
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (!shared || status.st_uid == folder.st_uid) return {};
    const bool link = S_ISLNK(status.st_mode);
    return {path, 0, refusal(via, link ? others_link : others_file, link ? not_followed : not_replaced)};
}

// Linux gives up after as many links; a longer chain is taken for a loop.
constexpr int max_links = 40;

// The interruptions that Uninterrupted holds back, and the signal mask it puts back.
sigset_t interruptions;
sigset_t mask_before;

}  // namespace

bool crlf_line_ends() { return false; }

long process_number() { return static_cast<long>(getpid()); }

io::Problem write_bytes(int fd, const std::string& path, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size < SSIZE_MAX ? size : SSIZE_MAX);
        if (done < 0) {
            if (errno == EINTR) continue;
            return failed(path);
        }
        if (done == 0) return problem(path, ENOSPC);
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return {};
}

void start() {
    signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&interruptions);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interruptions, sig);
}

// What the path names is looked at first, so that a device is never opened: opening one can
// have effects of its own (a watchdog starts, a tape rewinds once closed). What was opened is
// looked at again, in case something else took the name meanwhile, and O_NONBLOCK keeps a FIFO
// without a writer from holding the open until then.
io::Problem File::open(const std::string& path, const char* why) {
    close();
    path_ = path;
    text_ = false;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return failed(path);
    if (io::Problem refused = no_file(path, status, "", why)) return refused;
    fd_ = open_again(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return failed(path);
    io::Problem opened = fstat(fd_, &status) == 0 ? no_file(path, status, "", why) : failed(path);
    // O_NONBLOCK is the only status flag the file was opened with.
    if (!opened && fcntl(fd_, F_SETFL, 0) != 0) opened = failed(path);
    if (opened) close();
    return opened;
}

io::Problem File::create(const std::string& path, bool& taken) {
    close();
    path_ = path;
    text_ = true;
    fd_ = open_again(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
    taken = errno == EEXIST;
    return failed(path);
}

io::Read File::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size < SSIZE_MAX ? size : SSIZE_MAX);
        if (got >= 0) return {static_cast<std::size_t>(got), {}};
        if (errno != EINTR) return {0, failed(path_)};
    }
}

io::Problem File::rewind() { return lseek(fd_, 0, SEEK_SET) == 0 ? io::Problem{} : failed(path_); }

io::Problem File::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? io::Problem{} : failed(path_);
}

Target write_target(const std::string& name) {
    Target target;
    target.path = name;
    struct stat status {};
    for (int links = 0;; ++links) {
        if (lstat(target.path.c_str(), &status) != 0) {
            if (errno != ENOENT) target.error = failed(target.path);
            return target;
        }
        const std::string via = links == 0 ? "" : target.path;
        if (!S_ISLNK(status.st_mode)) {
            target.error = no_file(target.path, status, via, replaces_only_files);
            if (!target.error) target.error = untrusted(target.path, status, via);
            break;
        }
        target.error = untrusted(target.path, status, via);
        if (!target.error) target.error = links == max_links ? problem(target.path, ELOOP) : follow(target.path);
        if (target.error) return target;
    }
    target.exists = true;
    target.mode = status.st_mode & 07777;
    return target;
}

// A new file has the mode 0666 less the process's umask: a lane image of that mode (the usual
// case) needs no change.
io::Problem copy_mode(const Target& model, const std::string& path) {
    static const mode_t created = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    if (model.mode == created) return {};
    return chmod(path.c_str(), model.mode) == 0 ? io::Problem{} : failed(path);
}

bool exchange(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
    (void)a, (void)b;
    return false;
#endif
}

// A hard link keeps the file in its place until it is replaced, all in one step. Where the file
// system has none (FAT, some network and FUSE file systems) or refuses one (a mount over the
// file), or the file is another user's, the file is moved aside instead.
io::Problem keep_aside(const std::string& path, std::string& kept, bool& moved) {
    moved = false;
    // A link to another user's file could not be removed again from a sticky directory (/tmp):
    // only a file of this user's is linked.
    struct stat status {};
    const bool own = lstat(path.c_str(), &status) == 0 && status.st_uid == geteuid();
    const auto link_to = [&path](const std::string& name, bool& taken) {
        if (link(path.c_str(), name.c_str()) == 0) return io::Problem{};
        taken = errno == EEXIST;
        return failed(name);
    };
    if (own && !make_beside(path, ".old", kept, link_to)) return {};
    return move_aside(path, kept, moved);
}

io::Problem replace(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? io::Problem{} : failed(to);
}

io::Problem remove(const std::string& path) { return unlink(path.c_str()) == 0 ? io::Problem{} : failed(path); }

// A signal held back here stays pending and, its action being the default, ends the process
// as soon as the mask is put back.
Uninterrupted::Uninterrupted() { sigprocmask(SIG_BLOCK, &interruptions, &mask_before); }

Uninterrupted::~Uninterrupted() { sigprocmask(SIG_SETMASK, &mask_before, nullptr); }

}  // namespace platform
