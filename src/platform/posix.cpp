// The platform on Linux and other POSIX hosts.
#include "platform/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/limits.h>
#include <sys/xattr.h>
#endif

namespace platform {
namespace {

// The problem `error`, an errno value, with `path`, and its cause where a caller acts on it.
io::Problem problem(const std::string& path, int error) {
    const io::Cause cause = error == EEXIST   ? io::Cause::name_taken
                            : error == ENOENT ? io::Cause::no_such_name
                                              : io::Cause::other;
    return {path, 0, std::strerror(error), cause};
}

// The problem of the call on `path` that has just failed.
io::Problem failed(const std::string& path) { return problem(path, errno); }

// Opens `path`, and again when a signal interrupts the call, as reads and writes are made
// again: an open that waits on a file system (NFS, FUSE) can be interrupted.
int open_again(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

// What a file of `mode` is, where it is neither a file nor a directory.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// The problem with the file that `status` tells of, at `path`, if it is no file: a directory
// with the system's reason, anything else as what it is, at the end of links at `via` if not
// empty.
io::Problem no_file(const std::string& path, const struct stat& status, const std::string& via) {
    if (S_ISREG(status.st_mode)) return {};
    if (S_ISDIR(status.st_mode)) return problem(path, EISDIR);
    return {path, 0, kind_of(status.st_mode), io::Cause::not_a_file, io::Severity::error, via};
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

// Finds the directory that holds `path`, as the system does.
io::Problem holder_of(const std::string& path, struct stat& folder) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return stat(name.c_str(), &folder) == 0 ? io::Problem{} : failed(name);
}

// The user this process acts as, asked once rather than for each lane image.
uid_t effective_user() {
    static const uid_t user = geteuid();
    return user;
}

// The problem with the link or file at `path`, that `status` tells of, if another user may have
// put it in a lane image's way: in a sticky world-writable folder (/tmp, a lab's shared folder)
// the kernel follows a link, and opens an existing file for writing, only if this user or the
// folder's owner owns it (fs.protected_symlinks, fs.protected_regular). lane_split keeps those
// rules whatever the system is set to, since it reaches the file by rename(), which neither
// rule checks, and holds root to them as the kernel does; and the tools read nothing through
// such a link either. `via` names the file at the end of links, which the refusal is about.
io::Problem untrusted(const std::string& path, const struct stat& status, const std::string& via) {
    if (status.st_uid == effective_user()) return {};
    struct stat folder {};
    if (io::Problem unknown = holder_of(path, folder)) return unknown;
    const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (!shared || status.st_uid == folder.st_uid) return {};
    const io::Cause cause = S_ISLNK(status.st_mode) ? io::Cause::others_link : io::Cause::others_file;
    return {path, 0, std::strerror(EACCES), cause, io::Severity::error, via};
}

// Linux gives up after as many links; a longer chain is taken for a loop.
constexpr int max_links = 40;

// Follows the links from `path` to what they end at, as far as the kernel would follow them
// for this user (see untrusted()): `path` then names it, `status` tells of it and `links` counts
// the links followed. False where nothing is there, or, with `error` set, where a link is refused
// or cannot be followed.
bool follow_links(std::string& path, struct stat& status, int& links, io::Problem& error) {
    for (links = 0;; ++links) {
        if (lstat(path.c_str(), &status) != 0) {
            if (errno != ENOENT) error = failed(path);
            return false;
        }
        if (!S_ISLNK(status.st_mode)) return true;
        error = untrusted(path, status, links == 0 ? "" : path);
        if (!error) error = links == max_links ? problem(path, ELOOP) : follow(path);
        if (error) return false;
    }
}

// The same for a lane image to write: false also where the file at the end of the links is not
// to be written.
bool follow_links(io::Target& target, struct stat& status) {
    int links = 0;
    if (!follow_links(target.path, status, links, target.error)) return false;
    const std::string via = links == 0 ? "" : target.path;
    target.error = no_file(target.path, status, via);
    if (!target.error) target.error = untrusted(target.path, status, via);
    return !target.error;
}

#ifdef __linux__
// The POSIX access ACL, as Linux keeps it: an extended attribute of the file.
constexpr char acl_name[] = "system.posix_acl_access";

// Gives the open file `fd`, named `path`, the access ACL of the file `model`, or none where it
// has none: a new file may have taken one from its folder's default ACL. A file system without
// extended attributes has no ACL to copy.
io::Problem copy_acl(const std::string& model, int fd, const std::string& path) {
    // Its size is asked first: most lane images have no ACL, and then no room is made for one.
    std::vector<char> acl;
    ssize_t size = getxattr(model.c_str(), acl_name, nullptr, 0);
    while (size > 0) {
        acl.resize(static_cast<std::size_t>(size));
        size = getxattr(model.c_str(), acl_name, acl.data(), acl.size());
        if (size >= 0 || errno != ERANGE) break;
        size = getxattr(model.c_str(), acl_name, nullptr, 0);  // it grew meanwhile
    }
    if (size >= 0) {
        return fsetxattr(fd, acl_name, acl.data(), static_cast<std::size_t>(size), 0) == 0 ? io::Problem{}
                                                                                           : failed(path);
    }
    if (errno == ENOTSUP) return {};
    if (errno != ENODATA) return failed(model);
    if (fremovexattr(fd, acl_name) == 0 || errno == ENODATA || errno == ENOTSUP) return {};
    return failed(path);
}

// The value of the extended attribute `name` of the file `model`, asked for its size first.
bool attribute_of(const std::string& model, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = getxattr(model.c_str(), name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = getxattr(model.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
    }
}

// Gives the open file `fd`, named `path`, the user's extended attributes (user.*) of the file
// `model`, as a redirect into the model would keep them: a file manager's tags and comments.
io::Problem copy_user_attributes(const std::string& model, int fd, const std::string& path) {
    std::vector<char> names;
    ssize_t size = listxattr(model.c_str(), nullptr, 0);
    if (size > 0) {
        names.resize(static_cast<std::size_t>(size));
        size = listxattr(model.c_str(), names.data(), names.size());
    }
    if (size < 0) return errno == ENOTSUP ? io::Problem{} : failed(model);
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        if (std::strncmp(name, "user.", 5) != 0) continue;
        if (!attribute_of(model, name, value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return failed(model);
        }
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return failed(path);
    }
    return {};
}
#else
// Elsewhere ACLs and extended attributes are not copied.
io::Problem copy_acl(const std::string&, int, const std::string&) { return {}; }
io::Problem copy_user_attributes(const std::string&, int, const std::string&) { return {}; }
#endif

// Whether flock() failed with `error` because the file system has no locks to give: some
// network file systems, and NFS, which takes an exclusive flock() for a lock that needs a file
// open for writing, as a folder cannot be. (FUSE file systems without locks of their own get
// the kernel's, which serve the processes of this machine.)
bool no_locks_here(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EBADF;
}

// Whether the open file `fd` is the one named lock_file_name in the folder: a run that let go of
// the lock removed its file, and the next has made a new one.
bool names_lock_file(int fd) {
    struct stat open_file {};
    struct stat named {};
    return fstat(fd, &open_file) == 0 && lstat(lock_file_name, &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// Whether the process that made the lock file `fd` is gone, where the file system has no locks and
// the file's existence is the lock: its process id is in it, or, in a file made a moment ago, not
// yet. This machine's processes are the ones asked: a folder shared over a network without locks
// is shared with those of this machine alone.
bool holder_gone(int fd) {
    char text[32] = {};
    const ssize_t got = pread(fd, text, sizeof text - 1, 0);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    if (pid > 0) return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    struct stat status {};
    return fstat(fd, &status) == 0 && status.st_mtime + 10 < time(nullptr);
}

// Writes this process's id into the lock file `fd`, for runs on a file system without locks.
bool write_holder(int fd) {
    const std::string pid = std::to_string(getpid()) + "\n";
    return ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
}

// Why the lock file cannot be made where this user may not write, or there is no room: then no
// run of lane_split could change anything there either, and the run goes on without its turn.
bool lock_file_cannot_be(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// Opens the lock file, made new if there is none (`made` says so), without following a link. A
// file found there may be removed by its holder before it is opened: then a new one is made.
int open_lock_file(bool& made) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    for (;;) {
        int fd = open_again(lock_file_name, flags | O_CREAT | O_EXCL, 0666);
        made = fd >= 0;
        if (made || errno != EEXIST) return fd;
        fd = open_again(lock_file_name, flags);
        if (fd >= 0 || errno != ENOENT) return fd;
    }
}

// Takes the write lock of the open lock file `fd`, if no other process holds it: 0, or else an
// errno value.
int lock_now(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLK, &lock) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// One try at the folder's lock: `taken` is the open lock file once it is held, or -1 where the
// run goes on without one. Once the file system has said that it has no locks (`locks` false
// from then on), the lock file itself is the lock: held by whoever made it, until its holder is
// gone.
Turn try_lock(int& taken, bool& locks, io::Problem& failure) {
    bool made = false;
    const int fd = open_lock_file(made);
    if (fd < 0) {
        if (lock_file_cannot_be(errno)) return Turn::taken;
        failure = failed(lock_file_name);
        return Turn::failed;
    }
    const int error = locks ? lock_now(fd) : ENOLCK;
    if (error != 0 && no_locks_here(error)) locks = false;
    if (!locks && !made && holder_gone(fd) && names_lock_file(fd)) unlink(lock_file_name);
    if ((locks ? error == 0 : made) && names_lock_file(fd)) {
        if (!locks) write_holder(fd);
        taken = fd;
        return Turn::taken;
    }
    ::close(fd);
    if (locks && error != 0 && error != EACCES && error != EAGAIN) {
        failure = problem(lock_file_name, error);
        return Turn::failed;
    }
    return Turn::held;
}

// The signals that DeferredSignals defers, the signal mask it puts back, and how many of them
// are nested.
sigset_t interruptions;
sigset_t mask_before;
int deferrals = 0;

}  // namespace

bool crlf_line_ends() { return false; }

bool HostFileSystem::process_running(long) { return false; }

bool HostFileSystem::owned(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && status.st_uid == effective_user();
}

io::Problem HostFileSystem::planted(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? io::Problem{} : failed(path);
    return untrusted(path, status, "");
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char full[PATH_MAX];
    const std::string found = realpath(folder.c_str(), full) != nullptr ? full : folder;
    return found.back() == '/' ? found : found + "/";
}

long HostFileSystem::process_number() { return static_cast<long>(getpid()); }

bool read_standard_input(char& byte) {
    for (;;) {
        const ssize_t got = ::read(0, &byte, 1);
        if (got >= 0 || errno != EINTR) return got == 1;
    }
}

// A terminal window does not close when a program on it ends.
bool owns_console_window() { return false; }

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
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&interruptions, sig);
}

// What the path names is looked at first, so that a device is never opened: opening one can
// have effects of its own (a watchdog starts, a tape rewinds once closed). Its links are
// followed by hand, so that none is read through that another user put in a shared folder,
// and the file at their end is opened without following a link: a link put there since is
// refused. What was opened is looked at again, in case something else took the name
// meanwhile, and O_NONBLOCK keeps a FIFO without a writer from holding the open until then.
io::Problem File::open(const std::string& path) {
    close();
    path_ = path;
    text_ = false;
    std::string end = path;
    struct stat status {};
    int links = 0;
    io::Problem refused;
    if (!follow_links(end, status, links, refused)) {
        if (!refused) return problem(path, ENOENT);
        // Told of the name that was asked for: its `via` names a link further on.
        refused.file = path;
        return refused;
    }
    if (io::Problem not_a_file = no_file(path, status, "")) return not_a_file;
    fd_ = open_again(end, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd_ < 0) return failed(path);
    io::Problem opened = fstat(fd_, &status) == 0 ? no_file(path, status, "") : failed(path);
    // O_NONBLOCK is the only status flag the file was opened with.
    if (!opened && fcntl(fd_, F_SETFL, 0) != 0) opened = failed(path);
    if (opened) close();
    return opened;
}

// Text and records of the tools' own are created as any program creates a file, 0666 less the
// umask.
io::Problem File::create(const std::string& path, Kind kind) {
    close();
    path_ = path;
    text_ = kind == Kind::text;
    fd_ = open_again(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kind == Kind::copy ? 0600 : 0666);
    if (fd_ >= 0) return {};
    const int error = errno;
    if (error != EACCES && error != EPERM && error != EROFS) return problem(path, error);
    return {folder_of(path), 0, std::strerror(error), io::Cause::folder_refused};
}

// The path is a target, whose links have been followed: a link put there since is refused.
io::Problem File::rewrite(const std::string& path, Kind kind) {
    close();
    path_ = path;
    text_ = kind == Kind::text;
    fd_ = open_again(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    return fd_ < 0 ? failed(path) : io::Problem{};
}

// The owner and group first, since a change of owner clears the set-user-ID and set-group-ID
// bits; then the ACL, which sets the mode's group bits to its mask; the mode last, compared
// with what the file has, which its folder's default ACL may have chosen rather than the umask.
io::Problem File::take_attributes(const io::Target& model) {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return failed(path_);
    if ((status.st_uid != model.owner || status.st_gid != model.group) && fchown(fd_, model.owner, model.group) != 0) {
        return failed(path_);
    }
    if (io::Problem problem = copy_acl(model.path, fd_, path_)) return problem;
    if (io::Problem problem = copy_user_attributes(model.path, fd_, path_)) return problem;
    if (fstat(fd_, &status) != 0) return failed(path_);
    if ((status.st_mode & 07777) == model.mode) return {};
    return fchmod(fd_, model.mode) == 0 ? io::Problem{} : failed(path_);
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

// Whether this process belongs to `group`, as its effective group or a supplementary one.
bool in_group(gid_t group) {
    if (group == getegid()) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the new image must be written into the existing file `path`, which `status` tells
// of, because a new file of this process's could not be given its owner and group: root
// gives any; another user keeps the owner only if it is theirs, and the group if they belong
// to it or a new file takes it from a set-group-ID folder. A file of another user's in a
// sticky folder (as /tmp), where only its owner may replace it, is not written into: there it
// may have been put to catch what this user writes. Its replacement is refused instead.
bool must_write_in_place(const std::string& path, const struct stat& status) {
    const uid_t user = effective_user();
    if (user == 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_uid == user && in_group(status.st_gid)) return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat holder {};
    if (stat(folder.c_str(), &holder) != 0) return false;  // then the replacement fails with the reason
    if (status.st_uid != user) return (holder.st_mode & S_ISVTX) == 0;
    return (holder.st_mode & S_ISGID) == 0 || holder.st_gid != status.st_gid;
}

// Whether the user may write the file `path`, which `status` tells of: as the system would let
// them, ACLs included. Root, whom the system lets write anything, by its write bits alone.
bool may_write(const std::string& path, const struct stat& status) {
    if (effective_user() == 0) return (status.st_mode & 0222) != 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// Whose the file `path` is, which `status` tells of and which the user may not write, and whose
// its folder: the user's own, which they may make writable; another user's (root's, made by a run
// with sudo) in the user's own folder, which they may remove; or another user's in a folder of
// another user's (where the example is installed).
io::Cause not_writable(const std::string& path, const struct stat& status) {
    if (status.st_uid == effective_user()) return io::Cause::read_only;
    struct stat folder {};
    if (holder_of(path, folder) || folder.st_uid != effective_user()) return io::Cause::someone_elses;
    return status.st_uid == 0 ? io::Cause::roots_in_own_folder : io::Cause::others_in_own_folder;
}

io::Target HostFileSystem::target(const std::string& name) {
    io::Target target;
    target.path = name;
    struct stat status {};
    if (!follow_links(target, status)) return target;
    if (!may_write(target.path, status)) {
        target.error = {target.path, 0, std::strerror(EACCES), not_writable(target.path, status)};
        return target;
    }
    target.exists = true;
    target.mode = status.st_mode & 07777;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    target.in_place = must_write_in_place(target.path, status);
    return target;
}

bool HostFileSystem::exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

const char* folder_separators() { return "/"; }

// A name that the listing does not tell the kind of is looked up; one that cannot be is no file.
void for_each_name_in(const std::string& folder, const std::function<bool(const std::string&, bool)>& take) {
    DIR* const listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool file = false;
#ifdef DT_REG
        if (entry->d_type == DT_REG) {
            file = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
#endif
        {
            struct stat status {};
            file = stat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
        if (take(name, file)) break;
    }
    closedir(listing);
}

FileIdentity identify(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) return {};
    return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

io::Problem HostFileSystem::exchange(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? io::Problem{} : failed(b);
#else
    (void)a;
    return problem(b, ENOSYS);
#endif
}

io::Problem HostFileSystem::link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? io::Problem{} : failed(to);
}

io::Problem HostFileSystem::rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? io::Problem{} : failed(to);
}

// Linux refuses in the rename itself, where the file system can. Elsewhere a hard link, which
// no file system makes over an existing name, and the removal of the old name do the same in
// two steps. Where there are no links either (exFAT through FUSE) the name is looked up just
// before: while the runs in a folder take turns (FolderLock), only another program could come
// in between.
io::Problem HostFileSystem::rename_to_free_name(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failed(to);
#endif
    if (::link(from.c_str(), to.c_str()) == 0) return remove(from);
    if (errno == EEXIST) return failed(to);
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) return problem(to, EEXIST);
    if (errno != ENOENT) return failed(to);
    return rename(from, to);
}

io::Problem HostFileSystem::remove(const std::string& path) {
    return unlink(path.c_str()) == 0 ? io::Problem{} : failed(path);
}

void pause_briefly() {
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// A write lock of fcntl() on the lock file, which only a user who may write the file can take
// (a lock on the folder itself, which flock() could take, any reader could hold). The file is
// removed when the lock is let go of, so that a run that finds its file gone from the folder
// once it holds it tries again with the one in its place.
io::Result<Turn> FolderLock::try_acquire() {
    release();
    int taken = -1;
    io::Problem failure;
    const Turn turn = try_lock(taken, locks_, failure);
    handle_ = taken;
    held_ = taken >= 0;
    return {turn, std::move(failure)};
}

void FolderLock::release() {
    if (!held_) return;
    const int fd = static_cast<int>(handle_);
    held_ = false;
    handle_ = -1;
    if (names_lock_file(fd)) unlink(lock_file_name);
    ::close(fd);
}

// A signal held back here stays pending and, its action being the default, ends the process
// as soon as the mask is put back, when the outermost of nested deferrals ends.
DeferredSignals::DeferredSignals() {
    if (deferrals++ == 0) sigprocmask(SIG_BLOCK, &interruptions, &mask_before);
}

DeferredSignals::~DeferredSignals() {
    if (--deferrals == 0) sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

// The slabs are reserved at once, but take memory only as they are written: a join of small
// lanes never asks for one, and one of four lanes of the largest memory fills all.
std::uint8_t* LargePages::slab() {
    constexpr std::size_t large_page = io::Slabs::slab_size;
    if (mapping_ == nullptr && size_ > 0) {
        mapping_ = mmap(nullptr, size_ + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            size_ = 0;  // none: the heap serves
            return nullptr;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(mapping_);
        first_ = static_cast<std::uint8_t*>(mapping_) + (large_page - at % large_page) % large_page;
#ifdef MADV_HUGEPAGE
        madvise(first_, size_, MADV_HUGEPAGE);  // a hint: without it the pages are small, and no worse
#endif
    }
    if (size_ - used_ < io::Slabs::slab_size) return nullptr;
    std::uint8_t* const slab = first_ + used_;
    used_ += io::Slabs::slab_size;
    return slab;
}

LargePages::~LargePages() {
    if (mapping_ != nullptr) munmap(mapping_, size_ + io::Slabs::slab_size);
}

}  // namespace platform
