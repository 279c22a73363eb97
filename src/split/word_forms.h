// Every form a word image may come in, one entry each, in the order they are told apart: how it
// is recognised from the start of the image, and its reader, or its refusal with the way out.
// The split walks the list and takes the first entry that recognises the image; the last one,
// a word a line, takes any image. A new form is a new entry.
#pragma once

#include "split/split.h"
#include "split/word_image.h"

namespace lane_split {

// What a form's reader is given: the image, and what the caller chose.
struct Reading {
    WordImage& image;
    const char* section;  // of an ELF file
    Path path;
};

struct WordForm {
    const char* name;  // the form, as the user knows it
    bool (*recognises)(const Start& start);
    Split (*read)(Reading& reading);  // its reader, or null for a form that is refused
    const char* refusal;              // why it is refused, with the way out
    std::uint64_t line;               // the line the refusal is of, 0 for the whole file
};

// The forms, in the order they are tried; the last one recognises any image.
extern const WordForm word_forms[];

}  // namespace lane_split
