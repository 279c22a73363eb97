// Runs a fuzzer's checks once on each input given, as libFuzzer runs one: for the builds that have
// no libFuzzer (GCC's sanitizers, another standard library), on the fuzzer's seeds. A file is an
// input, and a folder is the inputs in it. A failed check aborts; a file that cannot be read fails.
//   replay INPUT...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool replay(const fs::path& input) {
    std::ifstream file(input, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.is_open() || file.bad()) {
        std::fprintf(stderr, "replay: %s: cannot be read\n", input.string().c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    bool read = true;
    for (int k = 1; k < argc; ++k) {
        std::vector<fs::path> inputs;
        if (fs::is_directory(argv[k])) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[k])) inputs.push_back(entry.path());
        } else {
            inputs.push_back(argv[k]);
        }
        for (const fs::path& input : inputs) {
            read = replay(input) && read;
            ++replayed;
        }
    }
    std::printf("replay: %d inputs\n", replayed);
    return read && replayed > 0 ? 0 : 1;
}
