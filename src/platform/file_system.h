// The file system as lane_split's replacement of its lane images and the recovery of a stopped
// run reach it: primitives, each the host's own call (or the few calls the host needs for one
// step), with no rule of the tools' in them. HostFileSystem makes them on this machine; the
// tests give one in memory that fails any call on demand. Every call that can fail returns an
// io::Problem, or an io::Result, with the path it acted on and the system's reason, and the
// Cause where a caller acts on it.
#pragma once

#include "common/problem.h"
#include "common/streams.h"
#include "common/target.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What a file holds, for how it is written and read: text of the tools' own, whose lines end
// the host's way ("\r\n" on Windows; the tools write and read '\n'); a copy of another file's
// bytes, which keeps its line ends and, being of a file that may be more private than this
// user's new files, is readable by this user alone; or a record of the tools' own, bytes kept
// as they are and readable as their text is (the lock file's, which another user's run judges;
// a journal of another user's is refused unread).
enum class Kind { text, copy, record };

// A file open for writing.
class Writer : public io::Output {
public:
    // Gives this new file what a shell's redirect would have kept of `model`, an existing
    // target: on POSIX hosts its owner and group (where this user may give them: see
    // Target::in_place), its access ACL and user.* extended attributes (on Linux) and its mode;
    // on Windows its read-only attribute.
    virtual io::Problem take_attributes(const io::Target& model) = 0;
    // Closes the file: its last data may only fail to reach the disk here.
    virtual io::Problem close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The file that writing to `name` must reach: see platform::write_target().
    virtual io::Target target(const std::string& name) = 0;

    // Creates `path` for writing, if nothing has that name (Cause::name_taken where something
    // does).
    virtual io::Result<std::unique_ptr<Writer>> create(const std::string& path, Kind kind) = 0;
    // Opens the existing file `path` for writing, emptied, as a shell's redirect does: it stays
    // the same file, with its owner, group, permissions and ACL.
    virtual io::Result<std::unique_ptr<Writer>> rewrite(const std::string& path, Kind kind) = 0;
    // Opens the existing file `path` for writing at its end: each write is added to it, in one
    // step that a kill leaves done or not begun, where it is of a few bytes within one page of
    // the file.
    virtual io::Result<std::unique_ptr<Writer>> append(const std::string& path, Kind kind) = 0;
    // Opens the file `path` for reading, as `kind` was written, as File::open() does
    // (Cause::no_such_name where nothing has that name).
    virtual io::Result<std::unique_ptr<io::Input>> open(const std::string& path, Kind kind) = 0;

    // Whether anything has the name `path`, even a link that leads nowhere.
    virtual bool exists(const std::string& path) = 0;
    // Whether `path` names a file itself: not a link (even to a file), a folder or a device.
    virtual bool is_file(const std::string& path) = 0;
    // The names in the current folder but "." and "..", in the order the system lists them.
    virtual std::vector<std::string> names() = 0;
    // Whether the file at `path` belongs to the user this process acts as (always on Windows,
    // where a folder is not shared with other users' processes so).
    virtual bool owned(const std::string& path) = 0;
    // The problem with the file at `path`, if any, where another user may have put it in the way
    // of this user's files in a shared folder (see write_target()); none on Windows.
    virtual io::Problem planted(const std::string& path) = 0;

    // Gives the file `from` the second name `to`, a hard link, where nothing has that name
    // (Cause::name_taken where something does); fails where the file system has no links.
    virtual io::Problem link(const std::string& from, const std::string& to) = 0;
    // Puts `from` in the place of `to`, which may exist: in one step where the host allows.
    // Problems name `to`.
    virtual io::Problem rename(const std::string& from, const std::string& to) = 0;
    // The same, only while nothing has the name `to`: where something does, it fails with
    // Cause::name_taken and changes nothing.
    virtual io::Problem rename_to_free_name(const std::string& from, const std::string& to) = 0;
    // Swaps the files named `a` and `b` in one step, where the host and the file system can
    // (Linux, on most of its file systems); fails, changing nothing, where they cannot.
    virtual io::Problem exchange(const std::string& a, const std::string& b) = 0;
    // Removes a file, also one that is read-only.
    virtual io::Problem remove(const std::string& path) = 0;

    // A number of this process's that no other process running now has: its process ID.
    virtual long process_number() = 0;
    // Whether the process `number` of this machine runs still. On POSIX hosts it is not asked,
    // and false: a journal is read in the folder's lock, which no other run holds then. On
    // Windows runs of two sessions in one folder do not lock each other out.
    virtual bool process_running(long number) = 0;

    // Between these two an interruption (Ctrl-C, SIGTERM, a closed console) is deferred: it ends
    // the process only once they are over, so that what is done in between is never left half
    // done by one.
    virtual void defer_signals() = 0;
    virtual void restore_signals() = 0;
};

}  // namespace platform
