// Texture files that must not load, each taken the three ways a user can
// name one: the registry directly, `kerbloom-cli --base-texture`, and a
// settings file's texture line. Every way must fail, say which file and
// why in one line, register nothing and write no sheet. The rows are every
// image of tests/data/malformed plus files that are bad for what they are
// rather than what they hold: a pipe, a device, a folder, a missing or
// unreadable file, and a broken file sharing its name with a good one.
#include "gl/glHeadless.h"
#include "platform/Files.h"
#include "platform/gdiplus/PngCodec.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"
#include "textures/glTextureManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path Malformed = fs::path(KERBLOOM_TEST_DATA).parent_path().parent_path() / "data" / "malformed";

std::string Quote(const std::string& path) { return "'" + path + "'"; }

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    WriteFileAtomically(path.string(), bytes.data(), bytes.size());
}

std::vector<uint8_t> GoodPng() {
    const std::vector<uint8_t> rgba(4 * 4 * 4, 200);
    return EncodePng(rgba.data(), 4, 4, true);
}

std::vector<uint8_t> DefaultParticle() { return ReadWholeFile("particles/particle_default.dds"); }

struct TBadTexture {
    std::string Name;
    // Creates the file in the folder and returns its path.
    std::function<std::string(const fs::path& dir)> Make;
    std::string Reason;       // part of the one-line message; "" for the reader's kind of refusal
    std::string GoodTwin;     // a good file of the same name, loaded first ("" for none)
    bool NeedsNonRoot = false; // permissions do not hold for root
};

void PrintTo(const TBadTexture& c, std::ostream* os) { *os << c.Name; }

std::vector<TBadTexture> Rows() {
    std::vector<TBadTexture> rows;
    // Each fixture as its reader refuses it; the reason starts with the kind
    // of refusal.
    for (const fs::directory_entry& entry : fs::directory_iterator(Malformed)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() == ".kbp")
            continue;
        std::string name = "Malformed_" + entry.path().stem().string();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        rows.push_back({name, [file](const fs::path&) { return (Malformed / file).string(); }, "", ""});
    }
    auto dds = [](std::function<void(std::vector<uint8_t>&)> change) {
        return [change](const fs::path& dir) {
            std::vector<uint8_t> bytes = DefaultParticle();
            change(bytes);
            Write(dir / "particle.dds", bytes);
            return (dir / "particle.dds").string();
        };
    };
    rows.push_back({"DdsCutShort", dds([](auto& b) { b.resize(b.size() / 2); }), "truncated", ""});
    rows.push_back({"DdsWrongMagic", dds([](auto& b) { b[0] = 'X'; }), "not a DDS file", ""});
    rows.push_back({"Dds65535Square", dds([](auto& b) {
                        for (size_t at : {12, 16}) // height, width
                            b[at] = 0xFF, b[at + 1] = 0xFF, b[at + 2] = 0, b[at + 3] = 0;
                    }),
                    "truncated", ""});
    rows.push_back({"JpegLongExtension",
                    [](const fs::path& dir) {
                        Write(dir / "photo.jpeg", {'t', 'e', 'x', 't'});
                        return (dir / "photo.jpeg").string();
                    },
                    "JPEG", ""});
    rows.push_back({"NamedPipe",
                    [](const fs::path& dir) {
                        const fs::path path = dir / "pipe.dds";
                        ::mkfifo(path.c_str(), 0600);
                        return path.string();
                    },
                    "not a regular file (a named pipe)", ""});
    rows.push_back({"LinkToDevZero",
                    [](const fs::path& dir) {
                        const fs::path path = dir / "zero.png";
                        fs::create_symlink("/dev/zero", path);
                        return path.string();
                    },
                    "not a regular file (a device)", ""});
    rows.push_back({"Folder",
                    [](const fs::path& dir) {
                        fs::create_directories(dir / "folder.png");
                        return (dir / "folder.png").string();
                    },
                    "not a regular file (a folder)", ""});
    rows.push_back({"MissingFile", [](const fs::path& dir) { return (dir / "gone.png").string(); }, "no such file", ""});
    rows.push_back({"Unreadable",
                    [](const fs::path& dir) {
                        Write(dir / "locked.png", GoodPng());
                        fs::permissions(dir / "locked.png", fs::perms::none);
                        return (dir / "locked.png").string();
                    },
                    "permission denied", "", true});
    // Two files of one name: the good one must not stand in for the other.
    rows.push_back({"SameNameInTwoFolders",
                    [](const fs::path& dir) {
                        Write(dir / "a" / "p.png", GoodPng());
                        Write(dir / "d" / "p.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
                        return (dir / "d" / "p.png").string();
                    },
                    "PNG", "a/p.png"});
    return rows;
}

class BadTextureTest : public TTempFolderTest, public ::testing::WithParamInterface<TBadTexture> {
protected:
    void SetUp() override {
        TTempFolderTest::SetUp();
        if (GetParam().NeedsNonRoot && ::geteuid() == 0)
            GTEST_SKIP() << "permission checks do not apply to root";
        File = GetParam().Make(Dir);
        if (!GetParam().GoodTwin.empty())
            Twin = (Dir / GetParam().GoodTwin).string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(Dir / "locked.png", fs::perms::owner_all, ignored);
        TTempFolderTest::TearDown();
    }

    // The message must name the file and give the reason, on one line.
    void ExpectOneLineNamingTheFile(std::string message) const {
        EXPECT_NE(message.find("\"" + File + "\""), std::string::npos) << message;
        const std::string& reason = GetParam().Reason;
        if (reason.empty())
            EXPECT_TRUE(message.find("malformed: ") != std::string::npos ||
                        message.find("unsupported: ") != std::string::npos ||
                        message.find("truncated: ") != std::string::npos)
                << message;
        else
            EXPECT_NE(message.find(reason), std::string::npos) << message;
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    }

    std::string File, Twin;
};

TEST_P(BadTextureTest, TheRegistryRefusesItAndSaysWhy) {
    THeadlessGl gl(16, 16);
    TTextureManager manager;
    if (!Twin.empty()) {
        ASSERT_EQ(manager.AddTexture(Twin, TextureNameOfFile(Twin), false), 0);
    }
    const size_t before = manager.Texture.size();
    std::string error;
    EXPECT_EQ(manager.AddTexture(File, TextureNameOfFile(File), false, &error), InvalidTextureIndex);
    EXPECT_EQ(manager.Texture.size(), before);
    EXPECT_EQ(manager.TextureInfo.size(), before);
    EXPECT_EQ(manager.TextureName.Count(), before);
    EXPECT_EQ(manager.IndexOfTexture(TextureNameOfFile(File)), -1);
    ExpectOneLineNamingTheFile(error);
}

TEST_P(BadTextureTest, TheCommandLineExitsWithOneLineAndWritesNoSheet) {
    const std::string sheet = P("sheet.png");
    const std::string textures = Twin.empty() ? "--base-texture " + Quote(File)
                                              : "--base-texture " + Quote(Twin) + " --spark-texture " + Quote(File);
    const TCliRun run = RunCli("--texture-size 64 --grid 4x4 " + textures + " --output " + Quote(sheet));
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    ExpectOneLineNamingTheFile(run.Out);
    EXPECT_FALSE(fs::exists(sheet));
}

TEST_P(BadTextureTest, ASettingsFileNamingItStopsTheSheet) {
    const std::string base = Twin.empty() ? File : Twin;
    const std::string spark = Twin.empty() ? "spark_default" : File;
    WriteSettingsFile(P("s.kbs"),
                      {"64", "4x4", "1", base, "20", "10", "1.5", "2", "3", "6", spark, "60", "40", "3", "2", "4", "0.5", "0", "0"});
    const std::string sheet = P("sheet.png");
    const TCliRun run = RunCli("--settings " + Quote(P("s.kbs")) + " --output " + Quote(sheet));
    EXPECT_EQ(run.ExitCode, 1) << run.Out;
    ExpectOneLineNamingTheFile(run.Out);
    EXPECT_FALSE(fs::exists(sheet));
}

INSTANTIATE_TEST_SUITE_P(Files, BadTextureTest, ::testing::ValuesIn(Rows()),
                         [](const auto& info) { return info.param.Name; });

} // namespace
