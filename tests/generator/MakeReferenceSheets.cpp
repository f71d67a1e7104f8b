// Writes the reference sheets of ReferenceSheets.h into a folder, one PNG
// per row, drawn as the generator draws them with each row's seed. Build it
// from the code whose pixels are to be the reference and run it from the
// folder that holds particles/:
//   make_reference_sheets FOLDER
#include "tests/generator/ReferenceSheets.h"

#include "explosion/Explosion.h"
#include "explosion/Random.h"
#include "generator/HeadlessSession.h"
#include "generator/SheetRequest.h"
#include "generator/SpriteSheetGenerator.h"
#include "textures/glTextureManager.h"

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_reference_sheets FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    int failed = 0;
    for (const TReferenceSheet& sheet : kReferenceSheets) {
        TDefaultParameterLists params;
        ApplyReferenceSheet(sheet, params);
        params.Options.SetValue(OptFrameData, "0");
        THeadlessSession session(params);
        session.Textures().AddTexturesInDir("particles", "*.dds", true, "");
        TSheetContext context = session.Context();
        context.MaxTextureSize = 4096;
        TSheetTarget target;
        target.ExactFile = (folder / (std::string(sheet.Name) + ".png")).string();
        target.Overwrite = true;
        target.PreviewTexture = false;
        RandomSeed(sheet.Seed);
        TSheetRequest request;
        std::string written;
        if (ReadSheetRequest(params, session.Model(), context, request))
            written = OutputExplosion(request, context, target).File;
        std::printf("%s: %s\n", sheet.Name, written.empty() ? "FAILED" : written.c_str());
        failed += written.empty();
    }
    return failed ? 1 : 0;
}
