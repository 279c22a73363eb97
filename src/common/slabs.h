// Large blocks of memory for a core that keeps much, from wherever its host gives them cheapest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace io {

// Memory in slabs of slab_size bytes, each kept until the Slabs goes. A host may back them
// with large pages: filling 2 MiB of those takes one page fault where small pages take 512,
// which on a virtual machine costs more than the writes that fill them.
class Slabs {
public:
    static constexpr std::size_t slab_size = std::size_t{1} << 21;

    virtual ~Slabs() = default;

    // A slab, not cleared; null when there is none, and the core takes its memory elsewhere.
    virtual std::uint8_t* slab() = 0;
};

}  // namespace io
