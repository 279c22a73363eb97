// lane_split: splits the word image "data.hex" into the lane images "data1.hex" to "data4.hex".
// This file opens the word image, has the new lane images put in place, and prints the
// messages.
#include "common/images.h"
#include "platform/platform.h"
#include "platform/replace_host.h"
#include "split/replace.h"
#include "split/split.h"

#include <vector>

namespace {

constexpr char tool[] = "lane_split";
// Why the word image must be a file: a device or a FIFO may never end.
constexpr char word_image_why[] = "lane_split reads a saved word image";

int run() {
    platform::File word_image;
    if (const io::Problem problem = word_image.open(io::word_image_name, word_image_why)) {
        return platform::report(tool, problem);
    }
    const lane_split::Split split = lane_split::split(word_image);
    if (split.problem) return platform::report(tool, split.problem);

    // The messages wait until the replacement is over, so that a closed standard error cannot
    // end the run half done.
    platform::ReplaceHost host;
    lane_split::Replaced replaced = lane_split::replace_lanes(host, split.lanes);
    for (const io::Problem* warning : {&split.more_words, &split.unsplit}) {
        if (*warning && replaced.problems.empty()) replaced.warnings.push_back(*warning);
    }
    for (const std::vector<io::Problem>* list : {&replaced.problems, &replaced.warnings}) {
        for (const io::Problem& problem : *list) platform::print_error(io::message(tool, problem));
    }
    return replaced.problems.empty() ? 0 : 1;
}

}  // namespace

int main() {
    platform::start();
    return run();
}
