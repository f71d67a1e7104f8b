// Replays fuzz inputs without a fuzzing toolchain: every file in the folders
// (or the files) named on the command line goes through the target once. A
// crash or sanitizer report fails the run; a clean rejection is a pass.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

static void RunOne(const fs::path& p, int& count) {
    std::ifstream in(p, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    ++count;
}

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path arg(argv[i]);
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (auto& e : fs::recursive_directory_iterator(arg, ec))
                if (e.is_regular_file())
                    RunOne(e.path(), count);
        } else if (fs::is_regular_file(arg, ec)) {
            RunOne(arg, count);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
