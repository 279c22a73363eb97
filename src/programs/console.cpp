/*
 * Prints through the platform layer and turns the outcome into an exit status. A failure of
 * standard output in answer() goes through report(), so it is told on standard error and gives 1.
 */
#include "programs/console.h"

#include "platform/platform.h"

#include <string>

namespace programs {

int answer(const char* tool, io::Arguments::Asked asked, const char* usage) {
    const std::string text =
        asked == io::Arguments::Asked::version ? std::string(tool) + " " + LANE_SPLIT_VERSION + "\n" : usage;
    platform::File out = platform::File::standard_output();
    io::Problem problem = out.write(text.data(), text.size());
    // After a good write the close can still fail, and that counts too; after a failed write its
    // problem is kept, and the destructor closes.
    if (!problem) problem = out.close();
    return problem ? report(tool, problem) : 0;
}

void warn_of_ignored(const char* tool, const io::Arguments& arguments, const char* does) {
    for (const std::string& argument : arguments.ignored) {
        platform::print_error(io::message(tool, io::ignored_argument(argument, tool, does, platform::folder_of("."))));
    }
}

int report(const char* tool, const io::Problem& problem) {
    platform::print_error(io::message(tool, problem));
    return 1;
}

// Any line end will do: the console gives Enter as "\r\n", a terminal as either.
int finish(int status) {
    if (!platform::owns_console_window()) return status;
    platform::print_error("Press Enter to close this window.");
    char byte = 0;
    // Other bytes typed before Enter are dropped; a failed read ends the wait as well.
    while (platform::read_standard_input(byte) && byte != '\n' && byte != '\r') {
    }
    return status;
}

}  // namespace programs
