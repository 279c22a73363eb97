// The page's adapter: what the web page (web/) calls, in WebAssembly, to split a word image and to
// join four lanes. The page has no file system, lock or journal: it gives the bytes of the files
// the user dropped, and takes back the lane images or the words and the tools' messages, made by
// the cores and by io::message exactly as the tools make them. One run's answer is kept here until
// the next, for the page to read through the functions below.
#include "common/images.h"
#include "common/problem.h"
#include "common/streams.h"
#include "join/join.h"
#include "split/split.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A file that the page offers for download, with the line ends that the user chose: the cores
// write '\n', which becomes "\r\n" for Windows, as the tools' own files there.
class TextOutput : public io::Output {
public:
    explicit TextOutput(bool crlf) : crlf_(crlf) {}

    io::Problem write(const char* data, std::size_t size) override {
        if (!crlf_) {
            text_.append(data, size);
            return {};
        }
        for (const char* end = data + size; data != end;) {
            const char* line_end = std::find(data, end, '\n');
            text_.append(data, line_end);
            if (line_end == end) break;
            text_.append("\r\n");
            data = line_end + 1;
        }
        return {};
    }

    std::string take() { return std::move(text_); }

private:
    bool crlf_;
    std::string text_;
};

// What the last run gave: its files (the four lanes of a split, or the words of a join), the
// count of words, and its messages, each with the file and the line it names.
struct Answer {
    std::vector<std::string> files;
    int words = 0;
    std::vector<std::string> messages;
    std::vector<io::Problem> problems;
};

Answer answer;

void tell(const char* tool, io::Problem problem) {
    answer.messages.push_back(io::message(tool, problem));
    answer.problems.push_back(std::move(problem));
}

std::string with_line_ends(const std::string& text, bool crlf) {
    TextOutput output(crlf);
    output.write(text.data(), text.size());
    return output.take();
}

}  // namespace

extern "C" {

// Splits the word image `image` of `size` bytes, as lane_split splits data.hex: 1 with the four
// lanes and the split's warnings, 0 with the refusal alone and no lane. A program's ELF file
// gives the words of its section `section`, which the user picks on the page (.text or .data).
int page_split(const char* image, std::size_t size, int crlf, const char* section) {
    answer = {};
    io::BytesInput input(image, size);
    lane_split::Split split = lane_split::split(input, section);
    if (split.problem) {
        tell("lane_split", std::move(split.problem));
        return 0;
    }
    for (const std::string& lane : split.lanes) answer.files.push_back(with_line_ends(lane, crlf != 0));
    answer.words = split.words;
    for (io::Problem& warning : lane_split::warnings(split)) tell("lane_split", std::move(warning));
    return 1;
}

// Joins four lanes, lane 1 (the most significant byte) first, as lane_join joins data1.hex to
// data4.hex: 1 with the words, 0 with the problem alone and no words.
int page_join(const char* lane1, std::size_t size1, const char* lane2, std::size_t size2, const char* lane3,
              std::size_t size3, const char* lane4, std::size_t size4, int crlf) {
    answer = {};
    std::array<io::BytesInput, 4> inputs{io::BytesInput(lane1, size1), io::BytesInput(lane2, size2),
                                         io::BytesInput(lane3, size3), io::BytesInput(lane4, size4)};
    const lane_join::Lanes lanes{&inputs[0], &inputs[1], &inputs[2], &inputs[3]};
    const lane_join::Read read = lane_join::read_lanes(lanes);
    if (read.problem) {
        tell("lane_join", read.problem);
        return 0;
    }
    TextOutput words(crlf != 0);
    if (io::Problem problem = lane_join::write_words(read, words, io::word_image_name)) {
        tell("lane_join", std::move(problem));
        return 0;
    }
    answer.files.push_back(words.take());
    answer.words = static_cast<int>(read.cells);
    return 1;
}

// The last run's files: 4 after a split, 1 after a join, 0 after a refusal.
int page_files() { return static_cast<int>(answer.files.size()); }
const char* page_file(int n) { return answer.files[static_cast<std::size_t>(n)].data(); }
std::size_t page_file_size(int n) { return answer.files[static_cast<std::size_t>(n)].size(); }

// The words that the last run split or joined.
int page_words() { return answer.words; }

// The last run's messages, each a line as the tool prints it, with the file and the line (from 1;
// 0 for the whole file) it names, for the page to show that line beside it.
int page_messages() { return static_cast<int>(answer.messages.size()); }
const char* page_message(int n) { return answer.messages[static_cast<std::size_t>(n)].c_str(); }
const char* page_message_file(int n) { return answer.problems[static_cast<std::size_t>(n)].file.c_str(); }
double page_message_line(int n) { return static_cast<double>(answer.problems[static_cast<std::size_t>(n)].line); }
}
