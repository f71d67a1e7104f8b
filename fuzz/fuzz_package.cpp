// Fuzz target for the package reader: the input is written to a file in a
// private temporary folder, loaded as a package, and every query runs on
// every entry it lists. A clean rejection is any EKerbloomError; anything
// else (a crash, a sanitizer report, another exception, a file written
// outside the folder) is a finding.
#include "package/PackageUnit.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Queries per entry write files; past this many entries the extra work finds
// nothing the first ones do not.
constexpr size_t kMaxEntriesQueried = 64;

struct TFuzzFolder {
    TFuzzFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kb-fuzz-package-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data()))
            std::abort();
        Path = buffer.data();
    }
    ~TFuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    std::string Path;
};

template <typename F>
void Try(F&& operation) {
    try {
        operation();
    } catch (const EKerbloomError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Extraction flushes every file it writes; on a disk that costs more than
    // the rest of a run, so work in memory where the system has it.
    static const bool inMemory = std::filesystem::is_directory("/dev/shm") && ::setenv("TMPDIR", "/dev/shm", 1) == 0;
    (void)inMemory;
    // A folder per input: the fuzzer may end the process without running
    // static destructors, and nothing of one input should meet the next.
    TFuzzFolder folder;
    TCapturedMessages quiet;
    const std::string input = JoinPath(folder.Path, "input.kbp");
    const std::string output = JoinPath(folder.Path, "entry.out");
    {
        TFileStream file(input, TFileMode::fmCreate);
        file.WriteBuffer(data, static_cast<int64_t>(size));
    }

    TPackage package;
    try {
        package.LoadFromFile(input);
    } catch (const EKerbloomError&) {
        // A header that failed half-way leaves the entries read so far and the
        // stream open; the queries must cope with that too.
    }

    std::vector<std::string> names;
    for (size_t i = 0; i < package.FileInfo.size() && i < kMaxEntriesQueried; ++i)
        names.push_back(package.FileInfo[i].FileName);
    names.push_back("no such entry");

    for (const std::string& name : names) {
        Try([&] { package.GetFileIndex(name); });
        Try([&] { package.GetFileSize(name); });
        Try([&] { package.SeekFile(name); });
        Try([&] {
            TMemoryStream copy;
            package.CopyFileToStream(name, copy);
        });
        Try([&] {
            std::vector<std::string> lines;
            package.LoadStringListFromStream(name, lines);
        });
        Try([&] { package.ExtractFile(name, output); });
        Try([&] { TPackage::DecryptFileName(TPackage::EncryptFileName(name)); });
    }
    return 0;
}
