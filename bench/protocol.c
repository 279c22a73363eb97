/* COMPARISON FLOOR for bench/run.sh, not part of lane_split: the system calls that lane_split makes
 * on Linux for a run in its folder's lock, with its journal, and nothing else. Each call is the
 * tool's own, in the tool's order (strace lane_split shows them), with no check of what it returns
 * and no work between them but the split itself: the standard descriptors looked at, the lock
 * file made and its record written (the boot id read), the five names looked up, the word image
 * read, the journal written whole and moved to its name, four new images written with the old
 * ones' attributes, the entries "begun" and "placed" added to the journal, the four swaps, and
 * the removals. Linux only (renameat2). A time below this one is out of reach of the tool's way
 * of replacing the lanes; what lane_split takes above it is its own code. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

enum { words = 1021, header = 9 };
static char in[header + 9 * words + 1], out[4][header + 3 * words], journal[400];
static int sizes[4];
static const char *lanes[4] = {"data1.hex", "data2.hex", "data3.hex", "data4.hex"};
static const char *temporaries[4] = {"data1.hex.1-0.tmp", "data2.hex.1-0.tmp", "data3.hex.1-0.tmp",
                                     "data4.hex.1-0.tmp"};
static const char *backups[4] = {"data1.hex.1-0.old", "data2.hex.1-0.old", "data3.hex.1-0.old",
                                 "data4.hex.1-0.old"};
static struct stat status;
static int lock_file;

static void add_entry(const char *entry) {
    int fd = open(".lane_split.journal", O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (write(fd, entry, strlen(entry)) < 0) _exit(1);
    close(fd);
}

static void lock(void) {
    char text[512];
    struct utsname host;
    struct flock whole = {F_WRLCK, SEEK_SET, 0, 0, 0};
    int boot;
    lock_file = open(".lane_split.lock", O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    fcntl(lock_file, F_SETLK, &whole);
    uname(&host);
    boot = open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (read(boot, text, sizeof text) < 0) _exit(1);
    close(boot);
    snprintf(text, sizeof text, "%d 1 boot %s\n", (int)getpid(), host.nodename);
    if (pwrite(lock_file, text, strlen(text), 0) < 0) _exit(1);
    fchmod(lock_file, 0644);
    fstat(lock_file, &status);
    lstat(".lane_split.lock", &status);
}

static void look_up_names(void) {
    lstat(".lane_split.journal", &status);
    stat("data.hex", &status);
    for (int k = 0; k < 4; ++k) stat(lanes[k], &status);
    stat(".", &status);
    stat(".lane_split.journal", &status);
    stat(".lane_split.lock", &status);
    lstat("data.hex", &status);
    for (int k = 0; k < 4; ++k) lstat(lanes[k], &status);
    lstat("data.hex", &status);
}

static void split(void) {
    int fd = open("data.hex", O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    long got;
    fstat(fd, &status);
    fcntl(fd, F_SETFL, 0);
    got = read(fd, in, sizeof in);
    close(fd);
    for (int k = 0; k < 4; ++k) {
        int size = header;
        memcpy(out[k], "v2.0 raw\n", header);
        for (const char *word = in + header; word + 9 <= in + got && size < (int)sizeof out[k]; word += 9) {
            out[k][size++] = word[2 * k];
            out[k][size++] = word[2 * k + 1];
            out[k][size++] = '\n';
        }
        sizes[k] = size;
    }
}

static void write_journal(void) {
    int fd;
    for (int k = 0; k < 4; ++k) {
        lstat(lanes[k], &status);
        lstat(temporaries[k], &status);
        lstat(backups[k], &status);
    }
    lstat(".lane_split.journal.1-0.tmp", &status);
    memset(journal, 'j', sizeof journal);
    fd = open(".lane_split.journal.1-0.tmp", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (write(fd, journal, sizeof journal) < 0) _exit(1);
    close(fd);
    renameat2(AT_FDCWD, ".lane_split.journal.1-0.tmp", AT_FDCWD, ".lane_split.journal", RENAME_NOREPLACE);
}

static void write_lanes(void) {
    for (int k = 0; k < 4; ++k) {
        int fd = open(temporaries[k], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (write(fd, out[k], (size_t)sizes[k]) < 0) _exit(1);
        fstat(fd, &status);
        getxattr(lanes[k], "system.posix_acl_access", NULL, 0);
        fremovexattr(fd, "system.posix_acl_access");
        listxattr(lanes[k], NULL, 0);
        fstat(fd, &status);
        close(fd);
    }
}

int main(void) {
    sigset_t held, before;
    for (int fd = 0; fd < 3; ++fd) fstat(fd, &status);
    signal(SIGXFSZ, SIG_IGN);
    lock();
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, &before);
    look_up_names();
    split();
    write_journal();
    write_lanes();
    add_entry("begun\n");
    for (int k = 0; k < 4; ++k) renameat2(AT_FDCWD, temporaries[k], AT_FDCWD, lanes[k], RENAME_EXCHANGE);
    add_entry("placed\n");
    for (int k = 0; k < 4; ++k) unlink(temporaries[k]);
    unlink(".lane_split.journal");
    fstat(lock_file, &status);
    lstat(".lane_split.lock", &status);
    unlink(".lane_split.lock");
    close(lock_file);
    sigprocmask(SIG_SETMASK, &before, NULL);
    return 0;
}
