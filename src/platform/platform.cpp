#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {
namespace {

#ifdef _WIN32
constexpr char line_end[] = "\r\n";
#else
constexpr char line_end[] = "\n";
#endif
constexpr bool crlf = sizeof line_end == 3;

// The text for an errno value.
std::string reason(int error) {
#ifdef _WIN32
    char text[256];
    if (strerror_s(text, sizeof text, error) != 0) return "error " + std::to_string(error);
    return text;
#else
    return std::strerror(error);
#endif
}

// The problem of the call on `path` that has just failed.
io::Problem failed(const std::string& path) { return {path, 0, reason(errno)}; }

// Names tried for a new file beside another, of which no other process uses any.
constexpr int names_to_try = 100;

// Name number `attempt` for a new file beside `stem`: STEM.TAG-N.SUFFIX, with a tag of this
// process.
std::string name_beside(const std::string& stem, int attempt, const char* suffix);

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        text_ = other.text_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() { close(); }

io::Problem File::create_beside(const std::string& stem, const char* suffix, std::string& path) {
    for (int attempt = 0;; ++attempt) {
        path = name_beside(stem, attempt, suffix);
        bool taken = false;
        io::Problem problem = create(path, taken);
        if (!problem) return {};
        if (!taken || attempt == names_to_try - 1) {
            path.clear();
            return problem;
        }
    }
}

namespace {

// Moves the file at `path` to a name beside it that this process has reserved, so that the
// move replaces nothing else.
io::Problem move_aside(const std::string& path, std::string& kept) {
    File reserved;
    io::Problem problem = reserved.create_beside(path, ".old", kept);
    if (!problem) problem = reserved.close();
    if (!problem) problem = replace(path, kept);
    return problem;
}

}  // namespace

int report(const char* tool, const io::Problem& problem) {
    print_error(io::message(tool, problem));
    return 1;
}

File File::standard_output() {
    File file;
    file.fd_ = 1;
    file.path_ = "standard output";
    file.text_ = true;
    return file;
}

io::Problem File::write(const char* data, std::size_t size) { return write_text(data, size); }

io::Problem File::write_text(const char* data, std::size_t size) {
    if (!crlf || !text_) return write_bytes(data, size);
    // Each newline becomes a carriage return and a newline, a buffer at a time.
    char buffer[1 << 14];
    std::size_t used = 0;
    for (const char* end = data + size; data != end; ++data) {
        if (*data == '\n') buffer[used++] = '\r';
        buffer[used++] = *data;
        if (used >= sizeof buffer - 1) {
            if (io::Problem problem = write_bytes(buffer, used)) return problem;
            used = 0;
        }
    }
    return write_bytes(buffer, used);
}

#ifdef _WIN32

namespace {

// The text for a Windows error code, without the full stop and line end that Windows adds.
std::string windows_reason(DWORD error) {
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.' ||
                          text[length - 1] == ' ')) {
        --length;
    }
    if (length == 0) return "Windows error " + std::to_string(error);
    return std::string(text, length);
}

// Held while an Uninterrupted exists, and taken for good by an interruption.
CRITICAL_SECTION interruptions;

// Runs on a thread of its own when the console is interrupted or closed. It waits until no
// Uninterrupted exists and keeps others from starting; returning FALSE then lets Windows end
// the process.
BOOL WINAPI on_console_event(DWORD) {
    EnterCriticalSection(&interruptions);
    return FALSE;
}

// Most bytes that one _read or _write takes.
constexpr std::size_t max_transfer = 1u << 30;

}  // namespace

void start() {
    InitializeCriticalSection(&interruptions);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // The tools make their own line ends: no translation by the runtime.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
}

io::Problem File::open(const std::string& path) {
    close();
    path_ = path;
    text_ = false;
    if (_sopen_s(&fd_, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) == 0) return {};
    return failed(path);
}

io::Problem File::create(const std::string& path, bool& taken) {
    close();
    path_ = path;
    text_ = true;
    const int flags = _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    if (_sopen_s(&fd_, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) return {};
    taken = errno == EEXIST;
    return failed(path);
}

io::Read File::read(char* buffer, std::size_t size) {
    const int got = _read(fd_, buffer, static_cast<unsigned>(size < max_transfer ? size : max_transfer));
    if (got < 0) return {0, failed(path_)};
    return {static_cast<std::size_t>(got), {}};
}

io::Problem File::write_bytes(const char* data, std::size_t size) {
    while (size > 0) {
        const int done = _write(fd_, data, static_cast<unsigned>(size < max_transfer ? size : max_transfer));
        if (done < 0) return failed(path_);
        if (done == 0) return {path_, 0, reason(ENOSPC)};
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return {};
}

io::Problem File::rewind() { return _lseeki64(fd_, 0, SEEK_SET) == 0 ? io::Problem{} : failed(path_); }

io::Problem File::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0 ? io::Problem{} : failed(path_);
}

bool print_error(const std::string& line) {
    const std::string text = line + line_end;
    return _write(2, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
}

Target write_target(const std::string& name) {
    Target target;
    target.path = name;
    struct _stat64 status {};
    if (_stat64(name.c_str(), &status) != 0) {
        if (errno != ENOENT) target.error = failed(name);
        return target;
    }
    target.exists = true;
    target.mode = status.st_mode & (_S_IREAD | _S_IWRITE);
    if ((status.st_mode & _S_IFMT) == _S_IFDIR) target.error = {name, 0, reason(EISDIR)};
    return target;
}

// Windows knows one permission, read-only.
io::Problem copy_mode(const Target& model, const std::string& path) {
    if ((model.mode & _S_IWRITE) != 0) return {};
    return _chmod(path.c_str(), _S_IREAD) == 0 ? io::Problem{} : failed(path);
}

bool exchange(const std::string&, const std::string&) { return false; }

io::Problem keep_aside(const std::string& path, std::string& kept, bool& moved) {
    io::Problem problem = move_aside(path, kept);
    moved = !problem;
    return problem;
}

// As rename() on POSIX hosts, which takes no notice of the mode of a file it replaces.
io::Problem replace(const std::string& from, const std::string& to) {
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesA(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return {};
    const DWORD error = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(to.c_str(), attributes);
    return {to, 0, windows_reason(error)};
}

io::Problem remove(const std::string& path) {
    _chmod(path.c_str(), _S_IREAD | _S_IWRITE);  // a read-only file cannot be removed
    return _unlink(path.c_str()) == 0 ? io::Problem{} : failed(path);
}

namespace {
std::string name_beside(const std::string& stem, int attempt, const char* suffix) {
    static const std::string tag = std::to_string(_getpid());
    return stem + "." + tag + "-" + std::to_string(attempt) + suffix;
}
}  // namespace

Uninterrupted::Uninterrupted() { EnterCriticalSection(&interruptions); }

Uninterrupted::~Uninterrupted() { LeaveCriticalSection(&interruptions); }

#else

namespace {

// Linux gives up after as many links; a longer chain is taken for a loop.
constexpr int max_links = 40;

// The interruptions that Uninterrupted holds back, and the signal mask it puts back.
sigset_t interruptions;
sigset_t mask_before;

}  // namespace

void start() {
    signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&interruptions);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&interruptions, sig);
}

io::Problem File::open(const std::string& path) {
    close();
    path_ = path;
    text_ = false;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ < 0 ? failed(path) : io::Problem{};
}

io::Problem File::create(const std::string& path, bool& taken) {
    close();
    path_ = path;
    text_ = true;
    fd_ = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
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

io::Problem File::write_bytes(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd_, data, size < SSIZE_MAX ? size : SSIZE_MAX);
        if (done < 0) {
            if (errno == EINTR) continue;
            return failed(path_);
        }
        if (done == 0) return {path_, 0, reason(ENOSPC)};
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return {};
}

io::Problem File::rewind() { return lseek(fd_, 0, SEEK_SET) == 0 ? io::Problem{} : failed(path_); }

io::Problem File::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? io::Problem{} : failed(path_);
}

bool print_error(const std::string& line) {
    const std::string text = line + line_end;
    return ::write(2, text.data(), text.size()) == static_cast<ssize_t>(text.size());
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
        if (!S_ISLNK(status.st_mode)) break;
        if (links == max_links) {
            target.error = {target.path, 0, reason(ELOOP)};
            return target;
        }
        char next[PATH_MAX];
        const ssize_t length = readlink(target.path.c_str(), next, sizeof next);
        if (length < 0 || length == static_cast<ssize_t>(sizeof next)) {
            target.error = length < 0 ? failed(target.path) : io::Problem{target.path, 0, reason(ENAMETOOLONG)};
            return target;
        }
        // A relative link is relative to the directory that holds it.
        const std::size_t slash = target.path.rfind('/');
        const std::string dir = next[0] == '/' || slash == std::string::npos ? "" : target.path.substr(0, slash + 1);
        target.path = dir + std::string(next, static_cast<std::size_t>(length));
    }
    target.exists = true;
    target.mode = status.st_mode & 07777;
    if (S_ISDIR(status.st_mode)) target.error = {target.path, 0, reason(EISDIR)};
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
    for (int attempt = 0; own && attempt < names_to_try; ++attempt) {
        kept = name_beside(path, attempt, ".old");
        if (link(path.c_str(), kept.c_str()) == 0) return {};
        if (errno != EEXIST) break;
    }
    io::Problem problem = move_aside(path, kept);
    moved = !problem;
    return problem;
}

io::Problem replace(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? io::Problem{} : failed(to);
}

io::Problem remove(const std::string& path) { return unlink(path.c_str()) == 0 ? io::Problem{} : failed(path); }

namespace {
std::string name_beside(const std::string& stem, int attempt, const char* suffix) {
    static const std::string tag = std::to_string(getpid());
    return stem + "." + tag + "-" + std::to_string(attempt) + suffix;
}
}  // namespace

// A signal held back here stays pending and, its action being the default, ends the process
// as soon as the mask is put back.
Uninterrupted::Uninterrupted() { sigprocmask(SIG_BLOCK, &interruptions, &mask_before); }

Uninterrupted::~Uninterrupted() { sigprocmask(SIG_SETMASK, &mask_before, nullptr); }

#endif

}  // namespace platform
