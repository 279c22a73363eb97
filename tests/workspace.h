// What the tests that run programs share: the lane_split under test, chosen by the test
// program's options, and a fixture that runs programs in a fresh temporary directory.
//
// Options, after GoogleTest's own:
//   --program=PATH   the lane_split under test (default: the one built with the tests)
//   --join=PATH      the lane_join under test (default: the one built with the tests)
//   --runner=PATH    a program that runs it, such as a script around wine (default: none)
//   --eol=crlf       it ends its lines the Windows way (default: lf)
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace workspace {

namespace fs = std::filesystem;

struct Tool {
    std::string program;
    std::string join_program;
    std::string runner;
    std::string eol = "\n";
    bool native() const { return runner.empty(); }
};

const Tool& tool();

inline const char* const lane_names[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};

// A signal that interrupts a run, by its name, for tables of them.
struct Interruption {
    const char* name;
    int signal;
};

inline void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

struct Outcome {
    int status = -1;  // the exit status, or 128 and the signal that ended the program
    std::string out;
    std::string err;
};

// What a run of a program measured by peak_memory (tests/peak_memory.cpp) cost.
struct Measured : Outcome {
    long peak_kib = 0;  // the program's peak resident memory
};

// The setting, for strace's -E, that turns LeakSanitizer off in a program that strace follows:
// it cannot work under ptrace, and a sanitized build leaves the leak check to the other tests.
std::string no_leak_check();

// `program` run by strace (at `strace`) with its first fcntl(), the folder's lock, failing as on a
// file system without locks (NFS without its lock daemon).
std::vector<std::string> without_locks(const std::string& strace, const std::string& program);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& text);

// What a directory holds: each entry's name, with its bytes for a regular file, its target for
// a link, and for anything else what it is ("<dir>", "<fifo>", "<character device>", ...),
// which is not opened: a FIFO would hold the reader, a device might never end.
std::map<std::string, std::string> contents(const fs::path& dir);

class Workspace : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void write(const std::string& name, const std::string& text) const { write_file(dir_ / name, text); }
    std::string read(const std::string& name) const { return read_file(dir_ / name); }
    std::array<std::string, 4> lanes() const;

    // Runs `command` (its first word looked up in PATH) in the work directory. A file-size
    // limit makes writes fail as on a full disk, even for root: a native program must itself
    // ignore SIGXFSZ to see EFBIG, while Wine is spared the signal.
    Outcome run(const std::vector<std::string>& command, rlim_t file_size_limit = RLIM_INFINITY) const;

    // The same in two steps: start() starts the command and finish() waits for it to end.
    // Several commands may run at once, each with standard output and error of its own.
    pid_t start(const std::vector<std::string>& command, rlim_t file_size_limit = RLIM_INFINITY) const;
    Outcome finish(pid_t child) const;

    // Puts a small, empty file system of its own on the work directory, where a full disk can
    // be had; false, with errno set, where this user may not mount one.
    bool mount_small_disk() const;

    // Puts a small, empty exFAT file system on the work directory, through FUSE: one without
    // hard links or an exchange of two names in one step. Gives why it could not, or nothing
    // once mounted. It needs root, /dev/fuse, and the Debian packages exfatprogs and exfat-fuse.
    std::string mount_exfat() const;

    // Mounts the file `source` over the file `target`, which then can be neither renamed nor
    // removed; false, with errno set, where this user may not mount.
    bool bind_mount(const fs::path& source, const fs::path& target);

    // What the program started as `child` has written to standard error so far.
    std::string error_so_far(pid_t child) const { return read_file(output_stem("stderr") + std::to_string(child)); }

    // Whether the program started as `child` says that it waits for another run, looked for
    // until it does or has ended, however long a busy machine takes to start it.
    bool waits_for_its_turn(pid_t child) const;

    // Runs the lane_split under test with `args`.
    Outcome run_tool(const std::vector<std::string>& args = {}, rlim_t file_size_limit = RLIM_INFINITY) const;
    pid_t start_tool() const;
    pid_t start_join() const;

    // Runs the lane_split under test through peak_memory, which gives its peak memory.
    Measured measure_tool() const;

    // Runs the lane_join under test.
    Outcome run_join() const;

    fs::path root_;       // holds the work directory and what the programs print
    fs::path dir_;        // the work directory
    fs::path stdout_to_;  // where programs write their standard output (default: a file under root_)
    uid_t user_ = 0;      // the user the programs run as, when not 0 (the tests must run as root)
    int closed_ = -1;     // a standard descriptor, 0 to 2, that the programs start without

private:
    // Where a program's standard output or error goes: the stem and then its process id.
    std::string output_stem(const char* stream) const { return (root_ / stream).string() + "."; }

    std::vector<fs::path> mounts_;  // bind mounts to undo
};

}  // namespace workspace
