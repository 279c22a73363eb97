// What the platform does alike on every host, in terms of the host's own calls (host.h).
#include "platform/host.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

namespace platform {
namespace {

// Writes `data` to `fd` as text: the one place where a '\n' becomes "\r\n" on a host whose
// lines end so, a buffer at a time.
io::Problem write_text(int fd, const std::string& path, const char* data, std::size_t size) {
    if (!crlf_line_ends()) return write_bytes(fd, path, data, size);
    char buffer[1 << 14];
    std::size_t used = 0;
    for (const char* end = data + size; data != end; ++data) {
        if (*data == '\n') buffer[used++] = '\r';
        buffer[used++] = *data;
        if (used >= sizeof buffer - 1) {
            if (io::Problem problem = write_bytes(fd, path, buffer, used)) return problem;
            used = 0;
        }
    }
    return write_bytes(fd, path, buffer, used);
}

}  // namespace

// A file of text read back as the tools wrote it: each "\r\n" that File wrote for a '\n' is
// '\n' again. A '\r' at the end of what one read gave waits for the next.
class TextReader final : public io::Input {
public:
    explicit TextReader(File file) : file_(std::move(file)) {}

    io::Read read(char* buffer, std::size_t size) override {
        for (;;) {
            std::size_t have = 0;
            if (carriage_return_) buffer[have++] = '\r';
            carriage_return_ = false;
            const io::Read got = file_.read(buffer + have, size - have);
            if (got.problem) return got;
            have += got.bytes;
            const bool end = got.bytes == 0;
            std::size_t kept = 0;
            for (std::size_t i = 0; i < have; ++i) {
                if (buffer[i] == '\r' && i + 1 == have && !end) {
                    carriage_return_ = true;
                    break;
                }
                if (buffer[i] == '\r' && i + 1 < have && buffer[i + 1] == '\n') continue;
                buffer[kept++] = buffer[i];
            }
            if (kept > 0 || end) return {kept, {}};
        }
    }

    io::Problem rewind() override {
        carriage_return_ = false;
        return file_.rewind();
    }

private:
    File file_;
    bool carriage_return_ = false;
};

// What a call that opens `file` with `problem` gives.
template <typename Opened>
io::Result<std::unique_ptr<Opened>> opened(std::unique_ptr<Opened> file, io::Problem problem) {
    if (problem) return {nullptr, std::move(problem)};
    return {std::move(file), {}};
}

io::Result<std::unique_ptr<Writer>> HostFileSystem::create(const std::string& path, Kind kind) {
    auto file = std::make_unique<File>();
    io::Problem problem = file->create(path, kind);
    return opened<Writer>(std::move(file), std::move(problem));
}

io::Result<std::unique_ptr<Writer>> HostFileSystem::rewrite(const std::string& path, Kind kind) {
    auto file = std::make_unique<File>();
    io::Problem problem = file->rewrite(path, kind);
    return opened<Writer>(std::move(file), std::move(problem));
}

io::Result<std::unique_ptr<Writer>> HostFileSystem::append(const std::string& path, Kind kind) {
    auto file = std::make_unique<File>();
    io::Problem problem = file->append(path, kind);
    return opened<Writer>(std::move(file), std::move(problem));
}

io::Result<std::unique_ptr<io::Input>> HostFileSystem::open(const std::string& path, Kind kind) {
    File file;
    if (io::Problem problem = file.open(path)) return {nullptr, std::move(problem)};
    if (kind == Kind::text && crlf_line_ends()) return {std::make_unique<TextReader>(std::move(file)), {}};
    return {std::make_unique<File>(std::move(file)), {}};
}

std::vector<std::string> HostFileSystem::names() {
    std::vector<std::string> listed;
    for_each_name_in(".", [&listed](const std::string& name, bool) {
        listed.push_back(name);
        return false;
    });
    return listed;
}

void HostFileSystem::defer_signals() { deferred_.emplace(); }

void HostFileSystem::restore_signals() { deferred_.reset(); }

File::~File() { close(); }

File File::standard_output() {
    File file;
    file.fd_ = standard_output_descriptor();
    file.path_ = "standard output";
    file.text_ = true;
    return file;
}

io::Problem File::write(const char* data, std::size_t size) {
    return text_ ? write_text(fd_, path_, data, size) : write_bytes(fd_, path_, data, size);
}

bool print_error(const std::string& line) {
    const std::string text = line + '\n';
    return !write_text(2, "standard error", text.data(), text.size());
}

bool owns_console_window(unsigned processes_on_console, bool input_is_console, bool output_is_console) {
    return processes_on_console == 1 && input_is_console && output_is_console;
}

}  // namespace platform
