// The platform's slabs for lane_join's cells: as many as their size holds, apart from one
// another and each as large as it says, then none; on hosts without large pages, none at all,
// and the heap serves.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t slab_size = io::Slabs::slab_size;

TEST(LargePages, GiveSlabsUpToTheirSizeEachApartThenNone) {
    platform::LargePages pages(3 * slab_size + slab_size / 2);
    std::vector<std::uint8_t*> slabs;
    while (std::uint8_t* slab = pages.slab()) {
        ASSERT_LT(slabs.size(), 3u) << "more slabs than the size holds";
        std::memset(slab, static_cast<int>(slabs.size() + 1), slab_size);  // each may be written whole
        slabs.push_back(slab);
    }
    for (std::size_t k = 0; k < slabs.size(); ++k) {
        // Each slab still holds what was written to it: none overlaps another.
        EXPECT_TRUE(std::all_of(slabs[k], slabs[k] + slab_size, [&](std::uint8_t b) { return b == k + 1; })) << k;
    }
#ifdef _WIN32
    EXPECT_TRUE(slabs.empty());
#else
    EXPECT_EQ(slabs.size(), 3u);
    for (std::uint8_t* slab : slabs) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(slab) % slab_size, 0u);
#endif
    EXPECT_EQ(pages.slab(), nullptr);
}

TEST(LargePages, OfNoSizeGiveNone) {
    platform::LargePages pages(slab_size - 1);
    EXPECT_EQ(pages.slab(), nullptr);
}

}  // namespace
