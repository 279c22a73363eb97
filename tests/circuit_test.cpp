// The example circuit, examples/lane_split.circ, run in Logisim 2.7.1's own simulator
// (logisim/LogisimCircuit.java). With the four lane images that lane_split writes loaded into its
// four memories, its 32-bit output must be word n at every address n that holds a word, and zero
// at the addresses after the last. A circuit fed or wired wrongly must show its fault there.
#include "word_images.h"
#include "workspace.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using workspace::lane_names;
using workspace::Outcome;
using workspace::read_file;

namespace {

constexpr std::size_t addresses = 1024;  // the memories' 10 address bits
constexpr std::size_t word_limit = 1021;

const std::string example_circuit = std::string(LANE_SPLIT_EXAMPLES) + "/lane_split.circ";
const std::string example_words = std::string(LANE_SPLIT_EXAMPLES) + "/data.hex";

enum class Words { random, bundled };  // 1021 random words, or those of examples/data.hex

enum class Fault {
    none,
    lanes_reversed,    // data4.hex loaded into data1.hex's memory, data3.hex into data2.hex's, ...
    low_lanes_swapped  // a copy of the circuit whose splitter takes bits 0..7 and 8..15 from each other's lane
};

struct CircuitCase {
    const char* name;
    Words words;
    bool load_images;  // false: the memories keep the bytes saved in the circuit file
    Fault fault;
};

void PrintTo(const CircuitCase& c, std::ostream* os) { *os << c.name; }

// What the output shows at an address that holds `word`.
std::uint32_t shown(std::uint32_t word, Fault fault) {
    switch (fault) {
        case Fault::lanes_reversed:
            return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
        case Fault::low_lanes_swapped:
            return (word & 0xFFFF0000u) | ((word >> 8) & 0xFFu) | ((word & 0xFFu) << 8);
        case Fault::none:
            break;
    }
    return word;
}

std::string hex(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(word));
    return text;
}

// The words of a word image in the form examples/data.hex has: a header line, then a word in
// the first eight characters of every line.
std::vector<std::uint32_t> words_in(const std::string& image) {
    std::vector<std::uint32_t> words;
    std::istringstream lines(image);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        words.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)));
    }
    return words;
}

// The circuit's text with bits 0..7 and 8..15 of the 32-bit word trading the splitter ends they
// come from, as if the wires of lanes 3 and 4 had been crossed.
std::string with_low_lanes_swapped(std::string circuit) {
    for (int bit = 0; bit < 16; ++bit) {
        const std::string name = "<a name=\"bit" + std::to_string(bit) + "\" val=\"";
        const std::string from = name + (bit < 8 ? "0" : "1") + "\"/>";
        const auto at = circuit.find(from);
        EXPECT_NE(at, std::string::npos) << "the splitter has no " << from;
        if (at != std::string::npos) circuit.replace(at, from.size(), name + (bit < 8 ? "1" : "0") + "\"/>");
    }
    return circuit;
}

class CircuitRun : public workspace::Workspace, public testing::WithParamInterface<CircuitCase> {
protected:
    // data.hex in the work directory, and the words it holds.
    void SetUp() override {
        Workspace::SetUp();
        if (GetParam().words == Words::bundled) {
            write("data.hex", read_file(example_words));
            words_ = words_in(read("data.hex"));
            return;
        }
        std::mt19937 random(1021);
        std::string image = "v2.0 raw\n";
        for (std::size_t n = 0; n < word_limit; ++n) {
            words_.push_back(static_cast<std::uint32_t>(random()));
            image += word_images::hex_word(words_.back(), word_images::Letters::mixed, random) + "\n";
        }
        write("data.hex", image);
    }

    // The case's circuit, and the lane images that lane_split writes for data.hex, in the order
    // the case loads them.
    void arguments_of_case(std::vector<std::string>& args) const {
        const CircuitCase& c = GetParam();
        args = {example_circuit};
        if (c.fault == Fault::low_lanes_swapped) {
            write("miswired.circ", with_low_lanes_swapped(read_file(example_circuit)));
            args = {"miswired.circ"};
        }
        if (!c.load_images) return;
        const Outcome split = run_tool();
        ASSERT_EQ(split.status, 0) << split.err;
        const bool reversed = c.fault == Fault::lanes_reversed;
        for (int k = 0; k < 4; ++k) args.push_back(lane_names[reversed ? 3 - k : k]);
    }

    // Runs the case in the circuit harness: the output at every address, in hex.
    void run_case(std::vector<std::string>& outputs) const {
        std::vector<std::string> command = {JAVA, "-Djava.awt.headless=true", "-cp",
                                            std::string(LOGISIM_JAR) + ":" + LOGISIM_CLASSES, "LogisimCircuit"};
        std::vector<std::string> args;
        ASSERT_NO_FATAL_FAILURE(arguments_of_case(args));
        command.insert(command.end(), args.begin(), args.end());
        const Outcome ran = run(command);
        ASSERT_EQ(ran.status, 0) << ran.err;
        std::istringstream lines(ran.out);
        std::string address, value;
        while (lines >> address >> value) {
            ASSERT_EQ(std::stoul(address, nullptr, 16), outputs.size()) << "addresses out of order";
            outputs.push_back(value);
        }
        ASSERT_EQ(outputs.size(), addresses) << ran.out;
    }

    // The addresses where `outputs` differ from the words as `fault` shows them, described.
    std::vector<std::string> differences(const std::vector<std::string>& outputs, Fault fault) const {
        std::vector<std::string> found;
        for (std::size_t n = 0; n < outputs.size(); ++n) {
            const std::string expected = hex(n < words_.size() ? shown(words_[n], fault) : 0);
            if (outputs[n] != expected) {
                found.push_back("address " + std::to_string(n) + ": " + outputs[n] + ", not " + expected);
            }
        }
        return found;
    }

    static std::string first_of(const std::vector<std::string>& differences) {
        std::string text = std::to_string(differences.size()) + " addresses differ:";
        for (std::size_t i = 0; i < differences.size() && i < 8; ++i) text += "\n  " + differences[i];
        return text;
    }

    std::vector<std::uint32_t> words_;
};

class ExampleCircuit : public CircuitRun {};

TEST_P(ExampleCircuit, OutputsWordNAtAddressNAndZeroAfterTheLastWord) {
    std::vector<std::string> outputs;
    ASSERT_NO_FATAL_FAILURE(run_case(outputs));
    const auto wrong = differences(outputs, Fault::none);
    EXPECT_TRUE(wrong.empty()) << first_of(wrong);
}

const CircuitCase example_cases[] = {
    {"RandomWords", Words::random, true, Fault::none},
    {"BundledExample", Words::bundled, true, Fault::none},
    {"BytesSavedInTheCircuitFile", Words::bundled, false, Fault::none},
};

INSTANTIATE_TEST_SUITE_P(Logisim, ExampleCircuit, testing::ValuesIn(example_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults the check above must catch: each one shows, and shows as exactly what the fault does,
// so the harness reports what the simulated circuit outputs.
class MiswiredCircuit : public CircuitRun {};

TEST_P(MiswiredCircuit, ShowsTheFaultAtTheOutput) {
    std::vector<std::string> outputs;
    ASSERT_NO_FATAL_FAILURE(run_case(outputs));
    EXPECT_FALSE(differences(outputs, Fault::none).empty()) << "the fault went unseen";
    const auto unexplained = differences(outputs, GetParam().fault);
    EXPECT_TRUE(unexplained.empty()) << first_of(unexplained);
}

const CircuitCase miswired_cases[] = {
    {"LanesLoadedInReverseOrder", Words::random, true, Fault::lanes_reversed},
    {"Lanes3And4CrossedAtTheSplitter", Words::random, true, Fault::low_lanes_swapped},
};

INSTANTIATE_TEST_SUITE_P(Logisim, MiswiredCircuit, testing::ValuesIn(miswired_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
