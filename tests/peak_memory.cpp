// peak_memory FILE PROGRAM [ARG...]: runs PROGRAM and writes into FILE its peak resident memory
// in KiB; then ends as PROGRAM ended, with its exit status or its signal.
//
// The tests start a program with fork and exec, and Linux counts in the peak memory of the
// program what the forked process held before its exec: the test program's own memory, under
// a sanitizer tens of megabytes. Forked from this small program instead, which uses the C
// library alone and is linked as the tools are, the tool brings next to nothing of it along.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Ends this process as `status`, which wait() gave for the program: by the same signal, where
// a signal ended it, or else with the same exit status.
[[noreturn]] void end_as(int status) {
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: peak_memory FILE PROGRAM [ARG...]\n");
        return 126;
    }
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "peak_memory: %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        std::fprintf(stderr, "peak_memory: %s: %s\n", argv[2], std::strerror(errno));
        return 126;
    }
    std::FILE* const figure = std::fopen(argv[1], "w");
    if (figure == nullptr || std::fprintf(figure, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(figure) != 0) {
        std::fprintf(stderr, "peak_memory: %s: %s\n", argv[1], std::strerror(errno));
        return 126;
    }
    end_as(status);
}
