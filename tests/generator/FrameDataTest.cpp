// The frame-data file beside each sheet: its content as an independent JSON
// parser reads it, and the naming and writing of the sheet/data pair.
#include "tests/generator/SheetFixture.h"

#include "sheet/FrameData.h"
#include "settings/SheetOptions.h"
#include "platform/Messages.h"
#include "tests/support/Python.h"

#include "KerbloomVersion.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

using FrameDataTest = TSheetTest;

// Draws one sheet with a known seed, then checks the JSON beside it through Python, so a fault
// shared by the writer and a C++ reader could not hide. The 250 px sheet does not divide evenly by
// 4: its cell edges fall at 0, 62, 125, 187 and 250, so the widths run 62, 63, 62, 63 and a
// rounding slip shows in the rectangles.
TEST_F(FrameDataTest, DescribesTheSheetItStandsBeside) {
    if (!PythonAvailable())
        GTEST_SKIP() << "python3 is not available";
    Params.SetValue(plGlobal, prTexturesize, "250");  // cells of 62 and 63 px
    Params.SetValue(plGlobal, prGridsize, "4x4");
    Params.SetTypeIndex(etFireball);
    Params.SetFlip(true);
    Params.Options.SetValue(OptCellMargin, "2");
    Params.Options.SetValue(OptAlpha, "straight");
    // A texture name that needs escaping in JSON, registered so it can be drawn.
    ASSERT_NE(Textures->AddTexture("particles/particle_default.dds", "fire \"hot\".png", false),
              InvalidTextureIndex);
    // The quotes in this name must come back unchanged from the parser as the base list's Texture;
    // badly escaped, they would break the whole file for json.load.
    Model->BaseTexture = "fire \"hot\".png";
    const std::string sheet = GenerateFile(77);
    ASSERT_EQ(sheet, (Out / "explosion0.png").string());
    ASSERT_TRUE(fs::exists(Out / "explosion0.json"));

    // Python keeps an object's keys in file order, so k[0], k[3] and k[15] also check that frames
    // are written in playing order. The two sums take one row's widths and one column's heights,
    // which must each fill the 250 px without gap or overlap.
    const std::string summary = RunPython(
        "import json,sys; d=json.load(open(sys.argv[1])); f=d[\"frames\"]; m=d[\"meta\"]; b=m[\"flipbook\"]; "
        "k=list(f); print(len(k), k[0], k[15]); "
        "print(f[k[0]][\"frame\"], f[k[3]][\"frame\"], f[k[15]][\"frame\"]); "
        "print(f[k[5]][\"rotated\"], f[k[5]][\"trimmed\"], f[k[5]][\"spriteSourceSize\"], f[k[5]][\"sourceSize\"]); "
        "print(sum(f[x][\"frame\"][\"w\"] for x in k[:4]), sum(f[x][\"frame\"][\"h\"] for x in k[::4])); "
        "print(m[\"app\"], m[\"image\"], m[\"format\"], m[\"size\"], m[\"scale\"], bool(m[\"version\"])); "
        "print(b[\"columns\"], b[\"rows\"], b[\"frameCount\"], b[\"order\"]); "
        "print(b[\"fps\"], b[\"alpha\"], b[\"clipped\"], b[\"margin\"], b[\"seed\"], b[\"type\"]); "
        "s=b[\"settings\"]; print(s[\"global\"][\"Texturesize\"], s[\"base\"][\"Texture\"], s[\"spark\"][\"Size\"], "
        "s[\"type\"], s[\"flip\"], s[\"options\"]); "
        "print(b[\"engines\"])",
        (Out / "explosion0.json").string());
    // The whole printout is compared, settings included, so a new option, a changed default or a
    // different option order needs this text updated. Frame 5 is column 1 of the second row from
    // the bottom, x from 62 to 125 and y from 125 to 187, hence 63 by 62. Clipped is True here
    // although clip-cells is 0, on a sheet with a margin of 2.
    EXPECT_EQ(summary,
              "16 explosion0_000 explosion0_015\n"
              // flip: frame 0 bottom left, frame 3 bottom right, frame 15 top right
              "{'x': 0, 'y': 187, 'w': 62, 'h': 63} {'x': 187, 'y': 187, 'w': 63, 'h': 63} "
              "{'x': 187, 'y': 0, 'w': 63, 'h': 62}\n"
              "False False {'x': 0, 'y': 0, 'w': 63, 'h': 62} {'w': 63, 'h': 62}\n"
              "250 250\n"
              "Kerbloom explosion0.png RGBA8888 {'w': 250, 'h': 250} 1 True\n"
              "4 4 16 {'firstFrame': 'bottom-left', 'withinRow': 'left-to-right', 'rows': 'bottom-to-top'}\n"
              "3.5 straight True 2 77 Fireball\n"
              "250 fire \"hot\".png 0.5 1 -1 {'clip-cells': '0', 'cell-margin': '2', 'alpha': 'straight', "
              "'frame-data': '1', 'motion-vectors': '0', 'mv-flip-y': '0', 'mv-depth': '16', 'smoke-amount': '1', "
              "'smoke-darkness': '0.7', 'rise-speed': '4', 'fire-lifetime': '0.45', 'turbulence': '1', "
              "'light-angle': '120', 'light-elevation': '30', 'ambient': '0.3', 'voxels': '48', 'lightmaps': '0', "
              "'lightmap-depth': '8', 'emissive-map': '0', 'normal-map': '0', 'normal-y': 'up', "
              "'preview-background': 'black', 'preview-smooth': '0', 'format': 'png', "
              "'volume-files': '0'}\n"
              "{'unity': {'tilesX': 4, 'tilesY': 4}, 'unreal': {'subImagesX': 4, 'subImagesY': 4}, "
              "'godot': {'h_frames': 4, 'v_frames': 4}}\n");

    // The model was not reseeded: the next sheet has no seed to repeat.
    ASSERT_FALSE(Output(Target).empty());
    // Python prints JSON null as None, so a sheet drawn without reseeding must state null instead
    // of repeating the 77 of the sheet before it.
    EXPECT_EQ(RunPython("import json,sys; print(json.load(open(sys.argv[1]))[\"meta\"][\"flipbook\"][\"seed\"])",
                        (Out / "explosion1.json").string()),
              "None\n");
}

// The alpha mode the frame data names is that of the pixels written: a
// smoky sheet asked for the drawn alpha holds straight alpha.
TEST_F(FrameDataTest, NamesTheAlphaThePixelsHave) {
    // Asked is the option value set before drawing; Written is the mode that both the generator's
    // result and the JSON must name.
    struct Case {
        int32_t Type;
        const char* Asked;
        const char* Written;
    };
    // Only the smoky type asked for drawn alpha ends up with another mode; the other rows check
    // that a request is otherwise kept.
    const Case cases[] = {
        {etFireball, "drawn", "drawn"},          {etFireball, "straight", "straight"},
        {etSmokyExplosion, "drawn", "straight"}, {etSmokyExplosion, "straight", "straight"},
        {etSmokyExplosion, "premultiplied", "premultiplied"},
    };
    Params.SetValue(plGlobal, prTexturesize, "64");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    for (const Case& c : cases) {
        const std::string label = std::string(ExplosionTypeNames[c.Type]) + " asked " + c.Asked;
        Params.SetTypeIndex(c.Type);
        Params.Options.SetValue(OptAlpha, c.Asked);
        const std::string sheet = GenerateFile(3);
        ASSERT_FALSE(sheet.empty()) << label;
        EXPECT_STREQ(AlphaModeName(Last.Alpha), c.Written) << label;
        const auto json = ReadWholeFile(FrameDataFileName(sheet));
        const std::string text(json.begin(), json.end());
        // For the smoky sheet asked for drawn alpha, this search needs "straight" and the next
        // needs "drawn", so the text must hold two separate alpha entries, one for the pixels and
        // one for the settings.
        EXPECT_NE(text.find("\"alpha\": \"" + std::string(c.Written) + "\""), std::string::npos) << label;
        // The settings keep what was asked for.
        EXPECT_NE(text.find("\"alpha\": \"" + std::string(c.Asked) + "\""), std::string::npos) << label;
    }
}

// Number 0 is blocked by a lone JSON and number 1 by a lone PNG, so the first pair goes to 2, and
// neither blocked number gains its missing half.
TEST_F(FrameDataTest, TheNextNumberIsFreeOnlyWhenBothFilesAre) {
    Params.SetValue(plGlobal, prTexturesize, "64");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    // An ofstream does not create missing folders, so Out must exist before the two blocking files
    // are planted. Each is a temporary that closes at the end of its statement, which puts the
    // file on disk before the generator looks.
    fs::create_directories(Out);
    std::ofstream(Out / "explosion0.json") << "someone else's";
    std::ofstream(Out / "explosion1.png") << "someone else's";
    EXPECT_EQ(GenerateFile(1), (Out / "explosion2.png").string());
    EXPECT_TRUE(fs::exists(Out / "explosion2.json"));
    EXPECT_FALSE(fs::exists(Out / "explosion0.png"));
    EXPECT_FALSE(fs::exists(Out / "explosion1.json"));

    // Without frame data the next sheet is still number 3, not 0, even though explosion0.png does
    // not exist, and no JSON is written beside it.
    Params.Options.SetValue(OptFrameData, "0");
    EXPECT_EQ(GenerateFile(1), (Out / "explosion3.png").string());
    EXPECT_FALSE(fs::exists(Out / "explosion3.json"));
}

// With an exact name there is no next number to move to, so any clash must refuse the whole pair:
// an empty file name is returned, one message is given and nothing on disk changes.
TEST_F(FrameDataTest, AnExactSheetWhoseFrameDataNameIsTakenIsNotWritten) {
    Params.SetValue(plGlobal, prTexturesize, "64");
    Params.SetValue(plGlobal, prGridsize, "4x4");
    fs::create_directories(Out);
    std::ofstream(Out / "mine.json") << "keep";
    Target.ExactFile = (Out / "mine.png").string();
    TCapturedMessages messages;
    EXPECT_EQ(GenerateFile(1), "");
    ASSERT_EQ(messages.Messages.size(), 1u);
    // The message has to name the JSON, since that is the file in the way; mine.png itself is
    // free.
    EXPECT_NE(messages.Messages[0].find("mine.json"), std::string::npos) << messages.Messages[0];
    EXPECT_FALSE(fs::exists(Out / "mine.png"));
    std::ifstream in(Out / "mine.json");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");

    // A frame data name one byte longer than a file name may be, while the
    // sheet's just fits, is refused with the rest of the set's names,
    // before a frame is drawn.
    const std::string stem(251, 'n');
    // The stem's 251 bytes plus ".png" make 255, the longest file name common file systems take,
    // while ".json" makes 256.
    Target.ExactFile = (Out / (stem + ".png")).string();
    // Drops the message from the first refusal, so that the count of one below belongs to this
    // attempt alone.
    messages.Messages.clear();
    int framesDrawn = 0;
    // Counts the calls made during drawing. The count is at least 1 after the increment, so the
    // callback returns true each time; a count still at 0 afterwards shows that the refusal came
    // before any progress was reported.
    Target.Progress = [&framesDrawn](int32_t, int32_t) { return ++framesDrawn > 0; };
    EXPECT_EQ(GenerateFile(1), "");
    EXPECT_EQ(framesDrawn, 0);
    Target.Progress = {};
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_NE(messages.Messages[0].find("name is too long"), std::string::npos) << messages.Messages[0];
    EXPECT_NE(messages.Messages[0].find("n.json"), std::string::npos) << messages.Messages[0];
    EXPECT_FALSE(fs::exists(Out / (stem + ".png")));
    // The same 255-byte name is accepted once no JSON goes with it, which shows that the frame
    // data's name caused the refusal.
    Params.Options.SetValue(OptFrameData, "0");
    EXPECT_EQ(GenerateFile(1), Target.ExactFile);  // the sheet alone fits
    // Frame data must be on again for the last case, where the clash exists only because a JSON
    // would be written.
    Params.Options.SetValue(OptFrameData, "1");

    // A name whose frame data would be the sheet itself is refused too.
    Target.ExactFile = (Out / "sheet.json").string();
    EXPECT_EQ(GenerateFile(1), "");
    EXPECT_FALSE(fs::exists(Out / "sheet.json"));
}

// Only a dot inside the last path component, and not at its start, begins an extension: the dot in
// "a.b/sheet" belongs to the folder and the one in ".hidden" to the name, so both get ".json"
// added. The case of the old extension does not matter.
TEST(FrameDataFileNameTest, TheExtensionIsReplacedOrAdded) {
    EXPECT_EQ(FrameDataFileName("out/explosion3.png"), "out/explosion3.json");
    EXPECT_EQ(FrameDataFileName("sheet.PNG"), "sheet.json");
    EXPECT_EQ(FrameDataFileName("a.b/sheet"), "a.b/sheet.json");
    EXPECT_EQ(FrameDataFileName(".hidden"), ".hidden.json");
}

} // namespace

// The version comes from the build's one statement of it, the version
// kerbloom-cli --version prints.
TEST(FrameDataVersionTest, StatesTheVersionOfTheProgramThatWroteIt) {
    TDefaultParameterLists params;
    TParticleTextureNames textures{DefaultBaseTexture, DefaultSparkTexture};
    TFrameDataInfo info;
    info.Image = "explosion0.png";
    info.Size = 64;
    info.Cells = 4;
    // The JSON is built straight from a hand-filled info, without drawing a sheet or touching the
    // disk.
    const std::string json = FrameDataJson(info, params, textures);
    EXPECT_NE(json.find(std::string("\"version\": \"") + KerbloomVersionString + "\""), std::string::npos)
        << json.substr(0, 600);
    // The word must not occur anywhere in the text, so no other field may contain it either.
    EXPECT_EQ(json.find("unknown"), std::string::npos);
}
