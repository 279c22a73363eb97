#include "split/journal.h"

#include "common/images.h"
#include "split/file_steps.h"

#include <cstring>
#include <utility>
#include <vector>

namespace lane_split {
namespace {

constexpr char first_line[] = "lane_split journal 4\n";
constexpr char prepared_line[] = "prepared\n";

// Appends `name` as LENGTH:BYTES, and the character `after`.
void append_field(std::string& text, const std::string& name, char after) {
    text += std::to_string(name.size());
    text += ':';
    text += name;
    text += after;
}

// Appends `value` in 16 hex digits, and the character `after`.
void append_hex(std::string& text, std::uint64_t value, char after) {
    char digits[17];
    io::put_hex(digits, 16, value);
    digits[16] = after;
    text.append(digits, sizeof digits);
}

// Reads a journal's text from its start, one token at a time; failed() once anything was not
// as expected, after which every read fails too.
class Cursor {
public:
    explicit Cursor(const std::string& text) : text_(&text) {}

    bool failed() const { return failed_; }
    bool at_end() const { return at_ == text_->size(); }

    bool literal(const char* expected) {
        const std::size_t size = std::strlen(expected);
        failed_ = failed_ || text_->compare(at_, size, expected) != 0;
        if (!failed_) at_ += size;
        return !failed_;
    }

    // A number in base `base`, and the character after it, which it skips.
    std::uint64_t number(int base, char after) {
        std::uint64_t value = 0;
        const std::size_t start = at_;
        while (!failed_ && at_ < text_->size() && io::hex_value((*text_)[at_]) >= 0) {
            const int digit = io::hex_value((*text_)[at_++]);
            if (digit >= base) failed_ = true;
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        }
        if (at_ == start || at_ - start > 20) failed_ = true;
        skip(after);
        return value;
    }

    // A name written by field(), and the character after it.
    std::string name(char after) {
        const std::uint64_t length = number(10, ':');
        if (failed_ || length > text_->size() - at_) {
            failed_ = true;
            return {};
        }
        std::string value = text_->substr(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        skip(after);
        return value;
    }

    bool flag(char after) { return number(2, after) != 0; }

private:
    void skip(char expected) {
        failed_ = failed_ || at_ >= text_->size() || (*text_)[at_] != expected;
        if (!failed_) ++at_;
    }

    const std::string* text_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// Reads the number of a lane, from 1, and the character `after`, into `lane`, from 0.
bool lane_number(Cursor& entry, char after, std::size_t& lane) {
    lane = static_cast<std::size_t>(entry.number(10, after) - 1);
    return !entry.failed() && lane < 4;
}

// Reads one entry added once the run was begun, which must be whole.
bool read_entry(Cursor& entry, Journal& journal) {
    std::size_t lane = 0;
    Cursor at = entry;
    if (!journal.begun) {
        journal.begun = entry.literal(begun_entry);
        return journal.begun;
    }
    if (at.literal(placed_entry)) {
        entry = at;
        return journal.placed = true;
    }
    if ((at = entry).literal("writing ") && lane_number(at, '\n', lane)) {
        entry = at;
        return journal.lanes[lane].writing = true;
    }
    if (!(at = entry).literal("written ") || !lane_number(at, '\n', lane)) return false;
    entry = at;
    return journal.lanes[lane].written = true;
}

}  // namespace

const char begun_entry[] = "begun\n";
const char placed_entry[] = "placed\n";

std::string journal_start(const Journal& journal) {
    std::string text = first_line;
    text += "process " + std::to_string(journal.process) + "\n";
    for (const LaneRecord& lane : journal.lanes) {
        text += lane.existed ? "lane 1 " : "lane 0 ";
        text += lane.in_place ? "1 " : "0 ";
        append_hex(text, lane.new_hash, ' ');
        append_field(text, lane.target, ' ');
        append_field(text, lane.temporary, ' ');
        append_field(text, lane.backup, '\n');
    }
    return text + prepared_line + (journal.begun ? begun_entry : "");
}

std::string writing_entry(std::size_t lane) { return "writing " + std::to_string(lane + 1) + "\n"; }

std::string written_entry(std::size_t lane) { return "written " + std::to_string(lane + 1) + "\n"; }

bool read_journal(const std::string& text, Journal& journal) {
    journal = {};
    Cursor cursor(text);
    cursor.literal(first_line);
    cursor.literal("process ");
    journal.process = static_cast<long>(cursor.number(10, '\n'));
    for (LaneRecord& lane : journal.lanes) {
        cursor.literal("lane ");
        lane.existed = cursor.flag(' ');
        lane.in_place = cursor.flag(' ');
        lane.new_hash = cursor.number(16, ' ');
        lane.target = cursor.name(' ');
        lane.temporary = cursor.name(' ');
        lane.backup = cursor.name('\n');
    }
    cursor.literal(prepared_line);
    while (!cursor.failed() && !cursor.at_end()) {
        if (!read_entry(cursor, journal)) return false;
    }
    return !cursor.failed();
}

// The journal takes its name only once it is whole, and only where nothing has that name, so
// that no file that came there is replaced.
io::Problem JournalFile::prepare(const Journal& journal) {
    std::vector<std::string> chosen;
    const std::string version = free_name_beside(files_, io::journal_name, ".tmp", chosen);
    if (version.empty()) return {io::journal_name, 0, "no name beside it is free for it to be written under"};
    const std::string text = journal_start(journal);
    io::Result<std::unique_ptr<platform::Writer>> made = files_.create(version, platform::Kind::record);
    io::Problem problem = std::move(made.problem);
    if (!problem) {
        problem = made.value->write(text.data(), text.size());
        const io::Problem closed = made.value->close();
        if (!problem) problem = closed;
        if (!problem) problem = files_.rename_to_free_name(version, io::journal_name);
        if (problem && files_.exists(version)) files_.remove(version);
    }
    if (problem && !problem.of_folder()) problem.file = io::journal_name;
    return problem;
}

// One write, so that a kill leaves the entry whole or not begun.
io::Problem JournalFile::add(const std::string& entry) {
    io::Result<std::unique_ptr<platform::Writer>> opened = files_.append(io::journal_name, platform::Kind::record);
    io::Problem problem = std::move(opened.problem);
    if (!problem) {
        problem = opened.value->write(entry.data(), entry.size());
        const io::Problem closed = opened.value->close();
        if (!problem) problem = closed;
    }
    if (problem && !problem.of_folder()) problem.file = io::journal_name;
    return problem;
}

io::Problem unreadable(platform::FileSystem& files, const std::string& what) {
    std::string left;
    for (const std::string& name : files.names()) {
        for (const char* lane : io::lane_names) {
            if (!is_any_name_beside(name, lane, ".old") && !is_any_name_beside(name, lane, ".tmp")) continue;
            left += (left.empty() ? "; " : ", ") + name;
            break;
        }
    }
    if (!left.empty()) left += " may hold old images";
    return {io::journal_name, 0,
            what +
                ": the tools leave the lane images as they are, which a run of lane_split that was stopped (by "
                "a power cut, perhaps) may have left part old, part new: check them, or make them anew with "
                "lane_split (which never writes data.hex), once this journal is removed" +
                left};
}

io::Result<std::optional<std::string>> read_journal_file(platform::FileSystem& files) {
    if (!files.exists(io::journal_name)) return {};
    if (!files.owned(io::journal_name)) {
        return {std::nullopt,
                {io::journal_name, 0,
                 "it belongs to another user, and the tools act only on a journal of their user's own: that user "
                 "may run lane_split or lane_join here to finish what it tells of, or remove it"}};
    }
    if (!files.is_file(io::journal_name)) {
        return {std::nullopt, unreadable(files, "it is no file (a link, perhaps one that leads nowhere, or a folder)")};
    }
    io::Result<std::optional<std::string>> read = read_whole(files, io::journal_name, journal_limit);
    if (read.problem) read.problem = unreadable(files, "it cannot be read (" + io::told_reason(read.problem) + ")");
    return read;
}

}  // namespace lane_split
