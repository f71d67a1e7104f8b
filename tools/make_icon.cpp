// Draws the program's icon: one frame of the default explosion, rendered by
// the same generator as the sheets, with a fixed seed so that every build
// makes the same pixels. Each size is rendered at its own resolution rather
// than scaled from a larger one.
//
// The sheet holds light added onto black; an icon is laid over any
// background, so each pixel is turned into the colour and coverage that give
// the same result over black (alpha: the brightest channel).
//
// Usage: kerbloom-make-icon PARTICLES_FOLDER OUTPUT_FOLDER SIZE...
// writes OUTPUT_FOLDER/<SIZE>.png for each size.
#include "explosion/Explosion.h"
#include "generator/HeadlessSession.h"
#include "settings/ParameterLists.h"
#include "explosion/Random.h"
#include "settings/SheetOptions.h"
#include "generator/SpriteSheetGenerator.h"
#include "gl/glEntryPoints.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/gdiplus/PngCodec.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t IconSeed = 7;
constexpr int Cells = 4;         // "4x4"
constexpr int IconFrame = 6;     // the fireball near its fullest
constexpr const char* IconScale = "2.2";

std::vector<uint8_t> RenderIcon(const std::string& AParticles, int ASize, const std::string& AScratch) {
    TDefaultParameterLists params;
    THeadlessSession session(params);
    session.Textures().AddTexturesInDir(AParticles, "*.dds", true, "");

    params.SetValue(plGlobal, prTexturesize, std::to_string(ASize * Cells));
    params.SetValue(plGlobal, prGridsize, "4x4");
    params.SetValue(plGlobal, prExplosionScale, IconScale);
    // Only the pixels are wanted: no frame data beside the scratch sheet, and
    // a scratch sheet left by an earlier build is replaced.
    params.Options.SetValue(OptFrameData, "0");
    TSheetTarget target;
    target.ExactFile = AScratch;
    target.Overwrite = true;
    target.PreviewTexture = false;
    TSheetRequest request;
    std::string sheet;
    if (ReadSheetRequest(params, session.Model(), session.Context(), request)) {
        request.Seed = IconSeed;
        const TWrittenSheet written = OutputExplosion(request, session.Context(), target);
        if (!written.Error.empty())
            ShowErrorMessage(written.Error);
        sheet = written.File;
    }
    if (sheet.empty())
        throw EKerbloomError("the explosion could not be rendered");

    const std::vector<uint8_t> bytes = ReadWholeFile(sheet);
    ::unlink(sheet.c_str());
    const TPngImage image = DecodePng(bytes.data(), bytes.size());
    const size_t cell = image.Width / Cells;
    const size_t left = (IconFrame % Cells) * cell, top = (IconFrame / Cells) * cell;
    std::vector<uint8_t> icon(static_cast<size_t>(ASize) * ASize * 4);
    for (int y = 0; y < ASize; ++y)
        for (int x = 0; x < ASize; ++x) {
            const uint8_t* p = &image.Rgba[((top + y) * image.Width + left + x) * 4];
            uint8_t* q = &icon[(static_cast<size_t>(y) * ASize + x) * 4];
            const int alpha = std::max({p[0], p[1], p[2]});
            for (int c = 0; c < 3; ++c)
                q[c] = alpha ? static_cast<uint8_t>((p[c] * 255 + alpha / 2) / alpha) : 0;
            q[3] = static_cast<uint8_t>(alpha);
        }
    return EncodePng(icon.data(), ASize, ASize, true);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: kerbloom-make-icon PARTICLES_FOLDER OUTPUT_FOLDER SIZE...\n", stderr);
        return 2;
    }
    try {
        for (int i = 3; i < argc; ++i) {
            const int size = std::stoi(argv[i]);
            if (size < 16 || size > 1024)
                throw EKerbloomError(std::string("icon size out of range: ") + argv[i]);
            const std::string file = JoinPath(argv[2], std::string(argv[i]) + ".png");
            const std::vector<uint8_t> png = RenderIcon(argv[1], size, file + ".sheet.png");
            WriteFileAtomically(file, png.data(), png.size());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kerbloom-make-icon: %s\n", e.what());
        return 1;
    }
    return 0;
}
