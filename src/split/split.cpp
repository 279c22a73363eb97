#include "split/split.h"

#include "common/images.h"
#include "split/lines.h"
#include "split/word_forms.h"
#include "split/word_image.h"

#include <string>

namespace lane_split {

std::vector<io::Problem> warnings(const Split& split) {
    std::vector<io::Problem> found;
    for (const io::Problem* warning :
         {&split.header_word, &split.ninth_digit, &split.more_words, &split.unsplit, &split.no_words}) {
        if (*warning) found.push_back(*warning);
    }
    // By line; one of the whole file (line 0) last.
    // An insertion sort, as stable as std::stable_sort, and a few bytes of code where that is
    // kilobytes of templates, for five at most.
    for (std::size_t i = 1; i < found.size(); ++i) {
        for (std::size_t j = i; j > 0 && found[j].line - 1 < found[j - 1].line - 1; --j) {
            std::swap(found[j], found[j - 1]);
        }
    }
    return found;
}

std::string summary(int words, const std::string& folder) {
    return "lane_split: " + std::to_string(words) + (words == 1 ? " word of " : " words of ") + io::word_image_name +
           " split into " + io::lane_names[0] + " to " + io::lane_names[3] + " in " + folder;
}

Split split(io::Input& input, const char* section, Path path) {
    WordImage image(input);
    if (io::Problem problem = image.read_start()) return refused(std::move(problem));
    const Start start = image.start_lines();
    Reading reading{image, section != nullptr ? section : default_section, path};
    // The last form, one word a line, takes any image.
    const WordForm* form = word_forms;
    while (!form->recognises(start)) ++form;
    if (form->read == nullptr) return refused({io::word_image_name, form->line, form->refusal});
    return form->read(reading);
}

}  // namespace lane_split
