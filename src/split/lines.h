// The reference reader of a word image of one word a line, which reads every such image, and
// what every reader of a word image ends its split with.
#pragma once

#include "common/problem.h"
#include "common/streams.h"
#include "split/lane_texts.h"
#include "split/split.h"

#include <cstdint>

namespace lane_split {

// A split of one word a line, and whether a data line was any other than a word of eight
// characters alone, and may be a line of the simulator's values.
struct LinesSplit {
    Split split;
    bool other_lines = false;
};

// Splits a word image of one word a line, read from its start, by the rules of split.h.
LinesSplit split_lines(io::Input& word_image);

// The split that stops at `problem`.
Split refused(io::Problem problem);

// Puts `lanes` in `result`, with the warning of a word image without a word.
void finish(LaneTexts& lanes, Split& result);

// The warning of the first line not split, at `line`, once word_limit words are.
io::Problem unsplit_at(std::uint64_t line);

}  // namespace lane_split
