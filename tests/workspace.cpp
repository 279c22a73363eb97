/*
 * Runs the programs under test, and helpers such as mkfs.exfat, as child processes in a fresh
 * temporary directory, and gathers what they print and how they end. The command line, read once
 * in main(), fills one shared setting that the run functions turn into a command. start() forks
 * and sends the child's output to files named by its process id, and finish() reaps the child and
 * reads those files, so several children may overlap. SetUp() makes the directories, and
 * TearDown() undoes the mounts before it deletes them.
 */
#include "workspace.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace workspace {

namespace {

// The one setting, writable only through here: parse_options() fills it before the tests run, and
// tool() hands it out as const.
Tool& settings() {
    static Tool instance{LANE_SPLIT_BUILT, LANE_JOIN_BUILT, "", "\n"};
    return instance;
}

// Sets the tool from the options left after GoogleTest's; false on one it does not know.
bool parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Only the first '=' splits, so "--program=/a=b" gives "/a=b". Without one, npos + 1 wraps
        // to 0 and the value is the whole option, which no branch below uses.
        const auto value = option.substr(option.find('=') + 1);
        if (option.rfind("--program=", 0) == 0) {
            settings().program = value;
        } else if (option.rfind("--join=", 0) == 0) {
            settings().join_program = value;
        } else if (option.rfind("--runner=", 0) == 0) {
            settings().runner = value;
        } else if (option == "--eol=crlf") {
            settings().eol = "\r\n";
        } else if (option != "--eol=lf") {
            std::fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[i]);
            return false;
        }
    }
    return true;
}

// The program `name` where PATH finds it, or in the system's own directories, which a PATH
// may lack; empty where it is in neither.
std::string find_program(const std::string& name) {
    const char* const path = std::getenv("PATH");
    std::istringstream dirs(std::string(path ? path : "") + ":/usr/sbin:/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string program = dir + "/" + name;
        // An empty entry in PATH is skipped, not taken as the current directory.
        if (!dir.empty() && access(program.c_str(), X_OK) == 0) return program;
    }
    return "";
}

}  // namespace

const Tool& tool() { return settings(); }

// A file that cannot be opened reads as "", the same as an empty one, so callers cannot tell the
// two apart.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Flushed here so that a failed write is noticed while it can still be reported. The assertion
    // leaves only this function: the caller goes on.
    ASSERT_TRUE(out.flush()) << path;
}

std::map<std::string, std::string> contents(const fs::path& dir) {
    static const std::map<fs::file_type, std::string> kinds = {
        {fs::file_type::directory, "<dir>"},
        {fs::file_type::fifo, "<fifo>"},
        {fs::file_type::character, "<character device>"},
        {fs::file_type::block, "<block device>"},
        {fs::file_type::socket, "<socket>"},
    };
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        // The status of the entry itself: a link is reported as a link even when it is dangling or
        // leads to a directory.
        const fs::file_type type = entry.symlink_status().type();
        if (type == fs::file_type::symlink) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (type == fs::file_type::regular) {
            found[name] = read_file(entry.path());
        } else {
            found[name] = kinds.count(type) != 0 ? kinds.at(type) : "<other>";
        }
    }
    return found;
}

void Workspace::SetUp() {
    std::string root = (fs::temp_directory_path() / "lane_split_test.XXXXXX").string();
    // mkdtemp() writes the name it chose over the X's, so it needs the string's own buffer.
    ASSERT_NE(mkdtemp(root.data()), nullptr) << std::strerror(errno);
    root_ = root;
    // The work directory lies below the root so that the files of program output do not show up
    // among its contents.
    dir_ = root_ / "work";
    fs::create_directory(dir_);
}

void Workspace::TearDown() {
    // Bind mounts go first, as they may lie inside a file system mounted on the work directory.
    // MNT_DETACH unmounts even what is still in use. Nothing may stay mounted when remove_all()
    // runs, as a mount point cannot be removed.
    for (const fs::path& target : mounts_) umount2(target.c_str(), MNT_DETACH);
    umount2(dir_.c_str(), MNT_DETACH);  // if mount_small_disk() or mount_exfat() put one there
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

bool Workspace::mount_small_disk() const {
    return mount("lane_split_test", dir_.c_str(), "tmpfs", 0, "size=256k") == 0;
}

std::string Workspace::mount_exfat() const {
    if (access("/dev/fuse", R_OK | W_OK) != 0) return std::string("/dev/fuse: ") + std::strerror(errno);
    const std::string mkfs = find_program("mkfs.exfat"), fuse = find_program("mount.exfat-fuse"),
                      losetup = find_program("losetup");
    if (mkfs.empty() || fuse.empty() || losetup.empty()) return "mkfs.exfat, mount.exfat-fuse or losetup not found";
    const fs::path image = root_ / "exfat.img";
    write_file(image, "");
    fs::resize_file(image, 8 << 20);
    // The helpers go through run(), so user_ and stdout_to_ must still be unset here: mounting
    // needs root, and finish() gives no output when stdout_to_ is set.
    const Outcome made = run({mkfs, image.string()});
    if (made.status != 0) return "mkfs.exfat: " + made.err;
    // Run by root, mount.exfat-fuse takes only a block device: the image is made one.
    const Outcome loop = run({losetup, "--find", "--show", image.string()});
    if (loop.status != 0) return "losetup: " + loop.err;
    const std::string device = loop.out.substr(0, loop.out.find('\n'));
    const Outcome mounted = run({fuse, device, dir_.string()});
    // Detached while mounted, the loop device goes once the file system lets go of it.
    run({losetup, "--detach", device});
    // Looked at only after the detach, so that a failed mount does not leave the loop device
    // behind.
    if (mounted.status != 0) return "mount.exfat-fuse: " + mounted.err;
    return "";
}

bool Workspace::bind_mount(const fs::path& source, const fs::path& target) {
    if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    mounts_.push_back(target);
    return true;
}

std::array<std::string, 4> Workspace::lanes() const {
    return {read(lane_names[0]), read(lane_names[1]), read(lane_names[2]), read(lane_names[3])};
}

pid_t Workspace::start(const std::vector<std::string>& command, rlim_t file_size_limit) const {
    // execvp() wants writable strings; argv points into this copy, which must not change until the
    // child has used it.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Each program writes files of its own, named by its process id, so that several may run at once.
    const std::string out_stem = stdout_to_.empty() ? output_stem("stdout") : "";
    const std::string err_stem = output_stem("stderr");

    const pid_t child = fork();
    if (child == 0) {
        const std::string out = stdout_to_.empty() ? out_stem + std::to_string(getpid()) : stdout_to_.string();
        const std::string err = err_stem + std::to_string(getpid());
        const int in_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The files are opened before the change of user and directory: mkdtemp() makes the root
        // for its owner alone, and a relative stdout_to_ counts from the tests' own directory.
        if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
            _exit(126);
        }
        // Closed only after the dup2() calls, which would open it again.
        if (closed_ >= 0) close(closed_);
        // The groups must be dropped before the user, since setuid() takes away the right to
        // change them. The user's number serves as the group's too.
        if (user_ != 0 && (setgroups(0, nullptr) != 0 || setgid(user_) != 0 || setuid(user_) != 0)) _exit(126);
        if (chdir(dir_.c_str()) != 0) _exit(126);
        if (file_size_limit != RLIM_INFINITY) {
            // An ignored signal stays ignored across exec, so the runner sees a failed write
            // instead of being killed.
            if (!tool().native()) signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{file_size_limit, file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execvp(argv[0], argv.data());
        // _exit() leaves the buffers copied from the parent unflushed, so its pending output is
        // not printed twice.
        _exit(127);
    }
    if (child < 0) ADD_FAILURE() << "could not run " << command.front() << ": " << std::strerror(errno);
    return child;
}

Outcome Workspace::finish(pid_t child) const {
    Outcome result;
    int status = 0;
    // A negative pid must not reach waitpid(), where -1 would reap any child.
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "lost the program started as " << child;
        return result;
    }
    // A program killed by SIGKILL, signal 9, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = stdout_to_.empty() ? read_file(output_stem("stdout") + std::to_string(child)) : "";
    result.err = read_file(output_stem("stderr") + std::to_string(child));
    return result;
}

Outcome Workspace::run(const std::vector<std::string>& command, rlim_t file_size_limit) const {
    return finish(start(command, file_size_limit));
}

// The command that runs `program`, one of the programs under test, with `args`.
std::vector<std::string> under_test(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> command;
    if (!tool().native()) command.push_back(tool().runner);
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

Outcome Workspace::run_tool(const std::vector<std::string>& args, rlim_t file_size_limit) const {
    return run(under_test(tool().program, args), file_size_limit);
}

pid_t Workspace::start_tool() const { return start(under_test(tool().program, {})); }

Measured Workspace::measure_tool() const {
    const fs::path figure = root_ / "peak_memory";
    std::vector<std::string> command = under_test(tool().program, {});
    // peak_memory goes in front of everything, the runner included, and takes the file for its
    // figure as first argument.
    command.insert(command.begin(), {PEAK_MEMORY, figure.string()});
    Measured result;
    static_cast<Outcome&>(result) = run(command);
    std::ifstream(figure) >> result.peak_kib;
    // The figure stays 0 when the file is missing or holds no number, so 0 stands for failure.
    if (result.peak_kib == 0) ADD_FAILURE() << "peak_memory gave no figure: " << result.err;
    return result;
}

std::string no_leak_check() {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Added last, so that it overrides an earlier detect_leaks while the other options are kept.
    return "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0";
}

std::vector<std::string> without_locks(const std::string& strace, const std::string& program) {
    return {
        strace,          "-f",   "-o", "/dev/null", "-e", "trace=fcntl", "-e", "inject=fcntl:error=ENOLCK:when=1", "-E",
        no_leak_check(), program};
}

Outcome Workspace::run_join() const { return run(under_test(tool().join_program, {})); }

pid_t Workspace::start_join() const { return start(under_test(tool().join_program, {})); }

bool Workspace::waits_for_its_turn(pid_t child) const {
    for (;;) {
        if (error_so_far(child).find(": waiting for another run in ") != std::string::npos) return true;
        siginfo_t ended{};
        // WNOWAIT leaves an ended child to be reaped by finish(). With WNOHANG, si_pid stays 0
        // while the child still runs.
        if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) {
            return false;
        }
        usleep(10000);
    }
}

}  // namespace workspace

int main(int argc, char** argv) {
    // GoogleTest removes its own options from argv, so it must come before parse_options(), which
    // refuses those it does not know.
    testing::InitGoogleTest(&argc, argv);
    if (!workspace::parse_options(argc, argv)) return 2;
    return RUN_ALL_TESTS();
}
