#include "split/file_steps.h"

#include "common/fingerprint.h"
#include "common/refusals.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

namespace lane_split {
namespace {

using platform::FileSystem;
using platform::Kind;

// Names tried for a new file beside another, of which no other process uses any.
constexpr int names_to_try = 100;

// Name number `attempt` for a new file beside `stem` of the process `process`: STEM.TAG-N.SUFFIX.
std::string name_beside(const std::string& stem, long process, int attempt, const char* suffix) {
    return stem + "." + std::to_string(process) + "-" + std::to_string(attempt) + suffix;
}

// Why a file named in the replacement is not read: what is no file, or another user's.
io::Problem refused(io::Problem problem) {
    return io::worded(std::move(problem), io::replaces_only_files, io::not_read_through);
}

// Reads `from` through, a buffer at a time, into `take`, which may stop it with a problem.
io::Problem read_through(io::Input& from, const std::function<io::Problem(const char*, std::size_t)>& take) {
    char buffer[1 << 14];
    for (;;) {
        const io::Read got = from.read(buffer, sizeof buffer);
        if (got.problem || got.bytes == 0) return got.problem;
        if (io::Problem problem = take(buffer, got.bytes)) return problem;
    }
}

// Copies the bytes of the file `from` into `to`, which `open_to` opens for writing, and closes
// `to`.
template <typename OpenTo>
io::Problem copy_into(FileSystem& files, const std::string& from, OpenTo open_to) {
    io::Result<std::unique_ptr<io::Input>> source = files.open(from, Kind::copy);
    if (source.problem) return refused(std::move(source.problem));
    io::Result<std::unique_ptr<platform::Writer>> to = open_to();
    if (to.problem) return to.problem;
    io::Problem problem =
        read_through(*source.value, [&to](const char* data, std::size_t size) { return to.value->write(data, size); });
    const io::Problem closed = to.value->close();
    return problem ? problem : closed;
}

// Reads the file at `path` through into `take`; none where nothing has that name.
io::Result<bool> read_if_there(FileSystem& files, const std::string& path,
                               const std::function<io::Problem(const char*, std::size_t)>& take, Kind kind) {
    // Looked up first: the problem of a name that is missing looks through the folder for a
    // name the user may have meant, which is of no use here.
    if (!files.exists(path)) return {false, {}};
    io::Result<std::unique_ptr<io::Input>> file = files.open(path, kind);
    if (file.problem.cause == io::Cause::no_such_name) return {false, {}};
    if (file.problem) return {true, refused(std::move(file.problem))};
    return {true, read_through(*file.value, take)};
}

}  // namespace

bool is_name_beside(const std::string& name, const std::string& stem, long process, const char* suffix) {
    for (int attempt = 0; attempt < names_to_try; ++attempt) {
        if (name == name_beside(stem, process, attempt, suffix)) return true;
    }
    return false;
}

// The process is read as the digits after STEM. up to the first '-', as name_beside() writes it.
bool is_any_name_beside(const std::string& name, const std::string& stem, const char* suffix) {
    const std::size_t start = stem.size() + 1, dash = name.find('-', start);
    if (name.compare(0, start, stem + ".") != 0 || dash == std::string::npos || dash == start || dash - start > 9) {
        return false;
    }
    long process = 0;
    for (std::size_t at = start; at < dash; ++at) {
        if (name[at] < '0' || name[at] > '9') return false;
        process = process * 10 + (name[at] - '0');
    }
    return is_name_beside(name, stem, process, suffix);
}

std::string free_name_beside(FileSystem& files, const std::string& stem, const char* suffix,
                             std::vector<std::string>& chosen) {
    for (int attempt = 0; attempt < names_to_try; ++attempt) {
        std::string name = name_beside(stem, files.process_number(), attempt, suffix);
        if (files.exists(name) || std::find(chosen.begin(), chosen.end(), name) != chosen.end()) continue;
        chosen.push_back(name);
        return name;
    }
    return "";
}

io::Problem write_and_close(platform::Writer& file, const std::string& text) {
    const io::Problem problem = file.write(text.data(), text.size());
    const io::Problem closed = file.close();
    return problem ? problem : closed;
}

io::Result<bool> copy_aside(FileSystem& files, const std::string& path, const std::string& kept) {
    bool made = false;
    io::Problem problem = copy_into(files, path, [&] {
        io::Result<std::unique_ptr<platform::Writer>> file = files.create(kept, Kind::copy);
        made = !file.problem;
        return file;
    });
    return {made, std::move(problem)};
}

io::Problem put_back_in_place(FileSystem& files, const std::string& kept, const std::string& path) {
    return copy_into(files, kept, [&] { return files.rewrite(path, Kind::copy); });
}

io::Result<std::optional<std::uint64_t>> digest_of_file(FileSystem& files, const std::string& path) {
    if (io::Problem problem = files.planted(path)) return {std::nullopt, refused(std::move(problem))};
    io::Fingerprint fingerprint;
    io::Result<bool> read = read_if_there(
        files, path,
        [&fingerprint](const char* data, std::size_t size) {
            fingerprint.add(data, size);
            return io::Problem{};
        },
        Kind::text);
    if (!read.value) return {std::nullopt, std::move(read.problem)};
    return {fingerprint.digest(), std::move(read.problem)};
}

io::Result<std::optional<std::string>> read_whole(FileSystem& files, const std::string& path, std::size_t limit) {
    std::string text;
    io::Result<bool> read = read_if_there(
        files, path,
        [&](const char* data, std::size_t size) {
            if (size > limit - text.size()) {
                return io::Problem{path, 0, "it has more than " + std::to_string(limit) + " bytes"};
            }
            text.append(data, size);
            return io::Problem{};
        },
        Kind::record);
    if (!read.value) return {std::nullopt, std::move(read.problem)};
    return {std::move(text), std::move(read.problem)};
}

io::Result<bool> begins(FileSystem& files, const std::string& path, const std::string& whole) {
    io::Result<std::unique_ptr<io::Input>> full = files.open(whole, Kind::copy);
    if (full.problem) return {false, refused(std::move(full.problem))};
    bool same = true;
    io::Result<bool> read = read_if_there(
        files, path,
        [&](const char* data, std::size_t size) {
            char buffer[1 << 14];
            for (std::size_t at = 0; at < size && same;) {
                const io::Read got = full.value->read(buffer, std::min(size - at, sizeof buffer));
                if (got.problem) return got.problem;
                same = got.bytes != 0 && std::memcmp(buffer, data + at, got.bytes) == 0;
                at += got.bytes;
            }
            return io::Problem{};
        },
        Kind::copy);
    return {read.value && same, std::move(read.problem)};
}

}  // namespace lane_split
