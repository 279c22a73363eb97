// A hash of a file's text that takes no notice of how its lines end, "\r\n" or '\n': by it the
// recovery of a run that was stopped tells which of its files holds the new lane image that the
// run wrote, whatever the host made of its line ends. FNV-1a, 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace io {

class ContentHash {
public:
    void add(const char* data, std::size_t size) {
        for (const char* end = data + size; data != end; ++data) {
            // A '\r' counts only where no '\n' follows it.
            if (carriage_return_ && *data != '\n') take('\r');
            carriage_return_ = *data == '\r';
            if (!carriage_return_) take(*data);
        }
    }

    std::uint64_t value() const {
        ContentHash whole = *this;
        if (whole.carriage_return_) whole.take('\r');
        return whole.hash_;
    }

private:
    void take(char c) { hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001b3u; }

    std::uint64_t hash_ = 0xcbf29ce484222325u;
    bool carriage_return_ = false;
};

// The hash of a whole text.
inline std::uint64_t content_hash(const char* data, std::size_t size) {
    ContentHash hash;
    hash.add(data, size);
    return hash.value();
}

}  // namespace io
