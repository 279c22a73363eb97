// The fast path of the split, for the common word image: a header line (that starts with no hex
// digit, and holds no carriage return but before its line feed), then nothing but lines of eight
// hex digits, each ended by "\n" or "\r\n" (the last one may have no line end), at least one and
// at most word_limit of them. Such an image has no warning to give, and its split takes each line
// as it stands. Any other image is left to the reference reader (lines.cpp), which reads every
// image; the tests and the fuzzer compare the two on every image.
#pragma once

#include "split/lane_texts.h"

#include <cstddef>

namespace lane_split {

// Splits the `size` bytes at `image`, a word image held whole, into `lanes`, if it is of the
// common kind above; false, with `lanes` to be thrown away, if it is not.
bool split_plain(const char* image, std::size_t size, LaneTexts& lanes);

}  // namespace lane_split
