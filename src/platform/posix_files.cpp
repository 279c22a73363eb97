// The platform's files on Linux and other POSIX hosts: opening, creating and writing them, what a
// name leads to, and the calls that rename and remove.
#include "platform/host.h"
#include "platform/platform.h"
#include "platform/posix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/limits.h>
#include <sys/xattr.h>
#endif

namespace platform {

using posix::failed;
using posix::open_again;
using posix::problem;

namespace {

// What a file of `mode` is, where it is neither a file nor a directory.
const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// The problem with the file that `status` tells of, at `path`, if it is no file: a directory
// with the system's reason, anything else as what it is, at the end of links at `via` if not
// empty.
io::Problem no_file(const std::string& path, const struct stat& status, const std::string& via) {
    if (S_ISREG(status.st_mode)) return {};
    if (S_ISDIR(status.st_mode)) return problem(path, EISDIR);
    return {path, 0, kind_of(status.st_mode), io::Cause::not_a_file, io::Severity::error, via};
}

// Puts in `path`, a symbolic link, the path that it leads to.
io::Problem follow(std::string& path) {
    char next[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), next, sizeof next);
    if (length < 0) return failed(path);
    if (length == static_cast<ssize_t>(sizeof next)) return problem(path, ENAMETOOLONG);
    // A relative link is relative to the directory that holds it.
    const std::size_t slash = path.rfind('/');
    const std::string dir = next[0] == '/' || slash == std::string::npos ? "" : path.substr(0, slash + 1);
    path = dir + std::string(next, static_cast<std::size_t>(length));
    return {};
}

// Finds the directory that holds `path`, as the system does.
io::Problem holder_of(const std::string& path, struct stat& folder) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return stat(name.c_str(), &folder) == 0 ? io::Problem{} : failed(name);
}

// The user this process acts as, asked once rather than for each lane image.
uid_t effective_user() {
    static const uid_t user = geteuid();
    return user;
}

// The problem with the link or file at `path`, that `status` tells of, if another user may have
// put it in a lane image's way: in a sticky world-writable folder (/tmp) the kernel follows a
// link, and opens an existing file for writing, only if this user or the folder's owner owns it
// (fs.protected_symlinks, fs.protected_regular). The tools keep that rule in a sticky folder that
// its group may write too (a lab's shared folder, 1770 or 3770), where others may put a link as
// well, and which Linux's rules cover only in part (fs.protected_regular=2, for files); they keep
// it whatever the system is set to, since lane_split reaches the file by rename(), which neither
// rule checks, and hold root to it as the kernel does; and the tools read nothing through such a
// link either. `via` names the file at the end of links, which the refusal is about.
io::Problem untrusted(const std::string& path, const struct stat& status, const std::string& via) {
    if (status.st_uid == effective_user()) return {};
    struct stat folder {};
    if (io::Problem unknown = holder_of(path, folder)) return unknown;
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!shared || status.st_uid == folder.st_uid) return {};
    const io::Cause cause = S_ISLNK(status.st_mode) ? io::Cause::others_link : io::Cause::others_file;
    return {path, 0, std::strerror(EACCES), cause, io::Severity::error, via};
}

// Linux gives up after as many links; a longer chain is taken for a loop.
constexpr int max_links = 40;

// Where the links from a name end, as far as the kernel would follow them for this user (see
// untrusted()): the path of what they end at, what the system tells of it, and how many links
// were followed; not found where nothing is there, or, with `error` set, where a link is refused
// or cannot be followed.
struct Followed {
    std::string path;
    struct stat status {};
    int links = 0;
    bool found = false;
    io::Problem error;
};

Followed follow_links(const std::string& name) {
    Followed end;
    end.path = name;
    for (;; ++end.links) {
        if (lstat(end.path.c_str(), &end.status) != 0) {
            if (errno != ENOENT) end.error = failed(end.path);
            return end;
        }
        if (!S_ISLNK(end.status.st_mode)) {
            end.found = true;
            return end;
        }
        end.error = untrusted(end.path, end.status, end.links == 0 ? "" : end.path);
        if (!end.error) end.error = end.links == max_links ? problem(end.path, ELOOP) : follow(end.path);
        if (end.error) return end;
    }
}

// The same for a lane image to write, which `target` names: false also where the file at the
// end of the links is not to be written.
bool follow_links(io::Target& target, struct stat& status) {
    Followed end = follow_links(target.path);
    target.path = std::move(end.path);
    target.error = std::move(end.error);
    status = end.status;
    if (!end.found) return false;
    const std::string via = end.links == 0 ? "" : target.path;
    target.error = no_file(target.path, status, via);
    if (!target.error) target.error = untrusted(target.path, status, via);
    return !target.error;
}

#ifdef __linux__
// The POSIX access ACL, as Linux keeps it: an extended attribute of the file.
constexpr char acl_name[] = "system.posix_acl_access";

// Gives the open file `fd`, named `path`, the access ACL of the file `model`, or none where it
// has none: a new file may have taken one from its folder's default ACL. A file system without
// extended attributes has no ACL to copy.
io::Problem copy_acl(const std::string& model, int fd, const std::string& path) {
    // Its size is asked first: most lane images have no ACL, and then no room is made for one.
    std::vector<char> acl;
    ssize_t size = getxattr(model.c_str(), acl_name, nullptr, 0);
    while (size > 0) {
        acl.resize(static_cast<std::size_t>(size));
        size = getxattr(model.c_str(), acl_name, acl.data(), acl.size());
        if (size >= 0 || errno != ERANGE) break;
        size = getxattr(model.c_str(), acl_name, nullptr, 0);  // it grew meanwhile
    }
    if (size >= 0) {
        return fsetxattr(fd, acl_name, acl.data(), static_cast<std::size_t>(size), 0) == 0 ? io::Problem{}
                                                                                           : failed(path);
    }
    if (errno == ENOTSUP) return {};
    if (errno != ENODATA) return failed(model);
    if (fremovexattr(fd, acl_name) == 0 || errno == ENODATA || errno == ENOTSUP) return {};
    return failed(path);
}

// The value of the extended attribute `name` of the file `model`, asked for its size first.
bool attribute_of(const std::string& model, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t size = getxattr(model.c_str(), name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = getxattr(model.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;  // ERANGE: it grew meanwhile
    }
}

// Gives the open file `fd`, named `path`, the user's extended attributes (user.*) of the file
// `model`, as a redirect into the model would keep them: a file manager's tags and comments.
io::Problem copy_user_attributes(const std::string& model, int fd, const std::string& path) {
    std::vector<char> names;
    ssize_t size = listxattr(model.c_str(), nullptr, 0);
    if (size > 0) {
        names.resize(static_cast<std::size_t>(size));
        size = listxattr(model.c_str(), names.data(), names.size());
    }
    if (size < 0) return errno == ENOTSUP ? io::Problem{} : failed(model);
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
        if (std::strncmp(name, "user.", 5) != 0) continue;
        if (!attribute_of(model, name, value)) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return failed(model);
        }
        if (fsetxattr(fd, name, value.data(), value.size(), 0) != 0) return failed(path);
    }
    return {};
}
#else
// Elsewhere ACLs and extended attributes are not copied.
io::Problem copy_acl(const std::string&, int, const std::string&) { return {}; }
io::Problem copy_user_attributes(const std::string&, int, const std::string&) { return {}; }
#endif

}  // namespace

bool HostFileSystem::owned(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && status.st_uid == effective_user();
}

io::Problem HostFileSystem::planted(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return errno == ENOENT ? io::Problem{} : failed(path);
    return untrusted(path, status, "");
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char full[PATH_MAX];
    const std::string found = realpath(folder.c_str(), full) != nullptr ? full : folder;
    return found.back() == '/' ? found : found + "/";
}

// What the path names is looked at first, so that a device is never opened: opening one can
// have effects of its own (a watchdog starts, a tape rewinds once closed). Its links are
// followed by hand, so that none is read through that another user put in a shared folder,
// and the file at their end is opened without following a link: a link put there since is
// refused. What was opened is looked at again, in case something else took the name
// meanwhile, and O_NONBLOCK keeps a FIFO without a writer from holding the open until then.
io::Problem File::open(const std::string& path) {
    close();
    path_ = path;
    text_ = false;
    Followed end = follow_links(path);
    if (!end.found) {
        if (!end.error) return problem(path, ENOENT);
        // Told of the name that was asked for: its `via` names a link further on.
        end.error.file = path;
        return end.error;
    }
    struct stat status = end.status;
    if (io::Problem not_a_file = no_file(path, status, "")) return not_a_file;
    fd_ = open_again(end.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd_ < 0) return failed(path);
    io::Problem opened = fstat(fd_, &status) == 0 ? no_file(path, status, "") : failed(path);
    // O_NONBLOCK is the only status flag the file was opened with.
    if (!opened && fcntl(fd_, F_SETFL, 0) != 0) opened = failed(path);
    if (opened) close();
    return opened;
}

// Text and records of the tools' own are created as any program creates a file, 0666 less the
// umask.
io::Problem File::create(const std::string& path, Kind kind) {
    close();
    path_ = path;
    text_ = kind == Kind::text;
    fd_ = open_again(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kind == Kind::copy ? 0600 : 0666);
    if (fd_ >= 0) return {};
    const int error = errno;
    if (error != EACCES && error != EPERM && error != EROFS) return problem(path, error);
    return {folder_of(path), 0, std::strerror(error), io::Cause::folder_refused};
}

// The path is a target, whose links have been followed: a link put there since is refused.
io::Problem File::open_existing(const std::string& path, Kind kind, int how) {
    close();
    path_ = path;
    text_ = kind == Kind::text;
    fd_ = open_again(path, O_WRONLY | how | O_NOFOLLOW | O_CLOEXEC);
    return fd_ < 0 ? failed(path) : io::Problem{};
}

io::Problem File::rewrite(const std::string& path, Kind kind) { return open_existing(path, kind, O_TRUNC); }

io::Problem File::append(const std::string& path, Kind kind) { return open_existing(path, kind, O_APPEND); }

// The owner and group first, since a change of owner clears the set-user-ID and set-group-ID
// bits; then the ACL, which sets the mode's group bits to its mask; the mode last, compared
// with what the file has, which its folder's default ACL may have chosen rather than the umask.
io::Problem File::take_attributes(const io::Target& model) {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return failed(path_);
    if ((status.st_uid != model.owner || status.st_gid != model.group) && fchown(fd_, model.owner, model.group) != 0) {
        return failed(path_);
    }
    if (io::Problem problem = copy_acl(model.path, fd_, path_)) return problem;
    if (io::Problem problem = copy_user_attributes(model.path, fd_, path_)) return problem;
    if (fstat(fd_, &status) != 0) return failed(path_);
    if ((status.st_mode & 07777) == model.mode) return {};
    return fchmod(fd_, model.mode) == 0 ? io::Problem{} : failed(path_);
}

io::Read File::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, size < SSIZE_MAX ? size : SSIZE_MAX);
        if (got >= 0) return {static_cast<std::size_t>(got), {}};
        if (errno != EINTR) return {0, failed(path_)};
    }
}

io::Problem File::rewind() { return lseek(fd_, 0, SEEK_SET) == 0 ? io::Problem{} : failed(path_); }

io::Problem File::close() {
    if (fd_ < 0) return {};
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? io::Problem{} : failed(path_);
}

// Whether this process belongs to `group`, as its effective group or a supplementary one.
bool in_group(gid_t group) {
    if (group == getegid()) return true;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// Whether the new image must be written into the existing file `path`, which `status` tells
// of, because a new file of this process's could not be given its owner and group: root
// gives any; another user keeps the owner only if it is theirs, and the group if they belong
// to it or a new file takes it from a set-group-ID folder. A file of another user's in a
// sticky folder (as /tmp), where only its owner may replace it, is not written into: there it
// may have been put to catch what this user writes. Its replacement is refused instead.
bool must_write_in_place(const std::string& path, const struct stat& status) {
    const uid_t user = effective_user();
    if (user == 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_uid == user && in_group(status.st_gid)) return false;
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat holder {};
    if (stat(folder.c_str(), &holder) != 0) return false;  // then the replacement fails with the reason
    if (status.st_uid != user) return (holder.st_mode & S_ISVTX) == 0;
    return (holder.st_mode & S_ISGID) == 0 || holder.st_gid != status.st_gid;
}

// Whether the user may write the file `path`, which `status` tells of: as the system would let
// them, ACLs included. Root, whom the system lets write anything, by its write bits alone.
bool may_write(const std::string& path, const struct stat& status) {
    if (effective_user() == 0) return (status.st_mode & 0222) != 0;
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno != EACCES;
}

// Whose the file `path` is, which `status` tells of and which the user may not write, and whose
// its folder: the user's own, which they may make writable; another user's (root's, made by a run
// with sudo) in the user's own folder, which they may remove; or another user's in a folder of
// another user's (where the example is installed).
io::Cause not_writable(const std::string& path, const struct stat& status) {
    if (status.st_uid == effective_user()) return io::Cause::read_only;
    struct stat folder {};
    if (holder_of(path, folder) || folder.st_uid != effective_user()) return io::Cause::someone_elses;
    return status.st_uid == 0 ? io::Cause::roots_in_own_folder : io::Cause::others_in_own_folder;
}

io::Target HostFileSystem::target(const std::string& name) {
    io::Target target;
    target.path = name;
    struct stat status {};
    if (!follow_links(target, status)) return target;
    if (!may_write(target.path, status)) {
        target.error = {target.path, 0, std::strerror(EACCES), not_writable(target.path, status)};
        return target;
    }
    target.exists = true;
    target.mode = status.st_mode & 07777;
    target.owner = status.st_uid;
    target.group = status.st_gid;
    target.in_place = must_write_in_place(target.path, status);
    return target;
}

bool HostFileSystem::exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool HostFileSystem::is_file(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

const char* folder_separators() { return "/"; }

// A name that the listing does not tell the kind of is looked up; one that cannot be is no file.
void for_each_name_in(const std::string& folder, const std::function<bool(const std::string&, bool)>& take) {
    DIR* const listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool file = false;
#ifdef DT_REG
        if (entry->d_type == DT_REG) {
            file = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
#endif
        {
            struct stat status {};
            file = stat((folder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode);
        }
        if (take(name, file)) break;
    }
    closedir(listing);
}

FileIdentity identify(const std::string& name) {
    struct stat status {};
    if (stat(name.c_str(), &status) != 0) return {};
    return {true, static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

io::Problem HostFileSystem::exchange(const std::string& a, const std::string& b) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? io::Problem{} : failed(b);
#else
    (void)a;
    return problem(b, ENOSYS);
#endif
}

io::Problem HostFileSystem::link(const std::string& from, const std::string& to) {
    return ::link(from.c_str(), to.c_str()) == 0 ? io::Problem{} : failed(to);
}

io::Problem HostFileSystem::rename(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? io::Problem{} : failed(to);
}

// Linux refuses in the rename itself, where the file system can. Elsewhere a hard link, which
// no file system makes over an existing name, and the removal of the old name do the same in
// two steps. Where there are no links either (exFAT through FUSE) the name is looked up just
// before: while the runs in a folder take turns (FolderLock), only another program could come
// in between.
io::Problem HostFileSystem::rename_to_free_name(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return failed(to);
#endif
    if (::link(from.c_str(), to.c_str()) == 0) return remove(from);
    if (errno == EEXIST) return failed(to);
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) return problem(to, EEXIST);
    if (errno != ENOENT) return failed(to);
    return rename(from, to);
}

io::Problem HostFileSystem::remove(const std::string& path) {
    return unlink(path.c_str()) == 0 ? io::Problem{} : failed(path);
}

}  // namespace platform
