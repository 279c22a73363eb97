// End-to-end runs of a built lane_split, each in a fresh temporary directory, checking the
// lane images byte for byte, the exit status and standard error.
//
// Options, after GoogleTest's own:
//   --program=PATH   the program under test (default: the lane_split built with this suite)
//   --runner=PATH    a program that runs it, such as a script around wine (default: none)
//   --eol=crlf       the program ends its lines the Windows way (default: lf)
#include "word_images.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using word_images::image_of;
using word_images::numbered;

namespace {

struct Settings {
    std::string program = LANE_SPLIT_BUILT;
    std::string runner;
    std::string eol = "\n";
    bool native() const { return runner.empty(); }
};

Settings& settings() {
    static Settings instance;
    return instance;
}

std::array<std::string, 4> lanes_of(const std::vector<std::string>& words) {
    return word_images::lanes_of(words, settings().eol);
}

const char* const lane_names[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.flush()) << path;
}

// What a directory holds: each entry's name, with its bytes for a regular file, its target
// for a link and "<dir>" for a directory.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const auto name = entry.path().filename().string();
        if (entry.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[name] = "<dir>";
        } else {
            found[name] = read_file(entry.path());
        }
    }
    return found;
}

class EndToEnd : public testing::Test {
protected:
    void SetUp() override {
        std::string root = (fs::temp_directory_path() / "lane_split_e2e.XXXXXX").string();
        ASSERT_NE(mkdtemp(root.data()), nullptr) << std::strerror(errno);
        root_ = root;
        dir_ = root_ / "work";
        fs::create_directory(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void write(const std::string& name, const std::string& text) { write_file(dir_ / name, text); }
    std::string read(const std::string& name) const { return read_file(dir_ / name); }

    std::array<std::string, 4> lanes() const {
        return {read(lane_names[0]), read(lane_names[1]), read(lane_names[2]), read(lane_names[3])};
    }

    // Runs the program in the work directory. A file-size limit makes writes fail as on a
    // full disk (even for root), with SIGXFSZ ignored so that they fail with EFBIG.
    Outcome run_tool(const std::vector<std::string>& args = {}, rlim_t file_size_limit = RLIM_INFINITY) {
        std::vector<std::string> words;
        if (!settings().native()) words.push_back(settings().runner);
        words.push_back(settings().program);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const std::string out = (root_ / "stdout").string(), err = (root_ / "stderr").string();

        const pid_t child = fork();
        if (child == 0) {
            const int in_fd = open("/dev/null", O_RDONLY);
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 ||
                dup2(err_fd, 2) < 0 || chdir(dir_.c_str()) != 0) {
                _exit(126);
            }
            if (file_size_limit != RLIM_INFINITY) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{file_size_limit, file_size_limit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        Outcome result;
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            ADD_FAILURE() << "could not run " << settings().program;
            return result;
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    fs::path root_;
    fs::path dir_;
};

// Lane images from an earlier run, and a word image unless `word_image` is empty.
void old_lanes_and(const fs::path& dir, const std::string& word_image) {
    for (const char* name : lane_names) write_file(dir / name, std::string("old ") + name + "\n");
    if (!word_image.empty()) write_file(dir / "data.hex", word_image);
}

// Runs that succeed: the word image, and the words each lane image must hold.
struct SplitCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Splits : public EndToEnd, public testing::WithParamInterface<SplitCase> {};

TEST_P(Splits, WriteTheFourLaneImagesByteForByte) {
    write("data.hex", GetParam().input);
    const Outcome run = run_tool();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lanes(), lanes_of(GetParam().words));
    EXPECT_EQ(contents(dir_).size(), 5u) << "only data.hex and the four lane images";
}

const SplitCase split_cases[] = {
    {"EmptyWordImage", "", {}},
    {"HeaderOnly", "v2.0 raw\n", {}},
    {"Words", "v2.0 raw\nDEADBEEF\ndeadbeef ; lower case\n", {"DEADBEEF", "deadbeef"}},
    {"CrLfWordImage", "v2.0 raw\r\nDEADBEEF\r\n01234567\r\n", {"DEADBEEF", "01234567"}},
    {"LastLineWithoutNewline", "v2.0 raw\nDEADBEEF\n01234567", {"DEADBEEF", "01234567"}},
    {"LongLinesCountOnce", "0123456789ABCDEF0123456789ABCD\n0123456789ABCDEF0123456789ABCD\nCAFEF00D\n",
     {"01234567", "CAFEF00D"}},
    {"BlankLinesSkipped", "v2.0 raw\n\n  \t\nDEADBEEF\n\r\n", {"DEADBEEF"}},
    {"ExactlyTheLimit", image_of(numbered(1021)), numbered(1021)},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, Splits, testing::ValuesIn(split_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EndToEnd, ReplacesExistingLaneImagesWhole) {
    const std::string longer = image_of(numbered(900));
    for (const char* name : lane_names) write(name, longer);
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(run_tool().status, 0);
    EXPECT_EQ(lanes(), lanes_of({"DEADBEEF"}));
    EXPECT_EQ(contents(dir_).size(), 5u);
}

TEST_F(EndToEnd, ArgumentsChangeNothing) {
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    write("other.hex", "v2.0 raw\n01234567\n");
    const Outcome run = run_tool({"--help", "other.hex", "-o", "out.hex"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lanes(), lanes_of({"DEADBEEF"}));
    EXPECT_EQ(contents(dir_).size(), 6u);
}

TEST_F(EndToEnd, SplitsTheFirst1021WordsAndWarnsOfMore) {
    write("data.hex", image_of(numbered(1030)));
    const Outcome run = run_tool();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "lane_split: data.hex:1023: warning: only the first 1021 words were split" + settings().eol);
    EXPECT_EQ(lanes(), lanes_of(numbered(1021)));
}

TEST_F(EndToEnd, LinkedLaneImageStaysALinkAndItsTargetIsWritten) {
    if (!settings().native()) GTEST_SKIP() << "links are followed by the POSIX build";
    fs::create_directory(root_ / "elsewhere");
    write_file(root_ / "elsewhere" / "lane2.hex", "old\n");
    fs::create_symlink("../elsewhere/lane2.hex", dir_ / "data2.hex");
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(run_tool().status, 0);
    EXPECT_TRUE(fs::is_symlink(dir_ / "data2.hex"));
    EXPECT_EQ(read_file(root_ / "elsewhere" / "lane2.hex"), lanes_of({"DEADBEEF"})[1]);
    EXPECT_EQ(contents(root_ / "elsewhere").size(), 1u) << "no temporary file left beside the target";
}

TEST_F(EndToEnd, ReplacedLaneImageKeepsItsPermissions) {
    if (!settings().native()) GTEST_SKIP() << "POSIX permissions";
    old_lanes_and(dir_, "v2.0 raw\nDEADBEEF\n");
    fs::permissions(dir_ / "data4.hex", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    write("data.hex", "v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(run_tool().status, 0);
    EXPECT_EQ(fs::status(dir_ / "data4.hex").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
}

// Runs that fail: how the work directory is set up, the file the message must name and,
// for the native build, the reason it must give.
struct FailureCase {
    const char* name;
    std::function<void(const fs::path&)> setup;
    std::string file;
    std::string native_reason;
    rlim_t file_size_limit = RLIM_INFINITY;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public EndToEnd, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, ReportTheFileAndLeaveEveryLaneImageAsItWas) {
    GetParam().setup(dir_);
    const auto before = contents(dir_);
    const Outcome run = run_tool({}, GetParam().file_size_limit);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string prefix = "lane_split: " + GetParam().file + ": ";
    if (settings().native()) {
        EXPECT_EQ(run.err, prefix + GetParam().native_reason + "\n");
    } else {
        EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
    EXPECT_EQ(contents(dir_), before) << "lane images changed or temporary files left";
}


const FailureCase failure_cases[] = {
    {"MissingWordImageCreatesNoLaneImage", [](const fs::path&) {}, "data.hex",
     std::strerror(ENOENT)},
    {"MissingWordImage", [](const fs::path& d) { old_lanes_and(d, ""); }, "data.hex",
     std::strerror(ENOENT)},
    {"WordImageIsADirectory",
     [](const fs::path& d) {
         old_lanes_and(d, "");
         fs::create_directory(d / "data.hex");
     },
     "data.hex", std::strerror(EISDIR)},
    {"ShortLine",
     [](const fs::path& d) { old_lanes_and(d, "v2.0 raw\nDEADBEEF\n123\n"); },
     "data.hex:3", "a word needs eight characters, this line has 3"},
    {"LaneImageIsADirectory",
     [](const fs::path& d) {
         old_lanes_and(d, "v2.0 raw\nDEADBEEF\n");
         fs::remove(d / "data3.hex");
         fs::create_directory(d / "data3.hex");
     },
     "data3.hex", std::strerror(EISDIR)},
    {"DiskFull",
     [](const fs::path& d) { old_lanes_and(d, image_of(numbered(1021))); },
     "data1.hex", std::strerror(EFBIG), 1000},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, Failures, testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = option.substr(option.find('=') + 1);
        if (option.rfind("--program=", 0) == 0) {
            settings().program = value;
        } else if (option.rfind("--runner=", 0) == 0) {
            settings().runner = value;
        } else if (option == "--eol=crlf") {
            settings().eol = "\r\n";
        } else if (option != "--eol=lf") {
            std::fprintf(stderr, "e2e_test: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    return RUN_ALL_TESTS();
}
