// What both tools' mains say on the console besides their runs' messages: the usage and the
// version, the warning of an ignored argument, a problem that ends a run, and, in a console
// window of a tool's own, the request for Enter before it closes.
#pragma once

#include "common/arguments.h"
#include "common/problem.h"

namespace programs {

// Answers a request for the usage, printing `usage`, or for the version, on standard output;
// the exit status.
int answer(const char* tool, io::Arguments::Asked asked, const char* usage);

// Warns on standard error of each ignored argument, saying that `tool` `does` what it does in
// this folder instead.
void warn_of_ignored(const char* tool, const io::Arguments& arguments, const char* does);

// Prints the message of `problem` on standard error and gives the exit status of a failure.
int report(const char* tool, const io::Problem& problem);

// Ends the program with `status`: where it has its console window to itself, it asks for Enter
// on standard error and waits for it first (a line end or the end of standard input), so that
// its messages can be read before the window closes.
int finish(int status);

}  // namespace programs
