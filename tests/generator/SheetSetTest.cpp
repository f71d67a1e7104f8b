// The generator writes a sheet, its companions and the target's extra files
// as one set: a write that fails at any of them (a full disk there) leaves
// the folder as it was, with or without replacing, for the exact name of
// the command line and the numbered names of the window alike.
#include "tests/generator/SheetFixture.h"

#include "platform/gdiplus/Gdiplus.h"
#include "settings/SheetOptions.h"
#include "sheet/FrameData.h"
#include "sheet/SheetFiles.h"

#include <map>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using SheetSetTest = TSheetTest;

// Each entry's bytes and mode.
std::map<std::string, std::pair<std::vector<uint8_t>, mode_t>> FolderState(const fs::path& folder) {
    std::map<std::string, std::pair<std::vector<uint8_t>, mode_t>> state;
    for (const auto& e : fs::directory_iterator(folder)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        state[e.path().filename().string()] = {ReadWholeFile(e.path().string()), st.st_mode};
    }
    return state;
}

TEST_F(SheetSetTest, AFullDiskAtAnyFileOfTheSetLeavesTheFolderAsItWas) {
    Params.SetValue(plGlobal, prTexturesize, "64");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    Params.Options.SetValue(OptMotionVectors, "1");
    fs::create_directories(Out);
    // An extra file made from the drawn sheet, as the command line's animation is.
    auto extraFile = [](const std::string& path) {
        return TSheetExtraFile{path, "the extra file", [](TDrawnSheet& sheet) {
                                   const TGpBitmap& pixels = DrawnSheetPixels(sheet);
                                   uint32_t sum = 0;
                                   for (uint32_t i = 0; i < pixels.Width() * pixels.Height(); ++i)
                                       sum = sum * 31 + pixels.Scan0()[i];
                                   return std::vector<uint8_t>{uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16),
                                                               uint8_t(sum >> 24)};
                               }};
    };
    auto setOf = [](const std::string& sheet, const std::string& extra) {
        return std::vector<std::string>{sheet, MotionVectorFileName(sheet), FrameDataFileName(sheet), extra};
    };
    const std::vector<std::string> members = setOf((Out / "s.png").string(), (Out / "s.extra").string());
    const std::vector<std::string> numbered = setOf((Out / "explosion0.png").string(), (Out / "n.extra").string());

    // The old set, of another seed, each file with its own mode.
    Target.ExactFile = members[0];
    Target.Overwrite = true;
    Target.Extra = {extraFile(members[3])};
    ASSERT_EQ(GenerateFile(1), members[0]) << Last.Error;
    mode_t mode = 0600;
    for (const std::string& member : members)
        ::chmod(member.c_str(), mode++);

    for (bool replace : {true, false}) {
        const std::vector<std::string>& set = replace ? members : numbered;
        Target.ExactFile = replace ? members[0] : "";
        Target.Overwrite = replace;
        Target.Extra = {extraFile(set[3])};
        for (TFileSetStep step : {TFileSetStep::fsWrite, TFileSetStep::fsSwitch}) {
            for (size_t failing = 0; failing < set.size(); ++failing) {
                const std::string label = set[failing] + " step " + std::to_string(int(step));
                Target.WriteHook = [&](TFileSetStep at, size_t member) {
                    return at == step && member == failing ? ENOSPC : 0;
                };
                const auto before = FolderState(Out);
                TCapturedMessages messages;
                EXPECT_EQ(GenerateFile(2), "") << label;
                ASSERT_EQ(messages.Messages.size(), 1u) << label;
                EXPECT_NE(messages.Messages[0].find(QuoteForMessage(set[failing]) + ": there is no space left"),
                          std::string::npos)
                    << label << "\n" << messages.Messages[0];
                EXPECT_EQ(FolderState(Out), before) << label;
            }
        }
    }

    // Nothing in the way: the new set, the old modes kept.
    Target.WriteHook = {};
    Target.ExactFile = members[0];
    Target.Overwrite = true;
    Target.Extra = {extraFile(members[3])};
    const auto before = FolderState(Out);
    ASSERT_EQ(GenerateFile(2), members[0]) << Last.Error;
    const auto after = FolderState(Out);
    for (const std::string& member : members) {
        const std::string name = BaseNameOf(member);
        EXPECT_NE(after.at(name).first, before.at(name).first) << name;
        EXPECT_EQ(after.at(name).second, before.at(name).second) << name;
    }
    EXPECT_EQ(after.at("s.extra").first.size(), 4u);
}

// The figure checked before drawing is a floor: every real set, the
// sparsest included, takes at least that much; and a disk with less free
// is refused before anything is drawn, leaving nothing behind.
TEST_F(SheetSetTest, ADiskWithoutRoomIsRefusedBeforeDrawingAndTheFigureIsAFloor) {
    struct Case {
        const char* Label;
        int32_t Type;
        const char* Size;
        const char* Grid;
        const char* Scale;
        std::vector<std::pair<const char*, const char*>> Options;
    };
    const Case cases[] = {
        {"a tiny explosion in big cells", etExplosion, "1024", "4x4", "0.05", {}},
        {"every map in 16 bits", etExplosion, "512", "8x8", "1.5",
         {{OptMotionVectors, "1"}, {OptMotionDepth, "16"}, {OptLightmaps, "1"}, {OptLightmapDepth, "16"},
          {OptEmissiveMap, "1"}, {OptNormalMap, "1"}}},
        {"OpenEXR", etFireball, "512", "4x4", "1.5", {{OptFormat, "exr"}, {OptEmissiveMap, "1"}}},
        {"volume files", etVolumetric, "128", "4x4", "1.5", {{OptVolumeFiles, "1"}, {"voxels", "16"}}},
    };
    for (const Case& c : cases) {
        Params.SetTypeIndex(c.Type);
        Params.SetValue(plGlobal, prTexturesize, c.Size);
        Params.SetValue(plGlobal, prGridsize, c.Grid);
        Params.SetValue(plGlobal, prExplosionScale, c.Scale);
        Params.Options.Reset();
        for (const auto& [key, value] : c.Options)
            Params.Options.SetValue(key, value);
        TSheetRequest request;
        ASSERT_TRUE(ReadSheetRequest(Params, *Model, Context, request)) << c.Label;
        const uint64_t need = SheetDiskNeed(request);
        EXPECT_GT(need, 0u) << c.Label;

        fs::remove_all(Out);
        Target.FreeDiskBytes = [&](const std::string&) { return std::optional<uint64_t>(need - 1); };
        TCapturedMessages messages;
        EXPECT_TRUE(GenerateFile(1).empty()) << c.Label;
        EXPECT_NE(Last.Error.find("of disk space in \"" + Out.string() + "\", but only "), std::string::npos)
            << c.Label << "\n" << Last.Error;
        EXPECT_TRUE(fs::is_empty(Out)) << c.Label;

        Target.FreeDiskBytes = [&](const std::string&) { return std::optional<uint64_t>(need); };
        ASSERT_FALSE(GenerateFile(1).empty()) << c.Label << "\n" << Last.Error;
        uint64_t written = 0;
        for (const auto& e : fs::recursive_directory_iterator(Out))
            if (e.is_regular_file())
                written += e.file_size();
        EXPECT_LE(need, written) << c.Label;
    }
}

} // namespace
