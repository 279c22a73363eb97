// The steps that lane_split's replacement of its lane images and the recovery of a stopped run
// take on files, each made of the file system's primitives: a free name beside another of this
// process's, a copy of an old image kept aside, its bytes written back, and a file read whole or
// as a digest.
#pragma once

#include "common/problem.h"
#include "platform/file_system.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lane_split {

// Whether `name` is one that free_name_beside() may give beside `stem` with `suffix` in the
// process `process`; or, for is_any_name_beside(), in any process.
bool is_name_beside(const std::string& name, const std::string& stem, long process, const char* suffix);
bool is_any_name_beside(const std::string& name, const std::string& stem, const char* suffix);

// The first name beside `stem`, STEM.TAG-N.SUFFIX with TAG this process's number, that nothing
// has now and that is not in `chosen`, which it is added to; empty where every name tried is
// taken.
std::string free_name_beside(platform::FileSystem& files, const std::string& stem, const char* suffix,
                             std::vector<std::string>& chosen);

// Writes `text` to `file` and closes it: the first problem of the two.
io::Problem write_and_close(platform::Writer& file, const std::string& text);

// Copies the existing file `path` into the new file `kept`, from which put_back_in_place() can
// write it back: true where `kept` was made, which on a failure is then to be removed.
io::Result<bool> copy_aside(platform::FileSystem& files, const std::string& path, const std::string& kept);

// Writes the bytes of `kept` back into the existing file `path`, emptied first.
io::Problem put_back_in_place(platform::FileSystem& files, const std::string& kept, const std::string& path);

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
