// The steps that lane_split's replacement of its lane images and the recovery of a stopped run
// take on files, each made of the file system's primitives: a new file beside another under a
// name of this process's, a copy of an old image kept aside, a second name for one, its bytes
// written back, and a file read whole or as a digest.
#pragma once

#include "common/problem.h"
#include "platform/file_system.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lane_split {

// A new file, open for writing, and its name.
struct Made {
    std::string path;
    std::unique_ptr<platform::Writer> file;
};

// Creates a new file beside `stem` under the first name STEM.TAG-N.SUFFIX that nothing has,
// with TAG this process's number. A problem names the last name tried.
io::Result<Made> create_beside(platform::FileSystem& files, const std::string& stem, const char* suffix,
                               platform::Kind kind);

// Whether `name` is one that create_beside() or free_name_beside() may make beside `stem` with
// `suffix` in the process `process`; or, for is_any_name_beside(), in any process.
bool is_name_beside(const std::string& name, const std::string& stem, long process, const char* suffix);
bool is_any_name_beside(const std::string& name, const std::string& stem, const char* suffix);

// A name beside `stem`, STEM.TAG-N.SUFFIX as create_beside() makes them, that nothing has now;
// empty where every name tried is taken.
std::string free_name_beside(platform::FileSystem& files, const std::string& stem, const char* suffix);

// Copies the existing file `path` into a new file of this process's beside it, from which
// put_back_in_place() can write it back: its name, which on a failure, if not empty, names a
// file of this process's to remove.
io::Result<std::string> copy_aside(platform::FileSystem& files, const std::string& path);

// Writes the bytes of `kept` back into the existing file `path`, emptied first.
io::Problem put_back_in_place(platform::FileSystem& files, const std::string& kept, const std::string& path);

// How keep_aside() gave a file its second name.
enum class Kept {
    linked,    // a hard link, which leaves the file in its place until it is replaced
    reserved,  // an empty file of this process's, for the file to be moved onto
};

// Gives the file at `path` the second name `kept`, from which it can be put back after `path`
// has been replaced: a hard link where the file system has them and the file is this user's (a
// link to another user's file could not be removed again from a sticky folder such as /tmp);
// elsewhere a name reserved for it. Where something has that name already it fails. On a
// failure nothing of this call's is left.
io::Result<Kept> keep_aside(platform::FileSystem& files, const std::string& path, const std::string& kept);

// The io::digest_of() of the text of the file at `path`, its lines ended by '\n' as the tools
// write them; none, with no problem, where nothing has that name. A file of another user's in
// a shared folder, which may have been put there since, is a problem.
io::Result<std::optional<std::uint64_t>> digest_of_file(platform::FileSystem& files, const std::string& path);

// The bytes of the file at `path`; none, with no problem, where nothing has that name. A file of
// more than `limit` bytes is a problem, read no further.
io::Result<std::optional<std::string>> read_whole(platform::FileSystem& files, const std::string& path,
                                                  std::size_t limit);

// Whether the bytes of the file at `path` are the first bytes of the file `whole`, or all of them;
// false where nothing has the name `path`.
io::Result<bool> begins(platform::FileSystem& files, const std::string& path, const std::string& whole);

// Defers interruptions while it exists.
class SignalsDeferred {
public:
    explicit SignalsDeferred(platform::FileSystem& files) : files_(files) { files_.defer_signals(); }
    ~SignalsDeferred() { files_.restore_signals(); }
    SignalsDeferred(const SignalsDeferred&) = delete;
    SignalsDeferred& operator=(const SignalsDeferred&) = delete;

private:
    platform::FileSystem& files_;
};

}  // namespace lane_split
