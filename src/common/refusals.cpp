/*
 * Words what the system refused, in two stages. worded() picks a sentence by the problem's cause
 * and works in the explanation its caller passes. told_reason() runs later, when message() builds
 * the line, and words the two causes that worded() lets through for it: a file held open and a
 * folder that takes no new file. Their cause must therefore stay set until then.
 */
#include "common/refusals.h"

#include <utility>

namespace io {
namespace {

constexpr char others_link[] = "a link of another user's in a shared folder";
constexpr char others_file[] = "a file of another user's in a shared folder";
constexpr char not_replaced[] = "lane_split does not replace it, as the system would not write to it";

constexpr char read_only[] =
    "it is read-only, and lane_split does not replace a lane image that is kept from being written: make it "
    "writable (chmod u+w, or untick Read-only in its Properties) to have it replaced";

// The user's own copy of the folder is the way out, as where the example is installed.
constexpr char someone_elses[] =
    "it belongs to another user, and lane_split does not replace a lane image that it may not write: copy "
    "data.hex to a folder of your own and run lane_split there";

constexpr char held_open[] =
    "another program holds it open and keeps others from it: close it there (in the simulator or an editor) "
    "and try again";

constexpr char no_new_file[] =
    ": no new file can be made in this folder, where lane_split makes its new lane images: copy data.hex to a "
    "folder of your own and run lane_split there";

// With no `via`, "a FIFO, not a file" and `replaces_only_files` give "it is a FIFO, not a file:
// lane_split replaces only files". A `via` is quoted at its full size, so it is never cut short.
std::string refusal(const std::string& via, const std::string& what, const char* why) {
    const std::string subject =
        via.empty() ? "it is " : "it leads to " + quote(via.data(), via.size(), via.size()) + ", ";
    return subject + what + ": " + why;
}

// A file of root's (made by a run with sudo) or of another user's in the user's own folder: its
// owner's leave is not needed to remove it.
std::string in_own_folder(const Problem& problem) {
    return std::string("it belongs to ") + (problem.cause == Cause::roots_in_own_folder ? "root" : "another user") +
           ", and lane_split does not replace a lane image that it may not write: the folder is yours, so remove "
           "it (rm " +
           problem.file + ") and run lane_split again";
}

// The reason of a refusal, or none for any other problem.
std::string refusal_reason(const Problem& problem, const char* why, const char* link_refused) {
    // others_file takes neither of the caller's texts, as its explanation is the same everywhere.
    // The empty string of the default case tells worded() to change nothing.
    switch (problem.cause) {
        case Cause::not_a_file:
            return refusal(problem.via, problem.reason + ", not a file", why);
        case Cause::others_link:
            return refusal(problem.via, others_link, link_refused);
        case Cause::others_file:
            return refusal(problem.via, others_file, not_replaced);
        case Cause::read_only:
            return read_only;
        case Cause::someone_elses:
            return someone_elses;
        case Cause::roots_in_own_folder:
        case Cause::others_in_own_folder:
            return in_own_folder(problem);
        default:
            return "";
    }
}

}  // namespace

Problem worded(Problem problem, const char* why, const char* link_refused) {
    std::string reason = refusal_reason(problem, why, link_refused);
    if (reason.empty()) return problem;
    // The reason is complete by now, `via` included. Clearing cause and `via` makes a second call
    // return the problem unchanged, but callers can no longer act on the cause.
    problem.reason = std::move(reason);
    problem.cause = Cause::other;
    problem.via.clear();
    return problem;
}

std::string told_reason(const Problem& problem) {
    // held_open drops the reason it came with, while folder_refused keeps its own and adds to it.
    // Severity is looked at separately, so either can also be a warning.
    std::string reason = problem.cause == Cause::held_open        ? std::string(held_open)
                         : problem.cause == Cause::folder_refused ? problem.reason + no_new_file
                                                                  : problem.reason;
    return problem.severity == Severity::warning ? "warning: " + reason : reason;
}

}  // namespace io
