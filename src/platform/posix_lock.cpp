// The folder's lock on Linux and other POSIX hosts.
#include "platform/platform.h"
#include "platform/posix.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::failed;
using posix::open_again;
using posix::problem;

namespace {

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
// run of lane_split could change anything there either, and the run goes on without the lock.
bool lock_file_cannot_be(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// The lock file, open, and whether this try made it; -1 where it could not be opened.
struct LockFile {
    int fd = -1;
    bool made = false;
};

// Opens the lock file, made new if there is none, without following a link. A file found there
// may be removed by its holder before it is opened: then a new one is made.
LockFile open_lock_file() {
    const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    for (;;) {
        int fd = open_again(lock_file_name, flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST) return {fd, fd >= 0};
        fd = open_again(lock_file_name, flags);
        if (fd >= 0 || errno != ENOENT) return {fd, false};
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

// What one try at the lock came to, the open lock file once it is held (-1 where the run goes
// on without one), and whether the file system has locks, as far as it has told.
struct Tried {
    Attempt attempt = Attempt::held;
    int held = -1;
    io::Problem failure;
    bool locks = true;
};

// One try at the folder's lock, on a file system that has locks as far as `locks` says. Once it
// has said that it has none, the lock file itself is the lock: held by whoever made it, until its
// holder is gone.
Tried try_lock(bool locks) {
    const LockFile file = open_lock_file();
    if (file.fd < 0) {
        if (lock_file_cannot_be(errno)) return {Attempt::taken, -1, {}, locks};
        return {Attempt::failed, -1, failed(lock_file_name), locks};
    }
    const int error = locks ? lock_now(file.fd) : ENOLCK;
    if (error != 0 && no_locks_here(error)) locks = false;
    if (!locks && !file.made && holder_gone(file.fd) && names_lock_file(file.fd)) unlink(lock_file_name);
    if ((locks ? error == 0 : file.made) && names_lock_file(file.fd)) {
        if (!locks) write_holder(file.fd);
        return {Attempt::taken, file.fd, {}, locks};
    }
    ::close(file.fd);
    if (locks && error != 0 && error != EACCES && error != EAGAIN) {
        return {Attempt::failed, -1, problem(lock_file_name, error), locks};
    }
    return {Attempt::held, -1, {}, locks};
}

}  // namespace

void pause_briefly() {
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

// A write lock of fcntl() on the lock file, which only a user who may write the file can take
// (a lock on the folder itself, which flock() could take, any reader could hold). The file is
// removed when the lock is let go of, so that a run that finds its file gone from the folder
// once it holds it tries again with the one in its place.
io::Result<Attempt> FolderLock::try_acquire() {
    release();
    Tried tried = try_lock(locks_);
    locks_ = tried.locks;
    handle_ = tried.held;
    held_ = tried.held >= 0;
    return {tried.attempt, std::move(tried.failure)};
}

void FolderLock::release() {
    if (!held_) return;
    const int fd = static_cast<int>(handle_);
    held_ = false;
    handle_ = -1;
    if (names_lock_file(fd)) unlink(lock_file_name);
    ::close(fd);
}

}  // namespace platform
