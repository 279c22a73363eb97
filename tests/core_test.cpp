#include "lane_split.h"
#include "word_images.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using lane_split::Split;
using word_images::lanes_of;
using word_images::numbered;

std::string numbered_words(int count) { return word_images::image_of(numbered(count)); }

struct Lanes {
    Split split;
    std::array<std::string, 4> text;
};

Lanes split_text(std::istream& in) {
    std::array<std::ostringstream, 4> out;
    Lanes result;
    result.split = lane_split::split(in, {&out[0], &out[1], &out[2], &out[3]});
    for (int k = 0; k < 4; ++k) result.text[k] = out[k].str();
    return result;
}

Lanes split_text(const std::string& input) {
    std::istringstream in(input);
    return split_text(in);
}

TEST(Split, SendsEachByteOfAWordToItsLane) {
    const Lanes lanes = split_text("v2.0 raw\nDEADBEEF\n");
    EXPECT_EQ(lanes.text[0], "v2.0 raw\nDE\n");
    EXPECT_EQ(lanes.text[1], "v2.0 raw\nAD\n");
    EXPECT_EQ(lanes.text[2], "v2.0 raw\nBE\n");
    EXPECT_EQ(lanes.text[3], "v2.0 raw\nEF\n");
    EXPECT_EQ(lanes.split.words, 1);
}

struct WordCase {
    const char* name;
    std::string input;
    std::vector<std::string> words;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

class Words : public testing::TestWithParam<WordCase> {};

TEST_P(Words, AreCopiedToTheLanes) {
    const Lanes lanes = split_text(GetParam().input);
    EXPECT_EQ(lanes.text, lanes_of(GetParam().words));
    EXPECT_EQ(lanes.split.words, static_cast<int>(GetParam().words.size()));
    EXPECT_EQ(lanes.split.short_line, 0);
    EXPECT_EQ(lanes.split.first_unsplit, 0);
}

const WordCase word_cases[] = {
    {"Empty", "", {}},
    {"HeaderOnly", "v2.0 raw\n", {}},
    {"HeaderWithoutNewline", "v2.0 raw", {}},
    {"LastLineWithoutNewline", "h\n01234567\n89abcdef", {"01234567", "89abcdef"}},
    {"CaseKeptAndCommentIgnored", "h\ndeadbeef  # start\n", {"deadbeef"}},
    {"LongLineIsOneWord", "h\n0123456789ABCDEF0123456789ABCD\n11223344\n", {"01234567", "11223344"}},
    {"LongHeaderIsSkippedWhole", "0123456789ABCDEF0123456789ABCD\nCAFEF00D\n", {"CAFEF00D"}},
    {"FirstLineIsAlwaysTheHeader", "11111111\n22222222\n", {"22222222"}},
    {"CrLfLikeLf", "h\r\nDEADBEEF\r\n0000000A\r\n", {"DEADBEEF", "0000000A"}},
    {"BlankLinesSkipped", "h\n\n \t\r\n11111111\n\r\n22222222\n   \n", {"11111111", "22222222"}},
    {"LongBlankLineSkipped", "h\n" + std::string(40, ' ') + "\n11111111\n", {"11111111"}},
    {"NonHexCopiedUnchanged", "h\nXYZ!@#$%\n", {"XYZ!@#$%"}},
    {"NulBytesCopied", std::string("h\n\0\0\0\0\0\0\0\0\n", 11), {std::string(8, '\0')}},
    {"WordStartsInTheFirstColumn", "h\n DEADBEEF\n", {" DEADBEE"}},
    {"ExactlyTheLimit", numbered_words(1021), numbered(1021)},
    {"BlankLinesAfterTheLimit", numbered_words(1021) + "\n \r\n", numbered(1021)},
};

INSTANTIATE_TEST_SUITE_P(Split, Words, testing::ValuesIn(word_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShortCase {
    const char* name;
    std::string input;
    long line;
    int length;
    std::vector<std::string> words_before;
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.name; }

class ShortLine : public testing::TestWithParam<ShortCase> {};

TEST_P(ShortLine, StopsTheSplitAndIsReported) {
    const Lanes lanes = split_text(GetParam().input);
    EXPECT_EQ(lanes.split.short_line, GetParam().line);
    EXPECT_EQ(lanes.split.short_length, GetParam().length);
    EXPECT_EQ(lanes.split.words, static_cast<int>(GetParam().words_before.size()));
    EXPECT_EQ(lanes.text, lanes_of(GetParam().words_before));
}

const ShortCase short_cases[] = {
    {"ThreeCharacters", "h\n11111111\n123\n22222222\n", 3, 3, {"11111111"}},
    {"SevenBeforeCrLf", "h\n1234567\r\n", 2, 7, {}},
    {"SevenAtTheEnd", "h\n1234567", 2, 7, {}},
    {"LineNumberCountsBlankLines", "h\n\n\n12\n", 4, 2, {}},
    {"BlanksAfterDigits", "h\n12 \n", 2, 3, {}},
};

INSTANTIATE_TEST_SUITE_P(Split, ShortLine, testing::ValuesIn(short_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    std::string after;  // what follows 1021 words
    long first_unsplit;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class Limit : public testing::TestWithParam<LimitCase> {};

TEST_P(Limit, KeepsTheFirstWordsAndTellsWhereTheRestBegins) {
    const Lanes lanes = split_text(numbered_words(1021) + GetParam().after);
    EXPECT_EQ(lanes.text, lanes_of(numbered(1021)));
    EXPECT_EQ(lanes.split.first_unsplit, GetParam().first_unsplit);
    EXPECT_EQ(lanes.split.short_line, 0);
}

const LimitCase limit_cases[] = {
    {"OneWordMore", "FFFFFFFF\n", 1023},
    {"WordAfterBlankLines", "\n  \n\r\nFFFFFFFF\n", 1026},
    {"ShortLineBeyondTheLimit", "12\n", 1023},
};

INSTANTIATE_TEST_SUITE_P(Split, Limit, testing::ValuesIn(limit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Split, ReadsNoFurtherThanTheLineBeyondTheLimit) {
    const std::string beyond = "FFFFFFFF and more\n";
    std::istringstream in(numbered_words(1021) + beyond + "EEEEEEEE\n");
    split_text(in);
    const auto where = static_cast<std::size_t>(in.tellg());
    EXPECT_LT(where, numbered_words(1021).size() + beyond.size());
}

TEST(Split, StopsAtAReadErrorKeepingWhatCameBefore) {
    word_images::FailingBuffer buffer("h\n11111111\n2222");
    std::istream in(&buffer);
    const Lanes lanes = split_text(in);
    EXPECT_TRUE(in.bad());
    EXPECT_EQ(lanes.text, lanes_of({"11111111"}));
    EXPECT_EQ(lanes.split.short_line, 0);
}

}  // namespace
