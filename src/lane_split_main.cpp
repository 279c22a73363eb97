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

int run() {
    platform::File word_image;
    if (const io::Problem problem = word_image.open(io::word_image_name)) return platform::report(tool, problem);
    const lane_split::Split split = lane_split::split(word_image);
    if (split.problem) return platform::report(tool, split.problem);

    // The messages wait until the replacement is over, so that a closed standard error cannot
    // end the run half done.
    platform::ReplaceHost host;
    lane_split::Replaced replaced = lane_split::replace_lanes(host, split.lanes);
    if (replaced.problems.empty()) {
        for (io::Problem& warning : lane_split::warnings(split)) replaced.warnings.push_back(std::move(warning));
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
