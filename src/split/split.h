// The splitter's core: turns a word image into the text of four lane images. It reads one
// input and touches no file, console or process state.
#pragma once

#include "common/problem.h"
#include "common/streams.h"
#include "split/elf.h"
#include "split/lane_texts.h"

#include <array>
#include <string>
#include <vector>

namespace lane_split {

// Why an empty word image (0 bytes) is refused.
inline constexpr char empty_word_image[] =
    "it is empty (0 bytes), and lane_split leaves the lane images as they are: a word image holds a header line "
    "and then its words";

// What a split found. Line numbers count the word image's lines from 1 (the header). The
// warnings tell of likely mistakes, each at the first line concerned; the lanes are written.
struct Split {
    std::array<std::string, 4> lanes;  // the four lane images, lane 1 first, each line ended by '\n'
    int words = 0;                     // words in each lane
    io::Problem problem;               // when set, the lanes must not be used
    io::Problem header_word;           // a warning: the header, line 1, is itself a word
    io::Problem ninth_digit;           // a warning: a hex digit right after a word's eighth character
    io::Problem more_words;            // a warning: the first line with a second word, which is left out
    io::Problem unsplit;               // a warning: the first line not split after word_limit words
    io::Problem no_words;              // a warning: the word image holds no word
};

// The warnings of `split` that are set, in the order of their lines.
std::vector<io::Problem> warnings(const Split& split);

// What a run that put the lane images of `words` words in place in `folder` did, as one line
// for a person who started the tool where nothing else would show it (a window of its own):
// "lane_split: 5 words of data.hex split into data1.hex to data4.hex in FOLDER".
std::string summary(int words, const std::string& folder);

// Which readers a split uses: the fast path where it takes the image, or the reference readers
// alone, which the tests and the fuzzer compare it with.
enum class Path { fast, reference };

// Reads `word_image` and makes the lane images: the "v2.0 raw" header, then for every word
// characters 2k-1 and 2k of its eight in lane k. A UTF-8 byte order mark at its start is looked
// past. The form of the image is told from its start by the list in word_forms.h, which reads
// it or refuses it with a way out:
// - a program's ELF file gives the words of its section `section` (.text where no other is
//   named), in the byte order its header names (see elf.h);
// - a memory as the simulators save it (see memory.h), and Verilog hex of words as objcopy and
//   srec_cat write it (see verilog.h), are read by their rules: their words up to the last that is
//   not 0, in lower case, at most word_limit; a word past those that is not 0 is warned of;
// - what other tools write (binary files, Intel HEX, S-records, dumps, MIF, VHDL, C arrays, a
//   "v2.0 raw" memory of bytes, the simulators' binary and ASCII saves: see tool_outputs.h), an
//   empty file and UTF-16 text are refused.
//
// Any other word image is read one word a line. The first line is the header and is skipped
// unread, but for a dump of many hex digits a line, which is refused. Blank lines (only blanks,
// tabs and carriage returns, maybe then a "#" comment) are skipped; a line holds a word from its
// first column (after a 0x before eight hex digits), and whatever follows its eighth character
// is ignored, though a second word there (eight hex digits, or a run COUNT*VALUE, after a blank
// and before any "#") and a ninth hex digit are warned of. A carriage return before a line feed
// belongs to the terminator. Another tool's line (a listing's address before the word,
// objdump's own lines, od's offset, a blank or tab before the word, sixteen hex digits or more in
// a row: see tool_outputs.h), a short line, a word that holds a character the simulator would
// take for a separator or a comment (blank, tab, vertical tab, form feed, carriage return, "#")
// or any other character that is no hex digit (a 0x before six, a letter beyond f), or a read
// error is a problem, and no lane is written: the split stops there, or at the first line that
// is not blank after word_limit words, which is not read past. A first line that is a word
// rather than a header, and an image without a word, are split all the same, and warned of.
Split split(io::Input& word_image, const char* section = default_section, Path path = Path::fast);

}  // namespace lane_split
