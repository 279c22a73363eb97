#include "split/journal.h"

#include "common/images.h"
#include "split/file_steps.h"

#include <cstring>
#include <utility>

namespace lane_split {
namespace {

constexpr char first_line[] = "lane_split journal 1\n";
constexpr char begun_line[] = "begun\n";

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

// Reads the entries added after the start, up to the first that is not whole.
void read_entries(Cursor& cursor, Journal& journal) {
    while (!cursor.at_end()) {
        Cursor entry = cursor;
        if (entry.literal(placed_entry)) {
            journal.placed = true;
        } else {
            entry = cursor;
            if (!entry.literal("aside ")) return;
            const std::uint64_t lane = entry.number(10, ' ');
            std::string name = entry.name('\n');
            if (entry.failed() || lane < 1 || lane > journal.lanes.size()) return;
            journal.lanes[lane - 1].aside = std::move(name);
        }
        cursor = entry;
    }
}

}  // namespace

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
        append_field(text, lane.copy, '\n');
    }
    return text + begun_line;
}

std::string aside_entry(std::size_t lane, const std::string& name) {
    std::string text = "aside " + std::to_string(lane + 1) + " ";
    append_field(text, name, '\n');
    return text;
}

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
        lane.copy = cursor.name('\n');
    }
    cursor.literal(begun_line);
    if (cursor.failed()) return false;
    read_entries(cursor, journal);
    return true;
}

io::Problem JournalFile::start(const std::string& text) {
    io::Result<std::unique_ptr<platform::Writer>> made = files_.create(io::journal_name, platform::Kind::record);
    if (made.problem) return made.problem;
    file_ = std::move(made.value);
    // A journal whose start could not be written whole is of no use to the next run: it goes.
    io::Problem problem = file_->write(text.data(), text.size());
    if (problem) remove();
    return problem;
}

io::Problem JournalFile::add(const std::string& text) { return file_->write(text.data(), text.size()); }

// What the close might lose matters no more once the file is gone.
io::Problem JournalFile::remove() {
    file_->close();
    file_.reset();
    return files_.remove(io::journal_name);
}

io::Result<std::optional<std::string>> read_journal_file(platform::FileSystem& files) {
    io::Result<std::optional<std::string>> read = read_whole(files, io::journal_name);
    if (read.problem || !read.value || files.owned(io::journal_name)) return read;
    return {std::nullopt,
            {io::journal_name, 0,
             "it belongs to another user, and the tools act only on a journal of their user's own: that user "
             "may run lane_split or lane_join here to finish what it tells of, or remove it"}};
}

}  // namespace lane_split
