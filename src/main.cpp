// lane_split: splits the word image "data.hex" into the lane images "data1.hex" to "data4.hex".
// This file owns everything that touches the file system or the console.
#include "lane_split.h"
#include "platform.h"

#include <ext/stdio_filebuf.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* word_image_name = "data.hex";

// Holds a whole lane image of word_limit words, so that each lane is written in one go.
constexpr std::size_t lane_buffer_size = 4096;
static_assert(lane_buffer_size >= 9 + 3 * lane_split::word_limit);

// Linux gives up after as many links; a longer chain is taken for a loop.
constexpr int max_links = 40;

// A failure of the run, reported as "lane_split: FILE: REASON".
struct Failure {
    std::string file;
    std::string reason;
};

std::string errno_reason() { return errno != 0 ? std::strerror(errno) : "input/output error"; }

std::string reason(std::errc code) { return std::make_error_code(code).message(); }

// The file that writing to `name` would reach: symbolic links are followed, and the last
// target need not exist yet. It must not be a directory.
fs::path write_target(const std::string& name) {
    fs::path target = name;
    std::error_code ec;
    for (int links = 0; fs::is_symlink(fs::symlink_status(target, ec)); ++links) {
        if (links == max_links) throw Failure{name, reason(std::errc::too_many_symbolic_link_levels)};
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) throw Failure{name, ec.message()};
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    if (fs::is_directory(fs::status(target, ec))) throw Failure{name, reason(std::errc::is_a_directory)};
    return target;
}

// One lane image being written: a new temporary file beside its target, which takes the
// target's place only when commit() is called. Until then the target is untouched, and a
// LaneFile that is destroyed uncommitted removes its temporary file.
class LaneFile {
public:
    explicit LaneFile(std::string name) : name_(std::move(name)), target_(write_target(name_)) {
        int fd = -1;
        for (int attempt = 0; fd < 0; ++attempt) {
            temporary_ = target_;
            temporary_ += "." + platform::process_tag() + "-" + std::to_string(attempt) + ".tmp";
            fd = platform::create_new(temporary_.string());
            if (fd < 0 && (errno != EEXIST || attempt == 99)) {
                temporary_.clear();
                throw Failure{name_, errno_reason()};
            }
        }
        buffer_ = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(fd, std::ios::out, lane_buffer_size);
        if (!buffer_->is_open()) throw Failure{name_, errno_reason()};
        stream_.rdbuf(buffer_.get());
        keep_mode();
    }
    LaneFile(const LaneFile&) = delete;
    LaneFile& operator=(const LaneFile&) = delete;
    ~LaneFile() {
        if (temporary_.empty()) return;
        buffer_.reset();
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }

    std::ostream& stream() { return stream_; }

    // Writes out what is buffered and closes the temporary file.
    void close() {
        const bool written = stream_.good();
        errno = 0;
        if (buffer_->close() == nullptr || !written) throw Failure{name_, errno_reason()};
    }

    void commit() {
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        if (ec) throw Failure{name_, ec.message()};
        temporary_.clear();
    }

private:
    // A lane image that is replaced keeps its permissions, as it would if written in place.
    void keep_mode() {
        std::error_code ec;
        const fs::file_status old = fs::status(target_, ec);
        if (!fs::exists(old)) return;
        fs::permissions(temporary_, old.permissions(), ec);
        if (ec) throw Failure{name_, ec.message()};
    }

    std::string name_;
    fs::path target_;
    fs::path temporary_;
    std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buffer_;
    std::ostream stream_{nullptr};
};

void print(const std::string& file, const std::string& text) {
    std::fprintf(stderr, "lane_split: %s: %s\n", file.c_str(), text.c_str());
}

std::string at_line(long number) { return std::string(word_image_name) + ":" + std::to_string(number); }

void run() {
    // Binary: a carriage return is dealt with as part of the line terminator, and no byte of
    // the word image (a Windows end-of-file mark among them) ends it early.
    std::ifstream word_image(word_image_name, std::ios::binary);
    if (!word_image.is_open()) throw Failure{word_image_name, errno_reason()};

    std::array<LaneFile, 4> lanes = {LaneFile("data1.hex"), LaneFile("data2.hex"), LaneFile("data3.hex"),
                                     LaneFile("data4.hex")};
    errno = 0;
    const lane_split::Split split =
        lane_split::split(word_image, {&lanes[0].stream(), &lanes[1].stream(), &lanes[2].stream(), &lanes[3].stream()});
    if (word_image.bad()) throw Failure{word_image_name, errno_reason()};
    if (split.short_line != 0) {
        throw Failure{at_line(split.short_line),
                      "a word needs eight characters, this line has " + std::to_string(split.short_length)};
    }
    for (LaneFile& lane : lanes) lane.close();
    for (LaneFile& lane : lanes) lane.commit();
    if (split.first_unsplit != 0) {
        print(at_line(split.first_unsplit),
              "warning: only the first " + std::to_string(lane_split::word_limit) + " words were split");
    }
}

}  // namespace

int main() {
    try {
        run();
        return 0;
    } catch (const Failure& failure) {
        print(failure.file, failure.reason);
        return 1;
    }
}
