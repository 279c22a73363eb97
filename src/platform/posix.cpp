// The platform on Linux and other POSIX hosts: the process, its standard streams and signals,
// and large pages. posix_files.cpp has the files, posix_lock.cpp the folder's lock.
#include "platform/posix.h"
#include "platform/host.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace posix {

io::Problem problem(const std::string& path, int error) {
    const io::Cause cause = error == EEXIST   ? io::Cause::name_taken
                            : error == ENOENT ? io::Cause::no_such_name
                                              : io::Cause::other;
    return {path, 0, std::strerror(error), cause};
}

io::Problem failed(const std::string& path) { return problem(path, errno); }

int open_again(const std::string& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

}  // namespace posix

using posix::failed;
using posix::problem;

namespace {

// The signals that DeferredSignals defers, the signal mask it puts back, and how many of them
// are nested.
sigset_t interruptions;
sigset_t mask_before;
int deferrals = 0;

// Whether the process was started without standard output.
bool without_output = false;

// Gives the standard descriptor `fd`, if the process was started without it, the null device
// (or, where that cannot be opened, the root folder, which takes no write either): a file opened
// later would take the lowest free number, and receive what is written to that stream. False
// where it was open.
bool stand_in_for(int fd) {
    struct stat status {};
    if (fstat(fd, &status) == 0 || errno != EBADF) return false;
    int opened = posix::open_again("/dev/null", O_RDWR);
    if (opened < 0) opened = posix::open_again("/", O_RDONLY);
    if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        ::close(opened);
    }
    return true;
}

}  // namespace

bool crlf_line_ends() { return false; }

bool HostFileSystem::process_running(long) { return false; }

long HostFileSystem::process_number() {
    // Asked once: it names each file a run makes. The tools never fork, so it stays theirs.
    static const long number = static_cast<long>(getpid());
    return number;
}

bool read_standard_input(char& byte) {
    for (;;) {
        const ssize_t got = ::read(0, &byte, 1);
        if (got >= 0 || errno != EINTR) return got == 1;
    }
}

// A terminal window does not close when a program on it ends.
bool owns_console_window() { return false; }

io::Problem write_bytes(int fd, const std::string& path, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size < SSIZE_MAX ? size : SSIZE_MAX);
        if (done < 0) {
            if (errno == EINTR) continue;
            return failed(path);
        }
        if (done == 0) return problem(path, ENOSPC);
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return {};
}

int standard_output_descriptor() { return without_output ? -1 : 1; }

// The descriptors in their order, each taking the lowest free number: those below it are open.
Started start() {
    stand_in_for(0);
    without_output = stand_in_for(1);
    stand_in_for(2);
    signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&interruptions);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&interruptions, sig);
    return {without_output ? problem("standard output", EBADF) : io::Problem{}};
}

// A signal held back here stays pending and, its action being the default, ends the process
// as soon as the mask is put back, when the outermost of nested deferrals ends.
DeferredSignals::DeferredSignals() {
    if (deferrals++ == 0) sigprocmask(SIG_BLOCK, &interruptions, &mask_before);
}

DeferredSignals::~DeferredSignals() {
    if (--deferrals == 0) sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

// The slabs are reserved at once, but take memory only as they are written: a join of small
// lanes never asks for one, and one of four lanes of the largest memory fills all.
std::uint8_t* LargePages::slab() {
    constexpr std::size_t large_page = io::Slabs::slab_size;
    if (mapping_ == nullptr && size_ > 0) {
        mapping_ = mmap(nullptr, size_ + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping_ == MAP_FAILED) {
            mapping_ = nullptr;
            size_ = 0;  // none: the heap serves
            return nullptr;
        }
        const auto at = reinterpret_cast<std::uintptr_t>(mapping_);
        first_ = static_cast<std::uint8_t*>(mapping_) + (large_page - at % large_page) % large_page;
#ifdef MADV_HUGEPAGE
        madvise(first_, size_, MADV_HUGEPAGE);  // a hint: without it the pages are small, and no worse
#endif
    }
    if (size_ - used_ < io::Slabs::slab_size) return nullptr;
    std::uint8_t* const slab = first_ + used_;
    used_ += io::Slabs::slab_size;
    return slab;
}

LargePages::~LargePages() {
    if (mapping_ != nullptr) munmap(mapping_, size_ + io::Slabs::slab_size);
}

}  // namespace platform
