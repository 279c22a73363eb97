// The folder's lock on Linux and other POSIX hosts. A run holds it exactly when it made the lock
// file with O_CREAT|O_EXCL, wrote its record there ("PID START BOOT HOST": its process id, a time
// no earlier than its start, the boot id and the host's name, "-" for what the host does not tell)
// and found the name still leading to its file; it lets go by removing the file. fcntl()'s lock on
// it only tells that its holder lives. However many race, no two runs hold it (docs/design.md):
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

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using posix::failed, posix::open_again, posix::problem;

namespace {

constexpr char guard_name[] = ".lane_split.takeover";

// What one try comes to. Most come to held_by_another; the default value is Attempt::taken.
using Tried = io::Result<Attempt>;
const Tried held_by_another{Attempt::held, {}};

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
    struct stat open_file = {}, named = {};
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

// Field `index` (from 0) of the blank-separated fields of `text`; empty where there are fewer.
std::string field(const std::string& text, int index) {
    std::size_t at = text.find_first_not_of(" \n");
    for (; index > 0; --index) at = text.find_first_not_of(" \n", text.find_first_of(" \n", at));
    return at == std::string::npos ? "" : text.substr(at, text.find_first_of(" \n", at) - at);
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

// Whether the holder that a whole record names lives, is gone, or cannot be told. A record of
// the tools before, "PID", is of this boot, with no start time.
enum class Holder { lives, gone, untold };

Holder holder_of(long pid, const std::string& start, const std::string& boot, const std::string& host) {
    if (pid <= 0) return Holder::gone;
    const std::string here = this_boot();
    if (!host.empty() && host != field(here, 1)) return Holder::untold;
    if (!boot.empty() && boot != field(here, 0) && boot != "-") return Holder::gone;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return Holder::gone;
    // The process with that id now is the holder where it started no later than the record says.
    // Its start is the 22nd field of /proc/PID/stat, counted from the last ')', which ends its
    // name (a name may hold any byte), in clock ticks since the boot.
    const std::string stat = first_line("/proc/" + std::to_string(pid) + "/stat");
    const long long started = ticks(field(stat.substr(stat.rfind(')') + 1), 19)), recorded = ticks(start);
    if (started < 0 || recorded < 0) return Holder::untold;
    return started <= recorded ? Holder::lives : Holder::gone;
}

// Where `name` cannot be made: the run goes on without the lock where the folder takes no new file
// of this user's or has no room (no run could change anything there either), or else fails.
Tried refused(const char* name, int error) {
    const bool gone_on_without =
        error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT;
    return {gone_on_without ? Attempt::taken : Attempt::failed, gone_on_without ? io::Problem{} : problem(name, error)};
}

// Writes this process's record into the lock file `fd`; false where it cannot (a full disk: then
// fcntl()'s lock or the file's age tells the judges). START is the time since the boot now, in
// /proc/PID/stat's clock ticks: this process started no later, and one that takes its id once it
// has ended starts no earlier. It is read with no system call, where /proc/self/stat takes three.
bool write_record(int fd) {
    std::string start = "-";
#ifdef CLOCK_BOOTTIME
    timespec now{};
    const long tick = sysconf(_SC_CLK_TCK);
    if (tick > 0 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
        start = std::to_string(static_cast<long long>(now.tv_sec) * tick + now.tv_nsec / (1000000000L / tick));
    }
#endif
    const std::string record = std::to_string(getpid()) + " " + start + " " + this_boot() + "\n";
    return pwrite(fd, record.data(), record.size(), 0) == static_cast<ssize_t>(record.size());
}

// Removes the stale lock file `fd` in the guard, if the name still leads to it; the next try
// makes a new one. Signals wait meanwhile, so that a Ctrl-C leaves no guard.
Tried take_over(int fd) {
    const DeferredSignals deferred;
    const int guard = open_again(guard_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (guard < 0 && errno != EEXIST) return refused(guard_name, errno);
    if (guard < 0) {
        // Another run's takeover, or a guard that a run killed inside left, which is removed once
        // ten seconds old. One that cannot be (another user's in a shared folder, a folder, one
        // dated ahead by a server's clock) is named when the wait is given up.
        struct stat status {};
        const bool left = lstat(guard_name, &status) == 0 && status.st_mtime + 10 < time(nullptr);
        if (left && unlink(guard_name) == 0) return held_by_another;
        return {Attempt::held, {guard_name, 0, "a takeover of a stale lock file is under way here"}};
    }
    Tried tried = held_by_another;
    if (names(fd, lock_file_name) && unlink(lock_file_name) != 0) {
        const int error = errno;
        tried = {Attempt::failed, problem(lock_file_name, error)};
        // The system would not let this user remove another user's file (a sticky folder).
        if (error == EPERM || error == EACCES) tried.problem.cause = io::Cause::others_file;
    }
    unlink(guard_name);
    ::close(guard);
    return tried;
}

// Judges the lock file `fd` that another run made, where fcntl()'s lock on it came to `error`,
// and takes it over where its holder is gone.
Tried judge(int fd, int error) {
    if (error == EAGAIN || error == EACCES) return held_by_another;
    char text[256];
    ssize_t got = pread(fd, text, sizeof text, 0);
    if (got >= 0 && (got == 0 || text[got - 1] != '\n') && error == 0) {
        pause_briefly();  // a maker at work writes its record meanwhile
        got = pread(fd, text, sizeof text, 0);
    }
    struct stat status {};
    if (got < 0 || fstat(fd, &status) != 0) return {Attempt::failed, failed(lock_file_name)};
    const std::string record(text, static_cast<std::size_t>(got));
    if (record.empty() || record.back() != '\n') {
        // No whole record: stale where this run took fcntl()'s lock, else once ten seconds old.
        return error != 0 && status.st_mtime + 10 >= time(nullptr) ? held_by_another : take_over(fd);
    }
    const long pid = std::strtol(field(record, 0).c_str(), nullptr, 10);
    const std::string host = field(record, 3);
    const Holder holder = holder_of(pid, field(record, 1), field(record, 2), host);
    if (holder != Holder::untold) return holder == Holder::gone ? take_over(fd) : held_by_another;
    return {Attempt::held,
            {lock_file_name, 0, "held by process " + std::to_string(pid) + (host.empty() ? "" : " on " + host)}};
}

}  // namespace

void pause_briefly() {
    timespec pause{0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

io::Result<Attempt> FolderLock::try_acquire() {
    release();
    const int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;
    const int made = open_again(lock_file_name, flags | O_RDWR | O_CREAT | O_EXCL, 0644);
    if (made < 0 && errno != EEXIST) return refused(lock_file_name, errno);
    const int fd = made >= 0 ? made : open_again(lock_file_name, flags | O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return held_by_another;  // removed meanwhile: the next try makes it
    // Another user's that this user may not read: its holder cannot be told.
    if (fd < 0) return {errno == EACCES ? Attempt::held : Attempt::failed, failed(lock_file_name)};
    // fcntl()'s lock first: the maker's keeps judges off before its record is there, where the file
    // system has locks (NFS without its lock daemon has none: then the run asks it no more).
    const int error = lock_now(fd, made >= 0 ? F_WRLCK : F_RDLCK, locks_);
    if (error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == EBADF) locks_ = false;
    if (made < 0) {
        const Tried judged = judge(fd, error);
        ::close(fd);
        return judged;
    }
    write_record(fd);
    fchmod(fd, 0644);  // readable by every run that judges it, whatever the umask
    held_ = names(fd, lock_file_name);
    if (!held_) ::close(fd);
    handle_ = held_ ? fd : -1;
    return held_ ? Tried{Attempt::taken, {}} : held_by_another;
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
