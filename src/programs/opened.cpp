#include "programs/opened.h"

#include "common/refusals.h"
#include "platform/platform.h"

#include <cctype>
#include <string>
#include <utility>

namespace programs {
namespace {

// Whether `name` is `stem`, a dot and more, in letters of either case as Windows names go.
bool extends(const std::string& name, const std::string& stem) {
    if (name.size() <= stem.size() + 1 || name[stem.size()] != '.') return false;
    for (std::size_t i = 0; i < stem.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(stem[i]))) {
            return false;
        }
    }
    return true;
}

// The last part of `path`, the name of the file in its folder.
std::string file_name_of(const std::string& path) {
    const std::size_t slash = path.find_last_of(platform::folder_separators());
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file beside `path` whose name is that of `path` and another extension, as Notepad saves
// "data.hex.txt" and File Explorer shows it as "data.hex"; empty when there is none.
std::string with_hidden_extension(const std::string& path) {
    const std::string stem = file_name_of(path);
    const std::size_t slash = path.find_last_of(platform::folder_separators());
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string found;
    platform::for_each_name_in(folder, [&](const std::string& name, bool file) {
        if (!file || !extends(name, stem)) return false;
        found = name;
        return true;
    });
    return found;
}

}  // namespace

io::Problem opening_problem(io::Problem problem, const char* why) {
    if (problem.cause != io::Cause::no_such_name) return io::worded(std::move(problem), why, io::not_read_through);
    const std::string& path = problem.file;
    problem.reason += " (looked for in " + platform::folder_of(path) + ")";
    const std::string near = with_hidden_extension(path);
    if (!near.empty()) {
        problem.reason += "; " + io::quote(near.data(), near.size(), near.size()) + " is there: rename it to " +
                          file_name_of(path) +
                          " (in File Explorer, tick View, \"File name extensions\" to see the whole name)";
    }
    return problem;
}

}  // namespace programs
