// See HeadlessSession.h.
#include "generator/HeadlessSession.h"

#include "explosion/Explosion.h"
#include "gl/glHeadless.h"
#include "textures/glTextureManager.h"

// The initialisers run in the order the members are declared, so FGl must stay first:
// PrepareSheetContext queries the context that it makes current.
THeadlessSession::THeadlessSession(TParameterLists& AParams, int pWidth, int pHeight)
    : FGl(std::make_unique<THeadlessGl>(pWidth, pHeight)), FMaxTextureSize(PrepareSheetContext()),
      FTextures(std::make_unique<TTextureManager>()), FModel(std::make_unique<TExplosion>(AParams)) {
    FModel->BaseTexture = DefaultBaseTexture;
    FModel->SparkTexture = DefaultSparkTexture;
}

THeadlessSession::~THeadlessSession() {
    // The model goes first, then the registry; FGl outlives both, being destroyed only after this
    // body.
    FModel.reset();
    FTextures.reset();
}

TSheetContext THeadlessSession::Context() {
    return {FGl->DC, FGl->RC, FMaxTextureSize, FModel.get(), FTextures.get()};
}
