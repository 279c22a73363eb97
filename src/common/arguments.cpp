/*
 * Sorts the command line into one request, help or version, and a list of everything else, and
 * words the warning for an entry of that list.
 */
#include "common/arguments.h"

#include "common/problem.h"

namespace io {

Arguments read_arguments(int argc, const char* const* argv, bool windows) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Only the first request counts: "--version -h" leaves version asked for and puts "-h" in
        // `ignored`.
        if (arguments.asked == Arguments::Asked::run) {
            if (argument == "--help" || argument == "-h" || (windows && argument == "/?")) {
                arguments.asked = Arguments::Asked::help;
                continue;
            }
            if (argument == "--version") {
                arguments.asked = Arguments::Asked::version;
                continue;
            }
        }
        arguments.ignored.push_back(argument);
    }
    return arguments;
}

Problem ignored_argument(const std::string& argument, const char* tool, const char* does, const std::string& folder) {
    return warning("", 0,
                   quote(argument.data(), argument.size(), 64) + " is ignored: " + tool + " " + does + " in " + folder);
}

}  // namespace io
