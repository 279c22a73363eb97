// The command line. The tools take no arguments and read no configuration; a user who gives one
// is asking for help, for the version, or most likely expects a file of that name to be read,
// which the tools do not do: they say so.
#pragma once

#include "common/problem.h"

#include <string>
#include <vector>

namespace io {

struct Arguments {
    enum class Asked { run, help, version };
    Asked asked = Asked::run;
    std::vector<std::string> ignored;  // the arguments that change nothing, in order
};

// Reads argv[1] on: "--help" and "-h", and on Windows "/?", ask for the usage, "--version" for
// the version; the first of those wins. Any other argument is ignored.
Arguments read_arguments(int argc, const char* const* argv, bool windows);

// The warning of an ignored argument: `does` says what the tool does instead, in the folder
// `folder`, e.g. "always splits data.hex".
Problem ignored_argument(const std::string& argument, const char* tool, const char* does, const std::string& folder);

}  // namespace io
