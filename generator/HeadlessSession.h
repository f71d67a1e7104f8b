// A run without a window, for the command line, the benchmarks, the tools
// and the generator's tests: a headless context (see gl/glHeadless.h),
// current on this thread in the state the window's start-up leaves its own
// context in, with the model and the texture registry its sheets use. The
// session owns both; the registry goes while the context is still current.
//
// Not supported: two sessions alive at once on one thread.
#pragma once

#include "generator/SheetContext.h"
#include "platform/wgl/wgl.h"

#include <cstdint>
#include <memory>

class TExplosion;
class THeadlessGl;
class TParameterLists;
class TTextureManager;

class THeadlessSession {
public:
    // The model reads its values from AParams, which must outlive the
    // session; its texture names start as DefaultBaseTexture and
    // DefaultSparkTexture, and the registry starts empty. Throws
    // EKerbloomError when no GL is available.
    explicit THeadlessSession(TParameterLists& AParams, int pWidth = 256, int pHeight = 256);
    ~THeadlessSession();
    THeadlessSession(const THeadlessSession&) = delete;
    THeadlessSession& operator=(const THeadlessSession&) = delete;

    TExplosion& Model() { return *FModel; }
    TTextureManager& Textures() { return *FTextures; }

    // What the generator draws with: this context, model and registry.
    TSheetContext Context();

private:
    std::unique_ptr<THeadlessGl> FGl;
    int32_t FMaxTextureSize = 0;
    std::unique_ptr<TTextureManager> FTextures;
    std::unique_ptr<TExplosion> FModel;
};
