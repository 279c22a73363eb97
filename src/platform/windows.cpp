// The platform on Windows.
#include "platform/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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

namespace platform {
namespace {

// The text of `error`, an errno value.
std::string reason_of(int error) {
    char text[256];
    if (strerror_s(text, sizeof text, error) != 0) return "error " + std::to_string(error);
    return text;
}

// Whether the Windows error `error` is that another program holds the file without sharing it.
bool is_held_open(unsigned long error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }

// The problem `error`, an errno value, with `path`; the runtime's own error tells a file that
// another program holds open from one that may not be written.
io::Problem problem(const std::string& path, int error) {
    if (error == EACCES && is_held_open(_doserrno)) return {path, 0, reason_of(error), io::Cause::held_open};
    const io::Cause cause = error == EEXIST   ? io::Cause::name_taken
                            : error == ENOENT ? io::Cause::no_such_name
                                              : io::Cause::other;
    return {path, 0, reason_of(error), cause};
}

// The problem of the call on `path` that has just failed.
io::Problem failed(const std::string& path) { return problem(path, errno); }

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

// The problem of the Windows error `error` with `path`.
io::Problem windows_problem(const std::string& path, DWORD error) {
    return {path, 0, windows_reason(error), is_held_open(error) ? io::Cause::held_open : io::Cause::other};
}

// What the open file `handle` is, for a message that refuses it; null for a file.
const char* kind_of(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            return nullptr;
        case FILE_TYPE_CHAR:
            return "a character device";  // NUL, CON, COM1, ...
        case FILE_TYPE_PIPE:
            return "a pipe";
        default:
            return "a special file";
    }
}

// What lane_split finds at `name`, open as `handle`: the permissions of a file, in `mode`, or
// the problem with replacing a directory or anything else that is no file.
io::Problem examine(HANDLE handle, const std::string& name, unsigned& mode) {
    if (const char* kind = kind_of(handle)) return {name, 0, kind, io::Cause::not_a_file};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return windows_problem(name, GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return problem(name, EISDIR);
    mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? _S_IREAD : _S_IREAD | _S_IWRITE;
    return {};
}

// Held while a DeferredSignals exists, and taken for good by an interruption.
CRITICAL_SECTION interruptions;

// Runs on a thread of its own when the console is interrupted or closed. It waits until no
// DeferredSignals exists and keeps others from starting; returning FALSE then lets Windows end
// the process.
BOOL WINAPI on_console_event(DWORD) {
    EnterCriticalSection(&interruptions);
    return FALSE;
}

// The full path of the current folder, in upper case, as Windows compares names.
io::Problem current_folder(std::wstring& path) {
    path.resize(GetFullPathNameW(L".", 0, nullptr, nullptr));
    if (path.empty()) return windows_problem(".", GetLastError());
    const DWORD length = GetFullPathNameW(L".", static_cast<DWORD>(path.size()), &path[0], nullptr);
    if (length == 0) return windows_problem(".", GetLastError());
    path.resize(length);
    CharUpperBuffW(&path[0], length);
    return {};
}

// The name of the mutex of the folder `path`: a hash of it (FNV-1a), as a path may be longer
// than a name. Two folders of one hash would merely take turns. "Local\" keeps it to this
// user's session: a mutex of the global namespace that another user made first could not be
// opened (its access is its maker's), and any user could hold it to keep the others waiting.
// Runs of two users in one folder at once therefore do not take turns.
std::wstring mutex_name(const std::wstring& path) {
    std::uint64_t hash = 14695981039346656037u;
    for (const wchar_t unit : path) hash = (hash ^ static_cast<std::uint16_t>(unit)) * 1099511628211u;
    std::wstring name = L"Local\\lane_split-";
    for (int shift = 60; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(hash >> shift) & 0xF];
    return name;
}

// Most bytes that one _read or _write takes.
constexpr std::size_t max_transfer = 1u << 30;

}  // namespace

bool crlf_line_ends() { return true; }

// A process that this user may not even wait for is no run of this user's: its ID was taken
// again since, by another user's process or the system's.
bool HostFileSystem::process_running(long pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool HostFileSystem::owned(const std::string&) { return true; }

io::Problem HostFileSystem::planted(const std::string&) { return {}; }

long HostFileSystem::process_number() { return static_cast<long>(_getpid()); }

bool read_standard_input(char& byte) { return _read(0, &byte, 1) == 1; }

// Asked once, by start(): the window stays the same through a run. A console handle is told by
// GetConsoleMode, which fails on any other: GetFileType would take NUL, a character device too,
// for one. With more processes than the list holds, Windows gives their number.
bool owns_console_window() {
    static const bool owned = [] {
        DWORD processes[2] = {};
        DWORD mode = 0;
        const DWORD count = GetConsoleProcessList(processes, 2);
        const bool input = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
        const bool output = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
        return owns_console_window(count, input, output);
    }();
    return owned;
}

io::Problem write_bytes(int fd, const std::string& path, const char* data, std::size_t size) {
    while (size > 0) {
        const int done = _write(fd, data, static_cast<unsigned>(size < max_transfer ? size : max_transfer));
        if (done < 0) return failed(path);
        if (done == 0) return problem(path, ENOSPC);
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return {};
}

int standard_output_descriptor() { return 1; }

// The C runtime keeps descriptors 0 to 2 for the standard streams even where the process has no
// handle for one (it holds -2, or -1 in older runtimes, instead): no file that the tools open
// takes their place, and a write to such a stream fails by itself.
Started start() {
    InitializeCriticalSection(&interruptions);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    // The tools make their own line ends: no translation by the runtime.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    // Asked now, while standard output is open: lane_join closes it before it ends.
    owns_console_window();
    const std::intptr_t output = _get_osfhandle(1);
    return {output == -1 || output == -2 ? problem("standard output", EBADF) : io::Problem{}};
}

// _sopen_s opens no directory (it fails with EACCES), so what it opens is a file, a device or
// a pipe.
io::Problem File::open(const std::string& path) {
    close();
    path_ = path;
    text_ = false;
    if (_sopen_s(&fd_, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) != 0) {
        const int error = errno;
        return problem(path, error);
    }
    const char* kind = kind_of(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)));
    if (kind == nullptr) return {};
    close();
    return {path, 0, kind, io::Cause::not_a_file};
}

io::Problem File::create(const std::string& path, Kind kind) {
    close();
    path_ = path;
    text_ = kind == Kind::text;
    const int flags = _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT;
    if (_sopen_s(&fd_, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) == 0) return {};
    const int error = errno;
    if (error != EACCES && error != EROFS) return problem(path, error);
    return {folder_of(path), 0, reason_of(error), io::Cause::folder_refused};
}

io::Problem File::open_existing(const std::string& path, Kind kind, int how) {
    close();
    path_ = path;
    text_ = kind == Kind::text;
    if (_sopen_s(&fd_, path.c_str(), _O_WRONLY | how | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0) == 0) return {};
    return failed(path);
}

io::Problem File::rewrite(const std::string& path, Kind kind) { return open_existing(path, kind, _O_TRUNC); }

io::Problem File::append(const std::string& path, Kind kind) { return open_existing(path, kind, _O_APPEND); }

// Windows knows one permission, read-only. The file stays open for writing all the same: the
// attribute is looked at only when a file is opened. Its owner and ACL are those that a new
// file takes from its folder.
io::Problem File::take_attributes(const io::Target& model) {
    if ((model.mode & _S_IWRITE) != 0) return {};
    return _chmod(path_.c_str(), _S_IREAD) == 0 ? io::Problem{} : failed(path_);
}

io::Read File::read(char* buffer, std::size_t size) {
    const int got = _read(fd_, buffer, static_cast<unsigned>(size < max_transfer ? size : max_transfer));
    if (got < 0) return {0, failed(path_)};
    return {static_cast<std::size_t>(got), {}};
}

io::Problem File::rewind() { return _lseeki64(fd_, 0, SEEK_SET) == 0 ? io::Problem{} : failed(path_); }

io::Problem File::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0 ? io::Problem{} : failed(path_);
}

// The name is opened for no access, which no other program's sharing forbids, and a link (a
// reparse point) is opened itself, since the link is what the replacement replaces. A handle
// tells what Wine's file attributes do not: a FIFO or a device that a Unix link leads to.
// A new file can always carry the one attribute that is kept here: no image is written in place.
io::Target HostFileSystem::target(const std::string& name) {
    io::Target target;
    target.path = name;
    const HANDLE handle =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            target.error = windows_problem(name, error);
        }
        return target;
    }
    target.exists = true;
    target.error = examine(handle, name, target.mode);
    CloseHandle(handle);
    if (!target.error && (target.mode & _S_IWRITE) == 0) {
        target.error = {name, 0, reason_of(EACCES), io::Cause::read_only};
    }
    return target;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    const std::string found = length > 0 && length < sizeof full ? std::string(full, length) : folder;
    return found.back() == '\\' || found.back() == '/' ? found : found + "\\";
}

bool HostFileSystem::exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name that leads on (a symbolic link, a junction) is a reparse point.
bool HostFileSystem::is_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

const char* folder_separators() { return "\\/"; }

void for_each_name_in(const std::string& folder, const std::function<bool(const std::string&, bool)>& take) {
    WIN32_FIND_DATAA found{};
    const HANDLE listing = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (take(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) break;
    } while (FindNextFileA(listing, &found) != 0);
    FindClose(listing);
}

FileIdentity identify(const std::string& name) {
    const HANDLE handle = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return {};
    return {true, info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

io::Problem HostFileSystem::exchange(const std::string&, const std::string& b) { return problem(b, ENOSYS); }

// The Windows build makes no hard links: an old image is always moved aside.
io::Problem HostFileSystem::link(const std::string&, const std::string& to) { return problem(to, ENOSYS); }

// As rename() on POSIX hosts, which takes no notice of the mode of a file it replaces.
io::Problem HostFileSystem::rename(const std::string& from, const std::string& to) {
    const DWORD attributes = GetFileAttributesA(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesA(to.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return {};
    const DWORD error = GetLastError();
    if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(to.c_str(), attributes);
    return windows_problem(to, error);
}

// Without MOVEFILE_REPLACE_EXISTING, a move refuses to replace a file.
io::Problem HostFileSystem::rename_to_free_name(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), 0) != 0) return {};
    const DWORD error = GetLastError();
    const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    io::Problem problem = windows_problem(to, error);
    if (taken) problem.cause = io::Cause::name_taken;
    return problem;
}

io::Problem HostFileSystem::remove(const std::string& path) {
    _chmod(path.c_str(), _S_IREAD | _S_IWRITE);  // a read-only file cannot be removed
    return _unlink(path.c_str()) == 0 ? io::Problem{} : failed(path);
}

void pause_briefly() { Sleep(20); }

// A named mutex, which the system lets go of when its holder ends: one that it lets go of so,
// "abandoned", is taken like any other, as the run that held it is over. It is made at the first
// try, and closed with the lock.
io::Result<Attempt> FolderLock::try_acquire() {
    if (held_) return {Attempt::taken, {}};
    if (handle_ == -1) {
        std::wstring path;
        if (io::Problem problem = current_folder(path)) return {Attempt::failed, std::move(problem)};
        const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name(path).c_str());
        if (mutex == nullptr) return {Attempt::failed, windows_problem(".", GetLastError())};
        handle_ = reinterpret_cast<std::intptr_t>(mutex);
    }
    const DWORD waited = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        held_ = true;
        return {Attempt::taken, {}};
    }
    if (waited == WAIT_TIMEOUT) return {Attempt::held, {}};
    return {Attempt::failed, windows_problem(".", GetLastError())};
}

void FolderLock::release() {
    if (handle_ == -1) return;
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    if (held_) ReleaseMutex(mutex);
    held_ = false;
    handle_ = -1;
    CloseHandle(mutex);
}

DeferredSignals::DeferredSignals() { EnterCriticalSection(&interruptions); }

DeferredSignals::~DeferredSignals() { LeaveCriticalSection(&interruptions); }

// Large pages on Windows need a privilege that a user's process does not hold: the heap serves.
std::uint8_t* LargePages::slab() { return nullptr; }

LargePages::~LargePages() = default;

}  // namespace platform
