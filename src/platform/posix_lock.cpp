// The folder's lock on Linux and other POSIX hosts: one rule for every run, whatever fcntl()
// tells it. A run holds the lock exactly when it made the lock file with O_CREAT|O_EXCL, wrote
// its record there ("PID START BOOT HOST": its process id, a time no earlier than its start, the
// boot id and the host's name, "-" for what the host does not tell) and found the name still leading to its
// file; it lets go by removing the file. fcntl()'s lock on it only tells that its holder lives.
// No two runs hold the lock, however many race (docs/design.md tells more):
// 1. O_EXCL makes the file for one run alone.
// 2. The file leaves its name only when its holder lets go, or in a takeover of a file judged
//    stale: no fcntl() lock on it, and a record of a process that has ended, that started after
//    the recorded time, or of another boot; or no whole record 20 ms after it was found so (ten
//    seconds after it was made, without locks), as a maker writes its record first.
// 3. A holder that is gone does not come back: a file judged stale stays so.
// 4. Takeovers are made one at a time, in a guard made with O_EXCL, and remove the name only if
//    it still leads to the file judged, which the judge holds open, so that no new file has its
//    identity. Then every run tries O_EXCL again.
// Not guaranteed: a guard ten seconds old is taken for one of a run killed inside, and two runs
// that remove it at once may both take over; a maker stalled before its record longer than the
// judge waits is taken over; two hosts of one name are taken for one. A holder on another host,
// or with no start time, cannot be judged: it is waited for, and named when the wait ends.
#include "platform/platform.h"
#include "platform/posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::failed;
using posix::open_again;
using posix::problem;

namespace {

constexpr char guard_name[] = ".lane_split.takeover";

// Whether fcntl() failed with `error` as where the file system has no locks (NFS without its lock
// daemon); then the run asks it no more.
bool no_locks_here(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EBADF;
}

// Why the folder takes no new file for this user, or has no room: then no run of lane_split
// could change anything there either, and the run goes on without the lock.
bool takes_no_file(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
}

// Takes fcntl()'s lock of `type` on `fd`, if no other process holds one in its way and the file
// system has locks, as far as `locks` says: 0 or errno.
int lock_now(int fd, short type, bool locks) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    int error = locks ? 0 : ENOLCK;
    while (error == 0 && fcntl(fd, F_SETLK, &lock) != 0) error = errno == EINTR ? 0 : errno;
    return error;
}

// Whether the name `name` leads to the open file `fd`.
bool names(int fd, const char* name) {
    struct stat open_file {};
    struct stat named {};
    return fstat(fd, &open_file) == 0 && lstat(name, &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

// The first line of the file `path`, "-" where it cannot be read.
std::string first_line(const std::string& path) {
    char text[512];
    const int fd = open_again(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    const ssize_t got = fd < 0 ? 0 : read(fd, text, sizeof text);
    if (fd >= 0) ::close(fd);
    const std::string line(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    return line.empty() || line[0] == '\n' ? "-" : line.substr(0, line.find('\n'));
}

// When process `pid` started, in clock ticks since the boot: the 22nd field of /proc/PID/stat,
// counted from the end of its name, in parentheses, which may hold any byte.
std::string started(long pid) {
    const std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
    std::size_t at = stat.rfind(')');
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    return at == std::string::npos ? "-" : stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// The time since the boot now, in the clock ticks of /proc/PID/stat: this process started no
// later, and a process that takes its id once it has ended starts no earlier. The clock is read
// without a system call, where /proc/self/stat would take three.
std::string ticks_since_boot() {
#ifdef CLOCK_BOOTTIME
    timespec now{};
    const long tick = sysconf(_SC_CLK_TCK);
    if (tick > 0 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
        return std::to_string(static_cast<long long>(now.tv_sec) * tick + now.tv_nsec / (1000000000L / tick));
    }
#endif
    return "-";
}

// A count of clock ticks as a record or /proc writes it; -1 where it is none.
long long ticks(const std::string& text) {
    const bool digits = !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
    return digits ? std::strtoll(text.c_str(), nullptr, 10) : -1;
}

// This boot of this host: "BOOT HOST".
std::string this_boot() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') host[0] = '-';
    return first_line("/proc/sys/kernel/random/boot_id") + " " + host;
}

// The blank-separated fields of `text`, the first `count` of them, empty where there are fewer.
std::vector<std::string> fields_of(const std::string& text, std::size_t count) {
    std::vector<std::string> fields(count);
    std::size_t at = 0;
    for (std::string& field : fields) {
        at = text.find_first_not_of(" \n", at);
        if (at == std::string::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        field = text.substr(at, end - at);
        at = end;
    }
    return fields;
}

// Whether the holder that a whole record names lives, is gone, or cannot be told, and who it is
// (for the message of a holder that cannot be told). A record of the tools before, "PID", is of
// this boot, with no start time.
enum class Holder { lives, gone, untold };
struct Judged {
    Holder holder;
    std::string who;
};

Holder holder_of(long pid, const std::string& start, const std::string& boot, const std::string& host) {
    const std::vector<std::string> here = fields_of(this_boot(), 2);
    if (pid <= 0) return Holder::gone;
    if (!host.empty() && host != here[1]) return Holder::untold;
    if (!boot.empty() && boot != here[0] && boot != "-") return Holder::gone;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return Holder::gone;
    // The process with that id now is the holder where it started no later than the record says.
    const long long now = ticks(started(pid));
    if (now < 0 || ticks(start) < 0) return Holder::untold;
    return now <= ticks(start) ? Holder::lives : Holder::gone;
}

Judged judged(const std::string& record) {
    const std::vector<std::string> fields = fields_of(record, 4);
    const long pid = std::strtol(fields[0].c_str(), nullptr, 10);
    const std::string& host = fields[3];
    return {holder_of(pid, fields[1], fields[2], host),
            "held by process " + std::to_string(pid) + (host.empty() ? "" : " on " + host)};
}

// What one try came to, the lock file once it is held (-1 where the run goes on without one),
// and the failure, or the holder that cannot be told; and whether the file system has locks, as
// far as it has told.
struct Tried {
    Attempt attempt = Attempt::held;
    int held = -1;
    io::Problem problem;
    bool locks = true;
};

// Where `name` cannot be made: the run goes on without the lock, or fails.
Tried refused(const char* name, int error) {
    return {takes_no_file(error) ? Attempt::taken : Attempt::failed, -1,
            takes_no_file(error) ? io::Problem{} : problem(name, error)};
}

// Writes this process's record into the lock file `fd`; false where it cannot (a full disk,
// where fcntl()'s lock or the file's age tells the judges instead).
bool write_record(int fd) {
    const std::string record = std::to_string(getpid()) + " " + ticks_since_boot() + " " + this_boot() + "\n";
    return pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

// The lock file `fd` just made: fcntl()'s lock first, which keeps every judge off at once where
// the file system has locks, then the record, for the judges where it has none.
Tried made(int fd, bool locks) {
    locks = locks && !no_locks_here(lock_now(fd, F_WRLCK, locks));
    write_record(fd);
    fchmod(fd, 0644);  // readable by every run that judges it, whatever the umask
    if (names(fd, lock_file_name)) return {Attempt::taken, fd, {}, locks};
    ::close(fd);
    return {Attempt::held, -1, {}, locks};
}

// Removes the stale lock file `fd` in the guard, if the name still leads to it; the next try
// makes a new one. Signals wait meanwhile, so that a Ctrl-C leaves no guard.
Tried take_over(int fd) {
    const DeferredSignals deferred;
    const int guard = open_again(guard_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    const int error = errno;
    struct stat status {};
    if (guard < 0 && error != EEXIST) return refused(guard_name, error);
    if (guard < 0 && lstat(guard_name, &status) == 0 && status.st_mtime + 10 < time(nullptr)) unlink(guard_name);
    if (guard < 0) return {};
    Tried tried;
    if (names(fd, lock_file_name) && unlink(lock_file_name) != 0) {
        tried = {Attempt::failed, -1, failed(lock_file_name)};
        // The system would not let this user remove another user's file (a sticky folder).
        if (errno == EPERM || errno == EACCES) tried.problem.cause = io::Cause::others_file;
    }
    unlink(guard_name);
    ::close(guard);
    return tried;
}

// Judges the lock file `fd` that another run made, and takes it over where its holder is gone.
Tried judge(int fd, bool locks) {
    const int error = lock_now(fd, F_RDLCK, locks);
    if (no_locks_here(error)) locks = false;
    if (error == EAGAIN || error == EACCES) return {Attempt::held, -1, {}, locks};
    char text[256];
    struct stat status {};
    ssize_t got = pread(fd, text, sizeof text, 0);
    if (got >= 0 && (got == 0 || text[got - 1] != '\n') && error == 0) {
        pause_briefly();  // a maker at work writes its record meanwhile
        got = pread(fd, text, sizeof text, 0);
    }
    if (got < 0 || fstat(fd, &status) != 0) return {Attempt::failed, -1, failed(lock_file_name), locks};
    const std::string record(text, static_cast<std::size_t>(got));
    const bool whole = !record.empty() && record.back() == '\n';
    const Judged holder = whole                                                ? judged(record)
                          : error == 0 || status.st_mtime + 10 < time(nullptr) ? Judged{Holder::gone, ""}
                                                                               : Judged{Holder::lives, ""};
    if (holder.holder == Holder::gone) {
        Tried tried = take_over(fd);
        tried.locks = locks;
        return tried;
    }
    const io::Problem untold =
        holder.holder == Holder::untold ? io::Problem{lock_file_name, 0, holder.who} : io::Problem{};
    return {Attempt::held, -1, untold, locks};
}

}  // namespace

void pause_briefly() {
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

io::Result<Attempt> FolderLock::try_acquire() {
    release();
    const int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    Tried tried;
    int fd = open_again(lock_file_name, flags | O_RDWR | O_CREAT | O_EXCL, 0644);
    tried.locks = locks_;
    if (fd >= 0) {
        tried = made(fd, locks_);
    } else if (errno != EEXIST) {
        tried = refused(lock_file_name, errno);
        tried.locks = locks_;
    } else if ((fd = open_again(lock_file_name, flags | O_RDONLY | O_NONBLOCK)) >= 0) {
        tried = judge(fd, locks_);
        ::close(fd);
    } else if (errno != ENOENT) {
        // Another user's that this user may not read: its holder cannot be told.
        tried = {errno == EACCES ? Attempt::held : Attempt::failed, -1, failed(lock_file_name), locks_};
    }
    locks_ = tried.locks;
    handle_ = tried.held;
    held_ = tried.held >= 0;
    return {tried.attempt, std::move(tried.problem)};
}

void FolderLock::release() {
    if (!held_) return;
    const int fd = static_cast<int>(handle_);
    held_ = false;
    handle_ = -1;
    if (names(fd, lock_file_name)) unlink(lock_file_name);
    ::close(fd);
}

}  // namespace platform
