// The one way a failure travels in both tools: a Problem returned from where it happened, with
// the reason taken there, up to the program that prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace io {

// What the failing call found, where a caller acts on it or words it: the name it was to make is
// taken already, or the name it was to use names nothing; or the system would not let the tools
// have the file, which the tools word for the user (see common/refusals.h). The reason is the
// system's own, or, for what is no file, what it is ("a FIFO").
enum class Cause : unsigned char {
    other,
    name_taken,
    no_such_name,
    not_a_file,            // a FIFO, a device, a socket: the reason says which
    others_link,           // a link of another user's in a shared folder, which the system would not follow
    others_file,           // a file of another user's in a shared folder, which the system would not write to
    read_only,             // a file of the user's own that they may not write
    someone_elses,         // a file of another user's that the user may not write, in another user's folder
    roots_in_own_folder,   // a file of root's that the user may not write, in the user's own folder
    others_in_own_folder,  // the same, of another user's
    folder_refused,        // no new file can be made in the folder, which the problem names
    held_open,             // another program holds the file open without sharing it (Windows)
};

// How much a problem weighs: an error stops what it is about; a warning tells of a likely
// mistake, or of something left behind, in a run that goes on; a notice tells of something done
// that the user did not ask for (a stopped run finished or undone).
enum class Severity : unsigned char { error, warning, notice };

// What went wrong, and where: a message "FILE:LINE: REASON", or "FILE: REASON" when the
// problem is with the whole file (line 0). No reason means no problem, so a function that can
// fail returns a Problem and an empty one is success.
struct Problem {
    std::string file;
    std::uint64_t line = 0;
    std::string reason;
    Cause cause = Cause::other;
    Severity severity = Severity::error;
    // For a refusal found at the end of links: the file there, which the refusal is about.
    std::string via = {};

    explicit operator bool() const { return !reason.empty(); }

    // Whether the problem is with a folder, which is named with a separator at its end.
    bool of_folder() const { return !file.empty() && (file.back() == '/' || file.back() == '\\'); }
};

// A warning of `file` at `line` (0 for the whole file).
inline Problem warning(std::string file, std::uint64_t line, std::string reason) {
    return {std::move(file), line, std::move(reason), Cause::other, Severity::warning};
}

// A notice, of no file.
inline Problem notice(std::string reason) { return {"", 0, std::move(reason), Cause::other, Severity::notice}; }

// The reason as a message tells it: a warning's after "warning: ", and that of a file held open
// or of a folder that takes no new file in the tools' words.
std::string told_reason(const Problem& problem);

// What a call that makes something gives: its value, or else the problem that kept it from it.
template <typename Value>
struct Result {
    Value value{};
    Problem problem;
};

// The one line that tells of `problem`, without its line end: "TOOL: FILE:LINE: REASON", or
// "TOOL: REASON" for a problem of no file, REASON as told_reason() tells it. A control character in it, which a
// folder's name may hold, is written as \xHH.
std::string message(const char* tool, const Problem& problem);

// The text of `bytes` in double quotes, at most `shown` of them followed by "..." when there
// are more. Control and non-ASCII bytes, backslashes and quotes are escaped, so that the
// message stays one line of plain text.
std::string quote(const char* bytes, std::size_t length, std::size_t shown);

}  // namespace io
