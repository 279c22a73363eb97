#include "platform.h"

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

// _O_TEXT: the runtime writes every newline as a carriage return and a line feed.
int create_new(const std::string& path) {
    return _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_TEXT, _S_IREAD | _S_IWRITE);
}

std::string process_tag() { return std::to_string(_getpid()); }

#else

int create_new(const std::string& path) { return open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666); }

std::string process_tag() { return std::to_string(getpid()); }

#endif

}  // namespace platform
