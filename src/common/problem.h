// The one way a failure travels in both tools: a Problem returned from where it happened, with
// the reason taken there, up to the program that prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace io {

// Failures that a caller acts on rather than tells of, as the failing call found them: the name
// it was to make is taken already, or the name it was to use names nothing.
enum class Cause : unsigned char { other, name_taken, no_such_name };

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

// The reason as a message tells it: a warning's after "warning: ".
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
