/*
 * Adds runs of 32 bytes to four separate pairs of running sums, one 8-byte word to each pair.
 */
#include "common/fingerprint.h"

namespace io {

void sum_words(std::uint64_t (&first)[4], std::uint64_t (&second)[4], const char* data, std::size_t size) {
    std::uint64_t f0 = first[0], f1 = first[1], f2 = first[2], f3 = first[3];
    std::uint64_t s0 = second[0], s1 = second[1], s2 = second[2], s3 = second[3];
    // `size` must be a multiple of 32, or `data` steps over `stop`; 0 leaves the sums as they are.
    for (const char* const stop = data + size; data != stop; data += 32) {
        std::uint64_t words[4];
        std::memcpy(words, data, sizeof words);
        f0 += words[0];
        f1 += words[1];
        f2 += words[2];
        f3 += words[3];
        // From zero, words 5 then 7 give sums 12 and 17, but 7 then 5 give 12 and 19.
        s0 += f0;
        s1 += f1;
        s2 += f2;
        s3 += f3;
    }
    first[0] = f0, first[1] = f1, first[2] = f2, first[3] = f3;
    second[0] = s0, second[1] = s1, second[2] = s2, second[3] = s3;
}

}  // namespace io
