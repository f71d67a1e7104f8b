// Writes the reference sheets of ReferenceSheets.h into a folder, one PNG
// per row, drawn as the generator draws them with each row's seed. Build it
// from the code whose pixels are to be the reference and run it from the
// folder that holds particles/:
//   make_reference_sheets FOLDER
#include "tests/generator/ReferenceSheets.h"

#include "explosion/Explosion.h"
#include "explosion/HeadlessSession.h"
#include "explosion/KerbloomState.h"
#include "explosion/Random.h"
#include "explosion/SpriteSheetGenerator.h"
#include "textures/glTextureManager.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_reference_sheets FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    THeadlessSession session;
    MaxTextureSize = 4096;
    auto textures = std::make_unique<TTextureManager>();
    TextureManager = textures.get();
    TextureManager->AddTexturesInDir("particles", "*.dds", true, "");
    int failed = 0;
    for (const TReferenceSheet& sheet : kReferenceSheets) {
        TDefaultParameterLists params;
        ApplyReferenceSheet(sheet, params);
        params.Options.SetValue(OptFrameData, "0");
        TExplosion model(params);
        model.BaseTexture = DefaultBaseTexture;
        model.SparkTexture = DefaultSparkTexture;
        Explosion = &model;
        TSheetTarget target;
        target.ExactFile = (folder / (std::string(sheet.Name) + ".png")).string();
        target.Overwrite = true;
        target.PreviewTexture = false;
        RandomSeed(sheet.Seed);
        const std::string written = OutputExplosion(params, target);
        Explosion = nullptr;
        std::printf("%s: %s\n", sheet.Name, written.empty() ? "FAILED" : written.c_str());
        failed += written.empty();
    }
    TextureManager = nullptr;
    return failed ? 1 : 0;
}
