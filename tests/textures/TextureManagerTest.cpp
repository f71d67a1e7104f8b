// The texture registry against a headless GL context: look-ups in any case,
// deletion order, the folder scan, binding and blending state, quads read
// back as pixels, files that do not load, and the log lines.
#include "textures/glTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gl/glEntryPoints.h"
#include "gl/glHeadless.h"
#include "gl/glMisc.h"
#include "platform/Errors.h"
#include "platform/gdiplus/PngCodec.h"
#include "tests/support/TextureLevels.h"

namespace fs = std::filesystem;

namespace texture_manager_test {

// Members stand in the R, G, B, A order that glReadPixels returns for GL_RGBA, so a probe compares
// with a read pixel member by member. MakeTga reorders them for the file.
struct TColor {
    uint8_t R, G, B, A;
};

// All five are opaque, so texels made from them in a 32-bit file pass the alpha test (greater than
// 0.1) that binding an RGBA texture turns on.
constexpr TColor Red{255, 0, 0, 255}, Green{0, 255, 0, 255}, Blue{0, 0, 255, 255}, White{255, 255, 255, 255},
    Black{0, 0, 0, 255};

// An uncompressed TGA; pixels in file order (bottom row first).
std::vector<uint8_t> MakeTga(uint16_t width, uint16_t height, uint8_t depth, const std::vector<TColor>& pixels) {
    // Starting from zeros leaves the image-ID length, the colour map fields and the origin at 0,
    // so the pixels follow directly after these 18 bytes.
    std::vector<uint8_t> bytes(18, 0);
    // Type 2 is uncompressed true colour, the plainest kind of TGA.
    bytes[2] = 2;
    // Both sizes are 16-bit little-endian: a width of 300 is stored as 0x2C, 0x01.
    bytes[12] = width & 0xFF, bytes[13] = width >> 8;
    bytes[14] = height & 0xFF, bytes[15] = height >> 8;
    bytes[16] = depth;
    // The low four bits of the descriptor give the number of alpha bits, 8 for a 32-bit file. Bit
    // 5 stays clear, which means the bottom row comes first.
    bytes[17] = depth == 32 ? 8 : 0;
    for (const TColor& c : pixels) {
        // TGA stores blue first. Writing R, G, B here would swap red and blue in every test that
        // reads colours back.
        bytes.insert(bytes.end(), {c.B, c.G, c.R});
        if (depth == 32)
            bytes.push_back(c.A);
    }
    return bytes;
}

std::vector<uint8_t> SolidTga(uint16_t width, uint16_t height, uint8_t depth, TColor color = Red) {
    // The width is widened before the product, so the pixel count is computed in size_t rather
    // than int.
    return MakeTga(width, height, depth, std::vector<TColor>(size_t{width} * height, color));
}

// A 4 x 4 DXT1 DDS file: one block, one level.
std::vector<uint8_t> SmallDds() {
    // 128 bytes are the 4-byte magic plus the 124-byte header; the 8 after them are the one DXT1
    // block that covers 4 x 4 texels. The block stays zero, as its colours are not looked at.
    std::vector<uint8_t> bytes(128 + 8, 0);
    // Writes v at byte offset at, lowest byte first, whatever the byte order of the machine: 124
    // at offset 4 becomes 7C 00 00 00.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 0x20534444);               // "DDS "
    put(4, 124);                      // header size
    // Says which header fields are filled in: caps, height, width, pixel format and linear size.
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put(12, 4), put(16, 4);           // height, width
    put(20, 8);                       // linear size
    put(28, 1);                       // mipmap count
    put(76, 32), put(80, 0x4);        // pixel format: size, FourCC
    put(84, 0x31545844);              // "DXT1"
    put(108, 0x1000);                 // caps: texture
    return bytes;
}

// A new directory for each object, removed with all its contents when the object goes. Tests can
// reuse file names such as s.tga without meeting each other's files.
class TTempFolder {
public:
    TTempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kb-texman-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the buffer it is given, so it needs a string that can
        // be written to. It returns that same buffer, which Path copies before pattern goes out of
        // scope.
        Path = mkdtemp(pattern.data());
    }
    ~TTempFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw when the file system refuses a removal,
        // which matters in a destructor.
        fs::remove_all(Path, ignored);
    }
    // Returns the full path, ready for AddTexture. The name may contain a folder, but that folder
    // must exist already, as a stream creates none. A file of the same name is replaced.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::string path = (Path / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path Path;
};

// What follows "<time of day> : TextureManager->" in a log line, or the
// line marked as malformed when it does not start that way.
std::string AfterLogTime(const std::string& line) {
    const std::string marker = " : TextureManager->";
    size_t at = line.find(marker);
    // Without the marker the time stays empty, which makes isTime false below; the substr that
    // adds to at is then never reached with npos.
    std::string time = at == std::string::npos ? std::string() : line.substr(0, at);
    // The clock format is left open: a digit first, exactly two colons and nothing but digits,
    // spaces and the letters of AM and PM. "9:05:07 PM" and "21:05:07" pass, "21:05" does not.
    bool isTime = !time.empty() && std::isdigit(static_cast<unsigned char>(time[0])) &&
                  std::count(time.begin(), time.end(), ':') == 2 &&
                  time.find_first_not_of("0123456789: APM") == std::string::npos;
    return isTime ? line.substr(at + marker.size()) : "malformed: " + line;
}

// Outside the fixture so that the free function RecordCallback can reach it. Messages pile up in
// call order until SetUp or a test clears them.
std::vector<std::pair<std::string, bool>> CallbackMessages;
void RecordCallback(const std::string& pMessage, bool pAddToLog) { CallbackMessages.emplace_back(pMessage, pAddToLog); }

// A 32 x 32 quad at 16..48 leaves a border of 16 pixels on each side, where probes can see that
// nothing was drawn.
constexpr int SurfaceSize = 64;

// The tests share one GL context, since creating one per test is not needed, but each has its own
// folder and creates its own manager. GL state outlives a test, so SetUp resets what the
// assertions depend on.
class TextureManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Gl = new THeadlessGl(SurfaceSize, SurfaceSize); }
    static void TearDownTestSuite() {
        delete Gl;
        Gl = nullptr;
    }
    void SetUp() override {
        MakeContextCurrent(Gl->DC, Gl->RC, false); // another suite may have made its own current
        CallbackMessages.clear();
        kgl::glActiveTexture(GL_TEXTURE0);
        // BindTextureByNameFileNameAndGlName expects the alpha test to be off after binding an RGB
        // texture, so an earlier test must not have left it on.
        kgl::glDisable(GL_ALPHA_TEST);
        kgl::glDisable(GL_BLEND);
    }

    std::string Tga(const std::string& name, const std::vector<uint8_t>& bytes) { return Folder.Write(name, bytes); }

    static GLint Integer(GLenum pname) {
        // GL leaves the variable alone when it refuses a query, so a bad pname shows up as -1 and
        // not as a plausible 0.
        GLint value = -1;
        kgl::glGetIntegerv(pname, &value);
        return value;
    }

    static THeadlessGl* Gl;
    // GoogleTest builds a new fixture object for each test, so the folder is created before the
    // test body and removed after it.
    TTempFolder Folder;
};

THeadlessGl* TextureManagerTest::Gl = nullptr;

TEST_F(TextureManagerTest, NamesAreFoundInAnyCaseAndDeletedByAnyCase) {
    TTextureManager manager;
    ASSERT_EQ(manager.AddTexture(Tga("sheet.tga", SolidTga(8, 4, 24)), "explosion_result", true), 0);
    // The first letter is two UTF-8 bytes, so finding it by its capital form below takes more than
    // folding ASCII letters.
    ASSERT_EQ(manager.AddTexture(Tga("u.tga", SolidTga(2, 2, 24)), "\xC3\xA4rger", false), 1); // "ärger"

    // Code 4 asks for the GL name, 1 for the format, 2 for the width and 3 for the height. The
    // sheet is 8 x 4 so that swapped sides would show.
    int32_t id = manager.GetTextureInfo("EXPLOSION_RESULT", 4);
    EXPECT_GT(id, 0);
    EXPECT_EQ(static_cast<uint32_t>(id), manager.Texture[0]);
    EXPECT_EQ(manager.GetTextureInfo("Explosion_Result", 1), GL_RGB);
    EXPECT_EQ(manager.GetTextureInfo("explosion_result", 2), 8);
    EXPECT_EQ(manager.GetTextureInfo("explosion_result", 3), 4);
    EXPECT_EQ(manager.GetTextureInfo("explosion_result", 7), 0);
    EXPECT_EQ(manager.TextureName.IndexOf("\xC3\x84RGER"), 1); // "ÄRGER"

    manager.DeleteTexture("Explosion_Result");
    // A name that is gone gives 0 for these codes, but -1 for the GL name, as the next check
    // shows.
    for (uint16_t code : {1, 2, 3, 7})
        EXPECT_EQ(manager.GetTextureInfo("explosion_result", code), 0) << "code " << code;
    EXPECT_EQ(manager.GetTextureInfo("explosion_result", 4), -1);
    // Deleting entry 0 moves the second texture down from index 1 to 0, so indexes kept across a
    // deletion no longer fit.
    EXPECT_EQ(manager.TextureName.IndexOf("\xC3\x84RGER"), 0);

    // A second add of a registered name keeps the first texture.
    uint32_t glName = manager.Texture[0];
    size_t logLines = manager.Log.size();
    // The other file is 16 x 16 with alpha. A width still at 2 afterwards shows that neither the
    // texture nor its record was replaced, and the return value is the index of the existing
    // entry.
    EXPECT_EQ(manager.AddTexture(Tga("other.tga", SolidTga(16, 16, 32)), "\xC3\x84RGER", false), 0);
    EXPECT_EQ(manager.Texture.size(), 1u);
    EXPECT_EQ(manager.Texture[0], glName);
    EXPECT_EQ(manager.TextureInfo[0].Width, 2);
    ASSERT_EQ(manager.Log.size(), logLines + 1);
    EXPECT_NE(manager.Log.back().find("->\"\xC3\x84RGER\"->Already in list<br>"), std::string::npos);
}

// Names, GL names and records are three lists that share one index, so a deletion has to take the
// same position out of each. The widths 2, 4 and 8 tell which record ended up where.
TEST_F(TextureManagerTest, DeletingTheFirstEntryKeepsTheOthersInOrder) {
    TTextureManager manager;
    manager.AddTexture(Tga("a.tga", SolidTga(2, 2, 24)), "a", false);
    manager.AddTexture(Tga("b.tga", SolidTga(4, 2, 32)), "b", false);
    manager.AddTexture(Tga("c.tga", SolidTga(8, 2, 24)), "c", false);
    ASSERT_EQ(manager.Texture.size(), 3u);
    // Copied before the deletion: the GL names of b and c, which must come through unchanged and
    // in this order.
    std::vector<uint32_t> names(manager.Texture.begin() + 1, manager.Texture.end());

    manager.DeleteTexture("A");
    ASSERT_EQ(manager.Texture.size(), 2u);
    ASSERT_EQ(manager.TextureInfo.size(), 2u);
    ASSERT_EQ(manager.TextureName.Count(), 2u);
    EXPECT_EQ(manager.TextureName[0], "b");
    EXPECT_EQ(manager.TextureName[1], "c");
    EXPECT_EQ(manager.Texture, names);
    EXPECT_EQ(manager.TextureInfo[0].ID, names[0]);
    EXPECT_EQ(manager.TextureInfo[0].Width, 4);
    EXPECT_EQ(manager.TextureInfo[0].Format, static_cast<uint32_t>(GL_RGBA));
    EXPECT_EQ(manager.TextureInfo[1].ID, names[1]);
    EXPECT_EQ(manager.TextureInfo[1].Width, 8);
    EXPECT_EQ(manager.GetTextureInfo("c", 4), static_cast<int32_t>(names[1]));

    manager.DeleteTexture("a"); // no longer there: nothing happens
    EXPECT_EQ(manager.Texture.size(), 2u);
    manager.Flush();
    EXPECT_TRUE(manager.Texture.empty() && manager.TextureInfo.empty() && manager.TextureName.Count() == 0);
    // Flush empties the three lists but keeps the log.
    EXPECT_FALSE(manager.Log.empty());
}

TEST_F(TextureManagerTest, MemoryConsumptionCountsRgbAndRgbaOnly) {
    TTextureManager manager;
    manager.AddTexture(Tga("big.tga", SolidTga(256, 256, 32)), "rgba", false);
    manager.AddTexture(Tga("small.tga", SolidTga(64, 64, 24)), "rgb", false);
    manager.AddTexture(Folder.Write("block.dds", SmallDds()), "dds", false);
    ASSERT_EQ(manager.Texture.size(), 3u);
    // 256 * 256 * 4 = 262144 for the RGBA texture and 64 * 64 * 3 = 12288 for the RGB one. The
    // DXT1 texture is registered but adds nothing to the sum.
    EXPECT_EQ(manager.GetTotalTextureMemoryConsumption(), 262144 + 12288);
}

TEST_F(TextureManagerTest, FolderScanNamesFilesUpToTheirFirstDotAndHonoursThePrefix) {
    fs::create_directory(Folder.Path / "particles");
    // Each name tries one rule: spark_default is left out by the prefix, Spark2 stays because the
    // prefix is compared with its case, fire.big.dds becomes "fire", and LOUD.DDS matches the
    // pattern despite its capitals.
    for (const char* name : {"particle_default.dds", "spark_default.dds", "Spark2.dds", "fire.big.dds", "LOUD.DDS"})
        Folder.Write(std::string("particles/") + name, SmallDds());
    Folder.Write("particles/notes.txt", {'h', 'i'});

    TTextureManager manager;
    // The working directory belongs to the whole process; a scan that changed it would break
    // relative paths elsewhere.
    std::string cwd = fs::current_path().string();
    manager.AddTexturesInDir((Folder.Path / "particles").string(), "*.dds", true, "spark");
    EXPECT_EQ(fs::current_path().string(), cwd);

    std::vector<std::string> names = manager.TextureName.Strings();
    // A directory is listed in no fixed order, so the names are sorted before comparing. Capitals
    // sort before small letters, hence LOUD and Spark2 come first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LOUD", "Spark2", "fire", "particle_default"}));
    EXPECT_THROW(manager.AddTexturesInDir((Folder.Path / "absent").string(), "*.dds", true, ""), EKerbloomError);
    EXPECT_EQ(manager.Texture.size(), 4u);
}

TEST_F(TextureManagerTest, BindTextureByNameFileNameAndGlName) {
    TTextureManager manager;
    manager.AddTexture(Tga("p.tga", SolidTga(4, 4, 24)), "particle_default", false);
    manager.AddTexture(Tga("s.tga", SolidTga(4, 4, 32)), "spark_default", false);
    uint32_t particle = manager.Texture[0], spark = manager.Texture[1];

    // The name was registered without an extension: the look-up drops ".dds" and ignores case.
    manager.BindTexture("PARTICLE_DEFAULT.dds", GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(particle));
    EXPECT_TRUE(kgl::glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(kgl::glIsEnabled(GL_ALPHA_TEST));

    // An RGBA texture turns the alpha test on, by name and by GL name.
    manager.BindTexture(spark, GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(spark));
    EXPECT_TRUE(kgl::glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(Integer(GL_ALPHA_TEST_FUNC), GL_GREATER);
    GLfloat reference = 0;
    kgl::glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    EXPECT_FLOAT_EQ(reference, 0.1f);

    // Unknown names make no GL call: unit 1 stays active, the binding stays.
    kgl::glActiveTexture(GL_TEXTURE1);
    manager.BindTexture("missing.dds", GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    // The 2D binding is kept per texture unit, so unit 0 has to be active again before its binding
    // can be read.
    kgl::glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(spark));

    // A GL name no entry holds is bound as it is; the alpha test stays on.
    manager.BindTexture(uint32_t{4242}, GL_TEXTURE0);
    EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), 4242);
    EXPECT_TRUE(kgl::glIsEnabled(GL_ALPHA_TEST));

    manager.DisableTextureStage(GL_TEXTURE0);
    EXPECT_FALSE(kgl::glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(kgl::glIsEnabled(GL_ALPHA_TEST));
}

TEST_F(TextureManagerTest, BlendingModesSetTheirBlendFunction) {
    struct TCase {
        TBlendMode Mode;
        bool Enabled;
        GLint Source, Destination;
    };
    // The order matters: bmNone only disables blending, so its expected function is the one
    // bmModulate set just before it. A new row between these two would change what the last row
    // must expect.
    const TCase cases[] = {
        {bmBlend, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {bmAdd, true, GL_SRC_ALPHA, GL_ONE},
        {bmModulate, true, GL_DST_COLOR, GL_ZERO},
        {bmNone, false, GL_DST_COLOR, GL_ZERO}, // the function is left as it was
    };
    TTextureManager manager;
    for (const TCase& c : cases) {
        manager.SetBlending(c.Mode);
        EXPECT_EQ(kgl::glIsEnabled(GL_BLEND) != 0, c.Enabled) << "mode " << c.Mode;
        EXPECT_EQ(Integer(GL_BLEND_SRC), c.Source) << "mode " << c.Mode;
        EXPECT_EQ(Integer(GL_BLEND_DST), c.Destination) << "mode " << c.Mode;
    }
}

TEST_F(TextureManagerTest, QuadsPutTheFirstStoredRowAlongTheUpperEdge) {
    TTextureManager manager;
    // Stored rows: red green / blue white. With nearest filtering each texel
    // fills one quarter of a 32 x 32 quad.
    ASSERT_EQ(manager.AddTexture(Tga("quad.tga", MakeTga(2, 2, 24, {Red, Green, Blue, White})), "quad", false), 0);
    // With linear filtering the four texels would blend into each other and the probes would not
    // read pure colours.
    manager.SetFilterMode(manager.Texture[0], GL_NEAREST, GL_NEAREST);
    // This acts on the texture bound to the active unit, so it has to come while "quad" is still
    // bound.
    kgl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1); // the upload asks for more

    // A window pixel and the colour expected there. The points lie well inside a quarter or
    // clearly outside the quad, except where a case checks the exact edge.
    struct TProbe {
        int X, Y;
        TColor Expected;
    };
    // Quarters of the square 16..48 as seen on screen (y grows upwards).
    const std::vector<TProbe> upright = {{24, 40, Red}, {40, 40, Green}, {24, 24, Blue}, {40, 24, White}, {8, 8, Black}, {56, 56, Black}};
    // The corners (1, 0) and (0, 1) run s from right to left and leave t as it is, so left and
    // right change places while the upper row stays up.
    const std::vector<TProbe> mirrored = {{24, 40, Green}, {40, 40, Red}, {24, 24, White}, {40, 24, Blue}, {8, 8, Black}};
    struct TCase {
        const char* Name;
        std::function<void()> Draw;
        std::vector<TProbe> Probes;
    };
    // Scale 8 turns the 2 x 2 texture into 16 x 16 around (32, 32), covering 24..40, so 28 and 36
    // are inside, 20 and 44 outside. DrawQuad at (30, 30) covers just pixels 30 and 31 each way.
    // With half the texture, s and t end at 0.5 and the red texel fills the whole quad.
    const TCase cases[] = {
        {"DrawQuadEx by name", [&] { manager.DrawQuadEx(16, 16, 0, 32, 32, "QUAD"); }, upright},
        {"DrawQuadEx by GL name", [&] { manager.DrawQuadEx(16, 16, 0, 32, 32, manager.Texture[0]); }, upright},
        {"DrawQuadExCenter with the texture bound before",
         [&] {
             manager.BindTexture("quad", GL_TEXTURE0);
             manager.DrawQuadExCenter(32, 32, 0, 32, 32, "", 1, 1);
         },
         upright},
        {"DrawQuadExCenter with half the texture",
         [&] { manager.DrawQuadExCenter(32, 32, 0, 32, 32, "quad", 0.5f, 0.5f); },
         {{24, 40, Red}, {40, 24, Red}}},
        {"DrawQuadCenter scales the texture's size", [&] { manager.DrawQuadCenter(32, 32, 0, "quad", 8); },
         {{28, 36, Red}, {36, 28, White}, {20, 20, Black}, {44, 44, Black}}},
        {"DrawQuad takes the texture's size", [&] { manager.DrawQuad(30, 30, 0, "quad"); },
         {{30, 31, Red}, {31, 30, White}, {29, 29, Black}, {32, 32, Black}}},
        {"DrawQuadEx2 by name keeps (s, t) at each corner",
         [&] { manager.DrawQuadEx2(16, 16, 0, 32, 32, 1, 0, 0, 1, "quad"); }, mirrored},
        {"DrawQuadEx2 by GL name", [&] { manager.DrawQuadEx2(16, 16, 0, 32, 32, 1, 0, 0, 1, manager.Texture[0]); },
         mirrored},
        {"DrawQuadEx2Center", [&] { manager.DrawQuadEx2Center(32, 32, 0, 32, 32, 1, 0, 0, 1, "quad"); }, mirrored},
        {"an unknown name draws nothing", [&] { manager.DrawQuadEx(16, 16, 0, 32, 32, "missing"); },
         {{24, 40, Black}, {40, 24, Black}}},
        {"DrawEmptyQuad fills its rectangle",
         [&] {
             // With texturing off, the quad takes the current colour, the white set before each
             // case. It covers pixels 16 to 47, so 48 is already background.
             kgl::glDisable(GL_TEXTURE_2D);
             manager.DrawEmptyQuad(16, 16, 0, 32, 32);
         },
         {{17, 17, White}, {47, 47, White}, {15, 15, Black}, {48, 48, Black}}},
    };

    // The draws leave bindings and enables behind, so all state is set again for each case, and a
    // failing case does not affect the next.
    for (const TCase& c : cases) {
        kgl::glViewport(0, 0, SurfaceSize, SurfaceSize);
        kgl::glMatrixMode(GL_PROJECTION);
        kgl::glLoadIdentity();
        // One unit is one pixel with the origin at the lower left, so quad coordinates and
        // glReadPixels coordinates are the same numbers.
        kgl::glOrtho(0, SurfaceSize, 0, SurfaceSize, -1, 1);
        kgl::glMatrixMode(GL_MODELVIEW);
        kgl::glLoadIdentity();
        kgl::glDisable(GL_DEPTH_TEST);
        kgl::glColor4f(1, 1, 1, 1);
        kgl::glClearColor(0, 0, 0, 1);
        kgl::glClear(GL_COLOR_BUFFER_BIT);
        kgl::glActiveTexture(GL_TEXTURE0);
        kgl::glEnable(GL_TEXTURE_2D);
        // With no texture left bound, a case cannot pass on the texture of the case before; one
        // that relies on a bound texture has to bind it in its own Draw.
        kgl::glBindTexture(GL_TEXTURE_2D, 0);

        c.Draw();
        kgl::glFinish();
        for (const TProbe& p : c.Probes) {
            uint8_t pixel[4] = {};
            kgl::glReadPixels(p.X, p.Y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            // Converted to int because a uint8_t would be printed as a character in a failure
            // message. Alpha is not compared.
            EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2]}),
                      (std::vector<int>{p.Expected.R, p.Expected.G, p.Expected.B}))
                << c.Name << " at (" << p.X << ", " << p.Y << ")";
        }
    }
}

// Files picked by path are keyed by their full path: two files of one name
// are two textures, paths compare exactly, and EnsureTexture loads a path
// that is not registered yet but refuses a plain name nobody registered.
TEST_F(TextureManagerTest, PickedFilesAreKeyedByTheirPath) {
    fs::create_directories(Folder.Path / "a");
    fs::create_directories(Folder.Path / "d");
    // Both files are called p.tga; their sizes, 2 and 4, tell which of the two an entry holds.
    const std::string a = Tga("a/p.tga", SolidTga(2, 2, 24, Red));
    const std::string d = Tga("d/p.tga", SolidTga(4, 4, 24, Green));
    TTextureManager manager;
    ASSERT_EQ(manager.AddTexture(a, TextureNameOfFile(a), false), 0);
    ASSERT_EQ(manager.AddTexture(d, TextureNameOfFile(d), false), 1);
    EXPECT_EQ(manager.GetTextureInfo(TextureNameOfFile(a), 2), 2);
    EXPECT_EQ(manager.GetTextureInfo(TextureNameOfFile(d), 2), 4);

    // The "d/.." and "." steps are resolved before the path becomes a key, so one file reached in
    // two ways gets one entry.
    EXPECT_EQ(TextureNameOfFile(Folder.Path.string() + "/d/../a/./p.tga"), TextureNameOfFile(a));
    EXPECT_EQ(TextureNameOfFile("x.png"), (fs::current_path() / "x.png").string());
    // Plain names are found in any case, but here the whole path in capitals must not match.
    std::string upper = TextureNameOfFile(a);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(manager.IndexOfTexture(upper), -1) << "another spelling names another file";

    std::string error;
    EXPECT_TRUE(manager.EnsureTexture(TextureNameOfFile(a), error));
    const std::string e = Tga("e.tga", SolidTga(2, 2, 24));
    EXPECT_TRUE(manager.EnsureTexture(TextureNameOfFile(e), error)) << error;
    // Only e.tga was added: the first EnsureTexture found its path registered and loaded nothing.
    EXPECT_EQ(manager.Texture.size(), 3u);
    manager.AddTexture(Tga("s.tga", SolidTga(2, 2, 24)), "spark_default", false);
    EXPECT_TRUE(manager.EnsureTexture("spark_default.dds", error)) << "as BindTexture finds it";
    EXPECT_FALSE(manager.EnsureTexture("no_such_texture", error));
    EXPECT_NE(error.find("\"no_such_texture\""), std::string::npos) << error;
    EXPECT_FALSE(manager.EnsureTexture(Folder.Path.string() + "/gone.png", error));
    EXPECT_NE(error.find("no such file"), std::string::npos) << error;
    // Four are a, d, e and spark_default; the look-up with ".dds" and both refusals added none.
    EXPECT_EQ(manager.Texture.size(), 4u);
}

// A texture name comes from a settings file as it stands there: the message
// that refuses it quotes it cut and escaped, whether it is a plain name or a
// path that does not load.
TEST_F(TextureManagerTest, NamesThatDoNotLoadAreQuotedCutAndEscaped) {
    using namespace std::string_literals;
    // Shown is a part that the message must contain: the dots of a shortened name, or the escaped
    // form of the control characters.
    struct TCase {
        const char* What;
        std::string Name;
        const char* Shown;
    } cases[] = {
        {"a long name", std::string(10000, 'n'), "..."},
        {"an escape sequence", "fire\x1b[2J\x1b[31m", "\"fire\\x1B[2J\\x1B[31m\""},
        {"a NUL", "fire\0x"s, "\"fire\\0x\""},
        {"a path with an escape sequence", Folder.Path.string() + "/\x1b]0;t\x07.png", "/\\x1B]0;t\\x07.png\""},
    };
    TTextureManager manager;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::string error;
        EXPECT_FALSE(manager.EnsureTexture(c.Name, error));
        EXPECT_NE(error.find(c.Shown), std::string::npos) << error;
        EXPECT_LT(error.size(), 500u);
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // negative. Nothing below 0x20 may get through, which rules out raw escapes, NULs and line
        // breaks.
        for (char ch : error)
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << error;
    }
}

TEST_F(TextureManagerTest, FilesNoReaderLoadsAreNotRegistered) {
    // Each file fails in its own way: wrong contents, a header that ends after 5 bytes, an image
    // type that is not read, missing pixels, no bytes at all, or a good TGA under an extension
    // that has no reader.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}},
        {"text.jpg", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'}},
        {"short.tga", {0, 0, 2, 0, 0}},
        {"grey.tga", [] {
             auto bytes = SolidTga(4, 4, 24);
             bytes[2] = 3; // grey-scale: not read
             return bytes;
         }()},
        {"cut.tga", [] {
             auto bytes = SolidTga(16, 16, 24);
             // Leaves the 18-byte header and 82 of the 768 pixel bytes, so the header is fine and
             // only the pixels run out.
             bytes.resize(100);
             return bytes;
         }()},
        {"empty.dds", {}},
        {"image.jpeg", SolidTga(4, 4, 24)}, // no reader takes the extension
        {"image.bmp", SolidTga(4, 4, 24)},
    };
    TTextureManager manager;
    manager.LogCallBack = RecordCallback;
    for (const auto& [fileName, bytes] : cases) {
        // Cleared per file, so that the count of one below belongs to this file alone.
        CallbackMessages.clear();
        std::string path = Folder.Write(fileName, bytes);
        EXPECT_EQ(manager.AddTexture(path, fileName, false), InvalidTextureIndex) << fileName;
        EXPECT_EQ(manager.TextureName.IndexOf(fileName), -1) << fileName;
        ASSERT_FALSE(manager.Log.empty());
        // The log line quotes the registered name, while the callback message checked below
        // carries the full path.
        EXPECT_NE(manager.Log.back().find(" : TextureManager->AddTexture->\"" + fileName + "\"->Could not be loaded"),
                  std::string::npos)
            << manager.Log.back();
        ASSERT_EQ(CallbackMessages.size(), 1u) << fileName;
        EXPECT_TRUE(CallbackMessages[0].second);
        EXPECT_NE(CallbackMessages[0].first.find(path), std::string::npos);
    }
    EXPECT_TRUE(manager.Texture.empty() && manager.TextureInfo.empty());
    // The registry still works after all of them.
    EXPECT_EQ(manager.AddTexture(Tga("good.tga", SolidTga(2, 2, 24)), "good", false), 0);
}

TEST_F(TextureManagerTest, PixelsInMemoryGiveTheTextureTheirPngFileGives) {
    // The preview's sheet is registered from memory instead of its file; the
    // texture must be the one the file would have given, mipmaps included,
    // also where GLU rescales a side that is not a power of two.
    struct TCase {
        uint32_t Width, Height;
        GLenum Format;
    };
    // The sizes cover powers of two as well as sides that need rescaling, one tiny and one large;
    // both channel orders appear.
    const TCase cases[] = {{64, 64, GL_RGBA}, {64, 64, GL_BGRA}, {5, 3, GL_RGBA}, {300, 300, GL_BGRA}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height) + (c.Format == GL_BGRA ? " BGRA" : " RGBA"));
        std::vector<uint8_t> topFirst(size_t(c.Width) * c.Height * 4);
        uint32_t seed = c.Width * 131 + c.Height;
        for (auto& b : topFirst) {
            // A linear congruential generator: unsigned overflow wraps by definition, so each run
            // gives the same noise. The top byte is used because the low bits of such a generator
            // repeat after short periods. Noise makes a flipped row or a swapped channel visible.
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
        const std::vector<uint8_t> png = EncodePng(topFirst.data(), c.Width, c.Height, true);
        const std::string file = Folder.Write("sheet.png", png);

        std::vector<uint8_t> bottomFirst;
        // The test comes before the decrement, so an unsigned y runs from Height - 1 down to 0 and
        // the loop still ends: for height 3 the rows are 2, 1, 0.
        for (uint32_t y = c.Height; y-- > 0;)
            for (uint32_t x = 0; x < c.Width; ++x) {
                const uint8_t* p = &topFirst[(size_t(y) * c.Width + x) * 4];
                // The PNG was encoded from R, G, B, A, so for GL_BGRA red and blue change places
                // here to describe the same picture.
                if (c.Format == GL_BGRA)
                    bottomFirst.insert(bottomFirst.end(), {p[2], p[1], p[0], p[3]});
                else
                    bottomFirst.insert(bottomFirst.end(), p, p + 4);
            }

        TTextureManager manager;
        ASSERT_EQ(manager.AddTexture(file, "from file", true), 0);
        ASSERT_EQ(manager.AddTextureFromPixels("from memory", c.Width, c.Height, c.Format, bottomFirst.data()), 1);
        // The references are taken after both adds, so no later insertion can move the entries
        // they point to.
        const TTextureInfo& fromFile = manager.TextureInfo[0];
        const TTextureInfo& fromMemory = manager.TextureInfo[1];
        EXPECT_EQ(fromMemory.Format, fromFile.Format);
        EXPECT_EQ(fromMemory.Target, fromFile.Target);
        EXPECT_EQ(fromMemory.Width, fromFile.Width);
        EXPECT_EQ(fromMemory.Height, fromFile.Height);
        const std::vector<TTextureLevel> expected = ReadTextureLevels(fromFile.ID);
        // Makes sure there are mipmaps to compare; with a single level the comparison below would
        // say nothing about them.
        ASSERT_GT(expected.size(), 1u);
        EXPECT_TRUE(ReadTextureLevels(fromMemory.ID) == expected);
    }
}

TEST_F(TextureManagerTest, PixelsInMemoryUnderATakenNameOrWithoutPixelsAddNothing) {
    const uint8_t pixels[4 * 4 * 4] = {};
    TTextureManager manager;
    ASSERT_EQ(manager.AddTextureFromPixels("sheet", 4, 4, GL_RGBA, pixels), 0);
    const uint32_t first = manager.Texture[0];
    // A taken name, in any case, gives the index of the existing entry and leaves its texture
    // alone.
    EXPECT_EQ(manager.AddTextureFromPixels("SHEET", 4, 4, GL_RGBA, pixels), 0);
    EXPECT_EQ(manager.Texture[0], first);
    // A zero side and a null pointer both give InvalidTextureIndex, and the count at the end shows
    // that no entry was made.
    EXPECT_EQ(manager.AddTextureFromPixels("empty", 0, 4, GL_RGBA, pixels), InvalidTextureIndex);
    EXPECT_EQ(manager.AddTextureFromPixels("none", 4, 4, GL_RGBA, nullptr), InvalidTextureIndex);
    EXPECT_EQ(manager.Texture.size(), 1u);
}

TEST_F(TextureManagerTest, LogLinesAndCallbackMessages) {
    TTextureManager manager;
    EXPECT_EQ(manager.AddTexture(Folder.Path.string() + "/absent.png", "absent", false), InvalidTextureIndex);
    EXPECT_TRUE(manager.Texture.empty());
    manager.AddTexture(Tga("wide.tga", SolidTga(256, 128, 24)), "wide", false);
    manager.AddTexture(Tga("wide.tga", SolidTga(256, 128, 24)), "WIDE", false);
    // One line per call, whether the file was missing, loaded or already listed.
    ASSERT_EQ(manager.Log.size(), 3u);
    EXPECT_EQ(AfterLogTime(manager.Log[0]), "AddTexture->\"absent\"->File not found<br>");
    EXPECT_EQ(AfterLogTime(manager.Log[1]), "AddTexture->\"wide\" (Size = 256x128)<br>");
    EXPECT_EQ(AfterLogTime(manager.Log[2]), "AddTexture->\"WIDE\"->Already in list<br>");

    // The size warning names the file; sizes outside 2..4096 or not a power
    // of two raise it.
    struct TCase {
        uint16_t Width, Height;
        bool Warns;
    };
    manager.LogCallBack = RecordCallback;
    // Whether the message ends in " [compressed]" depends on the driver, so the expected text is
    // built from the same extension check.
    bool compressed = IsGlExtensionSupported("GL_ARB_texture_compression");
    // 1 x 1 warns although 1 is a power of two, because it is below 2. 64 x 96 shows that one bad
    // side is enough.
    for (const TCase& c : {TCase{256, 128, false}, TCase{1, 1, true}, TCase{100, 100, true}, TCase{64, 96, true}}) {
        CallbackMessages.clear();
        std::string name = std::to_string(c.Width) + "x" + std::to_string(c.Height);
        std::string path = Tga(name + ".tga", SolidTga(c.Width, c.Height, 24));
        manager.AddTexture(path, name, true);
        std::vector<std::pair<std::string, bool>> expected;
        if (c.Warns)
            expected.emplace_back("TextureManager->AddTexture->WARNING : Texture \"" + path + "\" is NPOT!", true);
        // The warning comes before the message about the add. The flag is true for the warning and
        // false for the plain message, and comparing whole lists also catches extra messages.
        expected.emplace_back("TextureManager->AddTexture->" + name + (compressed ? " [compressed]" : ""), false);
        EXPECT_EQ(CallbackMessages, expected) << name;
    }
}

} // namespace texture_manager_test
