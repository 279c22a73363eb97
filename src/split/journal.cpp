/*
 * Turns a Journal into text and back, and keeps that text in a file in the folder.
 * create_journal() stores what journal_start() builds, and add_to_journal() then appends entries
 * one by one. Reading goes the other way: read_journal_file() hands over the text after checking
 * the file, and read_journal() parses its fixed part with a Cursor, then its entries with
 * take_entry(). The two directions share the line constants and entry functions, but the layout of
 * a lane line is spelled out in both, so a change to it has to be made in both.
 */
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
    // `digits` has no terminating null: its 17th byte holds `after`, so the append below gives the
    // length itself.
    io::put_hex(digits, 16, value);
    digits[16] = after;
    text.append(digits, sizeof digits);
}

// Reads a journal's text from its start, one token at a time; failed() once anything was not
// as expected, after which every read fails too.
class Cursor {
public:
    // Keeps only a pointer, so `text` must outlive the cursor.
    explicit Cursor(const std::string& text) : text_(&text) {}

    bool failed() const { return failed_; }
    std::size_t offset() const { return at_; }

    bool literal(const char* expected) {
        const std::size_t size = std::strlen(expected);
        // A text that ends too early compares unequal, so it fails like any other mismatch. `at_`
        // never passes the text's size, which compare() needs, as it throws on a start beyond the
        // end.
        failed_ = failed_ || text_->compare(at_, size, expected) != 0;
        if (!failed_) at_ += size;
        return !failed_;
    }

    // A number in base `base`, and the character after it, which it skips.
    std::uint64_t number(int base, char after) {
        std::uint64_t value = 0;
        const std::size_t start = at_;
        // Takes hex digits whatever the base, so that one too large for the base fails the read:
        // "1a" in base 10 stops at the "a".
        while (!failed_ && at_ < text_->size() && io::hex_value((*text_)[at_]) >= 0) {
            const int digit = io::hex_value((*text_)[at_++]);
            if (digit >= base) failed_ = true;
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        }
        // Refuses a number without digits, and one of more than 20, the length of the largest
        // 64-bit value in decimal.
        if (at_ == start || at_ - start > 20) failed_ = true;
        skip(after);
        return value;
    }

    // A name written by append_field(), and the character after it.
    std::string name(char after) {
        const std::uint64_t length = number(10, ':');
        // Compares with what is left rather than adding to `at_`, which a huge length could
        // overflow. The length alone ends a name: from "3:a b " this takes "a b", blank included,
        // and then expects the last blank.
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

// Takes one entry added after "prepared", a whole line: "begun" first, then any of the others.
bool take_entry(const std::string& entry, Journal& journal) {
    // Until "begun" is seen no other entry is accepted; a second "begun" falls through to the end
    // and is refused.
    if (!journal.begun) return journal.begun = entry == begun_entry;
    if (entry == placed_entry) return journal.placed = true;
    for (std::size_t k = 0; k < journal.lanes.size(); ++k) {
        // Entries count lanes from 1: "writing 3" sets lanes[2], and "writing 5" matches no lane
        // and makes the journal unreadable.
        if (entry == writing_entry(k)) return journal.lanes[k].writing = true;
        if (entry == written_entry(k)) return journal.lanes[k].written = true;
    }
    return false;
}

// A problem of the journal's files, told of the journal; one of its folder stays one.
io::Problem of_journal(io::Problem problem) {
    if (problem && !problem.of_folder()) problem.file = io::journal_name;
    return problem;
}

}  // namespace

const char begun_entry[] = "begun\n";
const char placed_entry[] = "placed\n";

std::string journal_start(const Journal& journal) {
    std::string text = first_line;
    text += "process " + std::to_string(journal.process) + "\n";
    for (const LaneRecord& lane : journal.lanes) {
        // The two flags are `existed` and `in_place`, in the order that read_journal() takes them.
        // An old lane with hash 16, target "a b", temporary "t" and no backup gives "lane 1 0
        // 0000000000000010 3:a b 1:t 0:".
        text += lane.existed ? "lane 1 " : "lane 0 ";
        text += lane.in_place ? "1 " : "0 ";
        append_hex(text, lane.new_hash, ' ');
        append_field(text, lane.target, ' ');
        append_field(text, lane.temporary, ' ');
        append_field(text, lane.backup, '\n');
    }
    // "begun" is added here just as add_to_journal() would append it, so the reader handles both
    // alike.
    return text + prepared_line + (journal.begun ? begun_entry : "");
}

std::string writing_entry(std::size_t lane) { return "writing " + std::to_string(lane + 1) + "\n"; }

std::string written_entry(std::size_t lane) { return "written " + std::to_string(lane + 1) + "\n"; }

bool read_journal(const std::string& text, Journal& journal) {
    // Clears what an earlier read left; when this returns false, `journal` may be partly filled.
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
    // One check covers every read above, since a failed cursor stays failed.
    if (cursor.failed()) return false;
    for (std::size_t at = cursor.offset(); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // A last line without its line end, such as a cut-off "beg", refuses the whole journal.
        // The piece passed on includes the line end, as the entries it is compared with do.
        if (end == std::string::npos || !take_entry(text.substr(at, end + 1 - at), journal)) return false;
        at = end + 1;
    }
    return true;
}

// The journal takes its name only once it is whole, and only where nothing has that name, so
// that no file that came there is replaced.
io::Problem create_journal(platform::FileSystem& files, const Journal& journal) {
    std::vector<std::string> chosen;
    const std::string beside = free_name_beside(files, io::journal_name, ".tmp", chosen);
    if (beside.empty()) return {io::journal_name, 0, "no name beside it is free for it to be written under"};
    io::Result<std::unique_ptr<platform::Writer>> made = files.create(beside, platform::Kind::record);
    if (made.problem) return of_journal(std::move(made.problem));
    io::Problem problem = write_and_close(*made.value, journal_start(journal));
    // Renamed only after the write and the close succeeded, so an incomplete text doesn't get the
    // journal's name.
    if (!problem) problem = files.rename_to_free_name(beside, io::journal_name);
    // Clears away the file made above, and still reports the first problem whether or not the
    // removal works. A failed create() has returned before this, so nothing is removed then.
    if (problem && files.exists(beside)) files.remove(beside);
    return of_journal(std::move(problem));
}

// One write, so that a kill leaves the entry whole or not begun.
io::Problem add_to_journal(platform::FileSystem& files, const std::string& entry) {
    io::Result<std::unique_ptr<platform::Writer>> opened = files.append(io::journal_name, platform::Kind::record);
    if (opened.problem) return of_journal(std::move(opened.problem));
    return of_journal(write_and_close(*opened.value, entry));
}

io::Problem unreadable(platform::FileSystem& files, const std::string& what) {
    std::string left;
    for (const std::string& name : files.names()) {
        for (const char* lane : io::lane_names) {
            if (!is_any_name_beside(name, lane, ".old") && !is_any_name_beside(name, lane, ".tmp")) continue;
            left += (left.empty() ? "; " : ", ") + name;
            // Lists a name once, even if it matches more than one lane.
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
    // Neither a text nor a problem: this is how a missing journal differs from an unreadable one.
    if (!files.exists(io::journal_name)) return {};
    // Ownership is checked before the content is read, so another user's journal is refused
    // whatever it says.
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
    // Keeps the reason of the failed read, but wraps it in the advice on what to do with the lane
    // images.
    if (read.problem) read.problem = unreadable(files, "it cannot be read (" + io::told_reason(read.problem) + ")");
    return read;
}

}  // namespace lane_split
