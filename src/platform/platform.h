// What the programs need of their host, and everything that differs between POSIX hosts and
// Windows: files, standard output and error, names in the file system, and interruptions.
// posix.cpp and windows.cpp make these calls each on its host, shared.cpp what is done alike.
// Every call that can fail returns an io::Problem: the path it acted on and the system's
// reason, taken at the failing call, and its io::Cause where the tools act on it or word it
// (common/refusals.h): the platform tells what the system would not let them have, and the
// tools say what to do about it. An empty reason is success.
#pragma once

#include "common/problem.h"
#include "common/slabs.h"
#include "common/streams.h"
#include "common/target.h"
#include "platform/file_system.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Slabs for at most `size` bytes in all, in large pages where the host has them (Linux's
// transparent huge pages, where the system allows them); none beyond those, and none on
// hosts that have no large pages for a process without privileges.
class LargePages final : public io::Slabs {
public:
    explicit LargePages(std::size_t size) : size_(size) {}
    LargePages(const LargePages&) = delete;
    LargePages& operator=(const LargePages&) = delete;
    ~LargePages() override;

    std::uint8_t* slab() override;

private:
    std::size_t size_;
    std::size_t used_ = 0;
    void* mapping_ = nullptr;        // reserved at the first slab: size_ and room to align it
    std::uint8_t* first_ = nullptr;  // its first slab, at a large page's boundary
};

// What start() found of the standard streams: the problem with standard output where the
// process was started without it (a closed descriptor, as `lane_join >&-` leaves it), for a tool
// whose results go there; empty otherwise.
struct Started {
    io::Problem output;
};

// Sets the process up before anything else: a write beyond a file-size limit fails like one
// to a full disk instead of ending the process, and standard output and error take the
// tools' own line ends. A standard stream that the process was started without is given the
// null device before any file is opened, so that no file of the tools' takes its place and
// receives the words or messages written there: what is written to standard error is then
// lost, and writes to standard output fail as to a closed descriptor (see
// File::standard_output()).
Started start();

// An open file, or standard output. Files that are written as text end each line the host's
// way, "\r\n" on Windows: the tools write '\n' and this class makes the difference.
class File final : public io::Input, public Writer {
public:
    File() = default;
    File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)), text_(other.text_) { other.fd_ = -1; }
    File& operator=(File&&) = delete;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() override;

    // Opens `path` for reading, as bytes, if it is a file: a directory fails with the system's
    // reason, anything else (a FIFO, a device) with Cause::not_a_file, and another user's link in
    // a shared folder, which the system would not follow (see HostFileSystem::target()), with
    // Cause::others_link; nothing by that name with Cause::no_such_name. Only what is known to
    // be a file is opened: opening a device can have effects of its own.
    io::Problem open(const std::string& path);
    // Creates `path` for writing, as `kind` says, if nothing by that name exists
    // (Cause::name_taken where something does, for which another name may be tried; and
    // Cause::folder_refused, with the folder's name, where the folder takes no new file).
    io::Problem create(const std::string& path, Kind kind);
    // Opens the existing file `path` for writing, emptied, as a shell's redirect does: it stays
    // the same file, with its owner, group, permissions and ACL.
    io::Problem rewrite(const std::string& path, Kind kind);
    // Opens the existing file `path` for writing at its end: each write is added to it.
    io::Problem append(const std::string& path, Kind kind);
    io::Problem take_attributes(const io::Target& model) override;
    // Takes the process's standard output, for writing text; where the process was started
    // without one, every write fails, as start() tells.
    static File standard_output();

    io::Read read(char* buffer, std::size_t size) override;
    io::Problem write(const char* data, std::size_t size) override;
    // Goes back to the start, for reading the file again.
    io::Problem rewind() override;
    io::Problem close() override;

private:
    // Opens the existing file `path` for writing, with the host's open flag `how`.
    io::Problem open_existing(const std::string& path, Kind kind, int how);

    int fd_ = -1;
    std::string path_;  // for its problems
    bool text_ = false;
};

// The full path of the folder that holds `path` (the current folder for a bare name), ended by a
// separator, for messages; as `path` gives it where the full path cannot be had.
std::string folder_of(const std::string& path);

// Whether this is the Windows build, whose command lines may ask for help with "/?".
#ifdef _WIN32
inline constexpr bool windows_host = true;
#else
inline constexpr bool windows_host = false;
#endif

// Whether a process has its console window to itself, from what the host tells of it: alone on
// its console (Windows makes a console for a console program that Explorer starts, and it holds
// that process alone; a Command Prompt, a script or the program that started it would be on it
// too), with standard input and output on that console (not a file or a pipe). Only then does
// the window close with the process, before anyone has read what it printed.
bool owns_console_window(unsigned processes_on_console, bool input_is_console, bool output_is_console);

// The same for this process, asked of the host once. Always false on POSIX hosts, where a
// terminal stays open after the program ends.
bool owns_console_window();

// Writes one line to standard error; false if it could not.
bool print_error(const std::string& line);

// Reads one byte of standard input into `byte`; false at its end or on an error.
bool read_standard_input(char& byte);

// Waits a few milliseconds, before another try at a lock held by another process.
void pause_briefly();

// The characters that end a folder's name in a path.
const char* folder_separators();

// Calls `take` with each name in `folder` but "." and "..", in the order the system lists them,
// and whether it is a file (once links are followed), until `take` returns true.
void for_each_name_in(const std::string& folder, const std::function<bool(const std::string&, bool)>& take);

// The file that a name leads to, once its links are followed, as the host tells files apart:
// two names with the same identity name one file (one is a link to the other, or a second name
// of it, a hard link). `known` is false where the name leads to nothing.
struct FileIdentity {
    bool known = false;
    std::uint64_t volume = 0;
    std::uint64_t number = 0;
};
FileIdentity identify(const std::string& name);

// Whether two identities are of one file; never for a name that leads to nothing.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.known && b.known && a.volume == b.volume && a.number == b.number;
}

// What one attempt at a folder's lock came to: taken (or gone on without, where there can be none),
// held by another process (with a problem of the lock file where its holder cannot be told
// running or gone, which says what is known of it), or failed with a problem (Cause::others_file
// for another user's lock file, left by a holder that is gone, that this user may not remove).
enum class Attempt { taken, held, failed };

// Makes the runs of both tools in one folder take turns: while one process holds the folder's
// lock, another that asks for it waits. On POSIX hosts it is the file lock_file_name in the
// folder, which a run holds while the file it made there with O_EXCL is there, whatever locks
// the file system gives: it tells its holder, and one whose holder is gone is taken over by one
// run alone (posix_lock.cpp tells why). On Windows it is a named mutex of this user's session,
// and there is no file.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // One try at the lock of the current folder. Where the folder takes no file of this user's
    // (one that this user may not write to) it is taken as gone on without: there no run of
    // lane_split can change anything.
    io::Result<Attempt> try_acquire();

    // Lets go of the lock, if it is held.
    void release();

private:
    std::intptr_t handle_ = -1;  // the host's handle of the lock: the lock file, or the mutex
    bool held_ = false;
    bool locks_ = true;  // the file system has locks of fcntl(), as far as it has told
};

// The file of a folder's lock on POSIX hosts; a takeover's guard is .lane_split.takeover.
inline constexpr char lock_file_name[] = ".lane_split.lock";

// While one of these exists, an interruption (Ctrl-C, SIGINT, SIGTERM, SIGHUP, SIGPIPE, a closed
// console) is deferred, and ends the process only when it is gone: what is done inside one is
// never left half done by those. One made while another exists defers until the first is gone.
class DeferredSignals {
public:
    DeferredSignals();
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;
};

// The file system of this machine.
class HostFileSystem final : public FileSystem {
public:
    // On POSIX hosts symbolic links are followed, the last of them to a file that need not
    // exist yet, but not a link, nor a file at their end, that another user may have put there
    // in a shared folder (Cause::others_link, others_file); Windows takes the name as it stands.
    // What exists there and is no file fails too (Cause::not_a_file), as does a file that the
    // user may not write (Cause::read_only and the other causes of whose it is).
    io::Target target(const std::string& name) override;
    io::Result<std::unique_ptr<Writer>> create(const std::string& path, Kind kind) override;
    io::Result<std::unique_ptr<Writer>> rewrite(const std::string& path, Kind kind) override;
    io::Result<std::unique_ptr<Writer>> append(const std::string& path, Kind kind) override;
    io::Result<std::unique_ptr<io::Input>> open(const std::string& path, Kind kind) override;
    bool exists(const std::string& path) override;
    bool is_file(const std::string& path) override;
    std::vector<std::string> names() override;
    bool owned(const std::string& path) override;
    io::Problem planted(const std::string& path) override;
    io::Problem link(const std::string& from, const std::string& to) override;
    io::Problem rename(const std::string& from, const std::string& to) override;
    io::Problem rename_to_free_name(const std::string& from, const std::string& to) override;
    io::Problem exchange(const std::string& a, const std::string& b) override;
    io::Problem remove(const std::string& path) override;
    long process_number() override;
    bool process_running(long number) override;
    void defer_signals() override;
    void restore_signals() override;

private:
    std::optional<DeferredSignals> deferred_;
};

}  // namespace platform
