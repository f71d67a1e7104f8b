// The texture registry's package operations against packages built here
// with TPackage and a headless GL context: which entries become textures,
// under which names, and that entries that do not load leave nothing behind.
#include "textures/glTextureManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

#include "gl/glEntryPoints.h"
#include "gl/glHeadless.h"
#include "package/PackageUnit.h"
#include "platform/Errors.h"

namespace fs = std::filesystem;

namespace package_textures_test {

// An uncompressed TGA of one colour (B, G, R as stored).
std::vector<uint8_t> SolidTga(uint16_t width, uint16_t height, uint8_t depth) {
    // Only the fields set below differ from zero, so the file has no ID text, no colour map and no
    // descriptor bits, and the pixels start right after these 18 bytes.
    std::vector<uint8_t> bytes(18, 0);
    bytes[2] = 2;
    // Sizes are stored low byte first: a width of 300 becomes 44 in byte 12 and 1 in byte 13.
    bytes[12] = width & 0xFF, bytes[13] = width >> 8;
    bytes[14] = height & 0xFF, bytes[15] = height >> 8;
    bytes[16] = depth;
    // Widening width to size_t first keeps the product out of int, which two large 16-bit sizes
    // would overflow.
    for (size_t i = 0; i < size_t{width} * height; ++i) {
        bytes.insert(bytes.end(), {30, 20, 200});
        if (depth == 32)
            bytes.push_back(255);
    }
    return bytes;
}

// A baseline JPEG of one colour.
std::vector<uint8_t> SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which already reports
    // through it. The standard handler ends the process on a fatal error, so there is no failure
    // path here.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 makes libjpeg allocate the output itself and enlarge it as needed.
    // Both variables must outlive the compression, because the library writes the results back
    // through these pointers.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes afterwards
    // because the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    // One row of width * 3 bytes serves for each scanline, since the image has a single colour.
    std::vector<uint8_t> row;
    for (int x = 0; x < width; ++x)
        row.insert(row.end(), {r, g, b});
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The buffer and size are final only after jpeg_finish_compress. Destroying the compressor
    // does not release this memory, so it is copied here and freed separately below.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// One package entry as Build writes it. Nothing ties the bytes to the name's extension, which lets
// a test store TGA data under another type's name.
struct TEntry {
    std::string Name;
    std::string Dir;
    std::vector<uint8_t> Bytes;
};

class PackageTexturesTest : public ::testing::Test {
protected:
    // One GL context serves all tests of the suite, while each test gets its own folder and
    // package.
    static void SetUpTestSuite() { Gl = new THeadlessGl(16, 16); }
    static void TearDownTestSuite() {
        delete Gl;
        Gl = nullptr;
    }
    void SetUp() override {
        MakeContextCurrent(Gl->DC, Gl->RC, false); // another suite may have made its own current
        // mkdtemp replaces the six X characters in place, so it needs a writable string rather
        // than the temporary path.
        std::string pattern = (fs::temp_directory_path() / "kb-packtex-XXXXXX").string();
        Folder = mkdtemp(pattern.data());
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    // Builds a package of the entries and opens it in Package.
    void Build(const std::vector<TEntry>& entries) {
        TPackage builder;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Source files are named by index, so entries whose names match or differ only in
            // folder or case cannot overwrite each other on disk.
            fs::path source = Folder / ("source" + std::to_string(i));
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before AddFile gets its path.
            std::ofstream(source, std::ios::binary)
                .write(reinterpret_cast<const char*>(entries[i].Bytes.data()),
                       static_cast<std::streamsize>(entries[i].Bytes.size()));
            builder.AddFile(source.string(), entries[i].Name, entries[i].Dir);
        }
        std::string file = (Folder / "textures.pak").string();
        builder.Compile(file, false);
        Package.LoadFromFile(file);
        ASSERT_TRUE(Package.Stream);
    }

    static THeadlessGl* Gl;
    fs::path Folder;
    TPackage Package;
};

THeadlessGl* PackageTexturesTest::Gl = nullptr;

// What follows "<time of day> : TextureManager->" in a log line, or the
// line marked as malformed when it does not start that way.
std::string AfterLogTime(const std::string& line) {
    // For "10:15:30 AM : TextureManager->X" the time is "10:15:30 AM", which has two colons and
    // only allowed characters, and the result is "X". Without the marker the time stays empty, so
    // substr is never reached with npos.
    const std::string marker = " : TextureManager->";
    size_t at = line.find(marker);
    std::string time = at == std::string::npos ? std::string() : line.substr(0, at);
    bool isTime = !time.empty() && std::isdigit(static_cast<unsigned char>(time[0])) &&
                  std::count(time.begin(), time.end(), ':') == 2 &&
                  time.find_first_not_of("0123456789: APM") == std::string::npos;
    return isTime ? line.substr(at + marker.size()) : "malformed: " + line;
}

TEST_F(PackageTexturesTest, TgaAndJpegEntriesBecomeTexturesOthersAreSkipped) {
    // c.png holds a valid TGA, so skipping it must follow from its extension and not from
    // unreadable contents.
    Build({{"a.tga", "", SolidTga(16, 8, 32)},
           {"b.jpg", "", SolidJpeg(8, 4, 40, 160, 220)},
           {"c.png", "", SolidTga(4, 4, 24)},
           {"d.txt", "", {'t', 'e', 'x', 't'}}});
    TTextureManager manager;
    manager.AddTexturesInPackage(Package, "", "");

    // An assertion that stops the test, because the first two infos are indexed next. Registered
    // names are upper-cased and lose their extension.
    ASSERT_EQ(manager.TextureName.Strings(), (std::vector<std::string>{"A", "B"}));
    const TTextureInfo& a = manager.TextureInfo[0];
    const TTextureInfo& b = manager.TextureInfo[1];
    EXPECT_EQ(a.Format, static_cast<uint32_t>(GL_RGBA));
    EXPECT_EQ(a.Width, 16);
    EXPECT_EQ(a.Height, 8);
    EXPECT_EQ(b.Format, static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(b.Width, 8);
    EXPECT_EQ(b.Height, 4);
    EXPECT_NE(a.ID, 0u);
    EXPECT_NE(b.ID, 0u);
    EXPECT_NE(a.ID, b.ID);
    EXPECT_EQ(manager.Texture, (std::vector<uint32_t>{a.ID, b.ID}));

    // The JPEG entry was decoded: its texels hold the entry's colour.
    kgl::glBindTexture(GL_TEXTURE_2D, b.ID);
    // 8 x 4 texels of four bytes each, read back as RGBA although the texture is recorded as RGB.
    std::vector<uint8_t> texels(8 * 4 * 4);
    kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // JPEG is lossy, so colours may be off by up to 8; alpha must be exactly opaque.
    EXPECT_NEAR(texels[0], 40, 8);
    EXPECT_NEAR(texels[1], 160, 8);
    EXPECT_NEAR(texels[2], 220, 8);
    EXPECT_EQ(texels[3], 255);

    // One line for each registered texture; the skipped entries log nothing.
    ASSERT_EQ(manager.Log.size(), 2u);
    EXPECT_EQ(AfterLogTime(manager.Log[0]), "AddTextureByID->\"A(ID=" + std::to_string(a.ID) + ")\"<br>");
}

TEST_F(PackageTexturesTest, DirectoryAndPrefixFiltersAndBmpEntriesLeaveTheCurrentFolderAlone) {
    // Only fire.tga should remain: smoke.tga differs from it in folder case alone, so folders
    // compare case-sensitively, and the prefix "spark" excludes matching entries rather than
    // selecting them.
    Build({{"fire.tga", "gfx", SolidTga(4, 4, 24)},
           {"smoke.tga", "GFX", SolidTga(4, 4, 24)},
           {"spark.tga", "gfx", SolidTga(4, 4, 24)},
           {"pic.bmp", "gfx", {'B', 'M', 0, 0}}});
    // A user's file of the name the BMP entry would have been extracted to.
    fs::path previous = fs::current_path();
    // The current folder belongs to the whole process. It is restored before the checks and before
    // TearDown deletes Folder, so later tests do not start in a removed directory.
    fs::current_path(Folder);
    std::ofstream("_tmp.bmp") << "mine";

    TTextureManager manager;
    manager.AddTexturesInPackage(Package, "spark", "gfx");

    fs::current_path(previous);
    EXPECT_EQ(manager.TextureName.Strings(), (std::vector<std::string>{"FIRE"}));
    std::ifstream kept(Folder / "_tmp.bmp");
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "mine");
}

TEST_F(PackageTexturesTest, EntriesThatDoNotLoadAreNotRegistered) {
    // The header promises 64 * 64 * 3 = 12288 pixel bytes, but only 300 are kept, enough for 100
    // pixels. The 49152 pixel bytes of big.tga follow, so a reader that ignored the entry's end
    // would succeed by taking its neighbour's data.
    std::vector<uint8_t> cut = SolidTga(64, 64, 24);
    cut.resize(18 + 300);
    Build({{"good.tga", "", SolidTga(4, 4, 24)},
           {"bad.tga", "", {'n', 'o', 't', ' ', 'a', ' ', 't', 'g', 'a', ' ', 'f', 'i', 'l', 'e', ' ', 'a', 't', ' ', 'a', 'l', 'l'}},
           {"bad.jpg", "", {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'}},
           // Claims more pixels than the entry holds; the entry behind would
           // have enough bytes to fill it.
           {"cut.tga", "", cut},
           {"big.tga", "", SolidTga(128, 128, 24)}});
    TTextureManager manager;
    manager.AddTexturesInPackage(Package, "", "");

    // A failed entry leaves no gap: BIG comes directly after GOOD, and loading goes on past the
    // three failures between them.
    EXPECT_EQ(manager.TextureName.Strings(), (std::vector<std::string>{"GOOD", "BIG"}));
    ASSERT_EQ(manager.Texture.size(), 2u);
    EXPECT_NE(manager.Texture[0], manager.Texture[1]);
    size_t failures = 0;
    // Each comparison adds 0 or 1, giving one failure line each for bad.tga, bad.jpg and cut.tga.
    for (const std::string& line : manager.Log)
        failures += line.find("->Could not be loaded") != std::string::npos;
    EXPECT_EQ(failures, 3u);
}

TEST_F(PackageTexturesTest, AddTextureReadsOneNamedEntry) {
    Build({{"sky.TGA", "", SolidTga(4, 2, 24)}, {"b.jpg", "", SolidJpeg(8, 8, 0, 0, 255)}, {"c.png", "", {1, 2, 3}}});
    TTextureManager manager;

    // The entry is found regardless of case, and the return value is the new texture's index.
    // Unlike AddTexturesInPackage, this call keeps the given name as it is, extension and case
    // included.
    EXPECT_EQ(manager.AddTexture("SKY.tga", "sky.tga", Package, false), 0);
    EXPECT_EQ(manager.TextureInfo[0].Format, static_cast<uint32_t>(GL_RGB));
    EXPECT_EQ(manager.TextureInfo[0].Width, 4);
    EXPECT_EQ(manager.TextureInfo[0].Height, 2);
    EXPECT_EQ(manager.Texture[0], manager.TextureInfo[0].ID);
    EXPECT_EQ(AfterLogTime(manager.Log.back()), "AddTexture->\"sky\"");

    EXPECT_EQ(manager.AddTexture("b.jpg", "blue", Package, true), 1);
    EXPECT_EQ(manager.TextureInfo[1].Width, 8);
    EXPECT_EQ(AfterLogTime(manager.Log.back()), "AddTexture->\"\"");

    // The name is already taken when case is ignored, so the existing index 0 comes back and b.jpg
    // is not registered again under it.
    EXPECT_EQ(manager.AddTexture("b.jpg", "SKY.TGA", Package, false), 0);
    EXPECT_EQ(AfterLogTime(manager.Log.back()), "AddTexture->\"SKY.TGA\"->Already in list");

    // Caught by hand because the exact message is checked too. An unsupported type throws, whereas
    // an absent entry below returns InvalidTextureIndex.
    try {
        manager.AddTexture("c.png", "c", Package, false);
        ADD_FAILURE() << "a PNG entry was taken";
    } catch (const EKerbloomError& error) {
        EXPECT_STREQ(error.what(), "TTextureManager->AddTexture->Only JPG or TGA can be loaded from package!");
    }
    EXPECT_EQ(manager.AddTexture("absent.tga", "absent", Package, false), InvalidTextureIndex);
    // The duplicate, the refused type and the absent entry must leave both lists as the two
    // successful calls made them.
    EXPECT_EQ(manager.TextureName.Strings(), (std::vector<std::string>{"sky.tga", "blue"}));
    EXPECT_EQ(manager.TextureInfo.size(), 2u);
}

TEST_F(PackageTexturesTest, AddTextureByIdUpperCasesTheNameAndAllowsItTwice) {
    TTextureManager manager;
    // The ID is simply recorded, with no image loaded. Repeating the call appends a second entry,
    // where AddTexture would return the existing index.
    manager.AddTextureByID(7, "Fire");
    manager.AddTextureByID(7, "Fire");
    EXPECT_EQ(manager.TextureName.Strings(), (std::vector<std::string>{"FIRE", "FIRE"}));
    EXPECT_EQ(manager.Texture, (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(manager.TextureInfo[1].ID, 7u);
    // The lookup ignores case and gives the ID for this second argument. Both entries carry 7, so
    // the check does not depend on which duplicate is found.
    EXPECT_EQ(manager.GetTextureInfo("fire", 4), 7);
    EXPECT_EQ(AfterLogTime(manager.Log.back()), "AddTextureByID->\"FIRE(ID=7)\"<br>");
}

} // namespace package_textures_test
