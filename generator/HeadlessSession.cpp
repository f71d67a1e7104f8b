// See HeadlessSession.h.
#include "generator/HeadlessSession.h"

#include "generator/KerbloomState.h"
#include "gl/glHeadless.h"

THeadlessSession::THeadlessSession(int pWidth, int pHeight)
    : FGl(std::make_unique<THeadlessGl>(pWidth, pHeight)) {
    UseAsWindowContext(FGl->DC, FGl->RC);
}

THeadlessSession::~THeadlessSession() {
    WindowDC = nullptr;
    WindowRC = nullptr;
    MaxTextureSize = 0;
}

HDC THeadlessSession::DC() const { return FGl->DC; }
HGLRC THeadlessSession::RC() const { return FGl->RC; }
