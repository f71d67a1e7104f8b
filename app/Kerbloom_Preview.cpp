// The idle-time preview of TGLForm and its text overlay: one frame per turn
// of the empty event queue, drawn with the window context into GLPanel.
// The frame's geometry and timing rules are in PreviewMath.
#include "app/Kerbloom_MainForm.h"

#include "app/MapPreview.h"
#include "app/PreviewMath.h"
#include "app/SmoothPreview.h"
#include "explosion/Explosion.h"
#include "generator/SpriteSheetGenerator.h"
#include "settings/SheetOptions.h"
#include "gl/glMisc.h"
#include "platform/TextEncoding.h"
#include "platform/fonts/Fonts.h"
#include "textures/glTextureManager.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t PerformanceCounter() {
    return static_cast<int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

bool ResultTextureExists() {
    return TextureManager && TextureManager->GlNameOf(ResultTextureName) != -1;
}

// ASheetTexture: the texture shown as the sheet and cut into the animation's
// cells (the sheet's own, or a map of it). ASmoothTexture: the smooth
// preview's image of this moment, drawn in place of the sheet's cell; 0 for
// the cell.
void DrawSheetAndAnimation(uint32_t ASheetTexture, uint32_t ASmoothTexture, TAlphaMode AAlpha) {
    TPreviewQuad quad = SheetQuad(FlipPreview);
    float a = quad.A;
    float b = quad.B;
    TextureManager->DisableTextureStage(GL_TEXTURE0);
    // The sheet's outline runs up the left side, along the top and down the
    // right side.
    kgl::glBegin(GL_LINE_STRIP);
    kgl::glVertex3f(a, a + b, 0.75f);
    kgl::glVertex3f(a, a, 0.75f);
    kgl::glVertex3f(a + b, a, 0.75f);
    kgl::glVertex3f(a + b, a + b, 0.75f);
    kgl::glEnd();
    kgl::glAlphaFunc(GL_ALWAYS, 0);
    // A sheet with real coverage (the smoky type, or an alpha mode asked
    // for) is shown over the background, as it will be used; drawn opaque,
    // the colour of its transparent pixels would show.
    if (AAlpha != TAlphaMode::Drawn) {
        kgl::glEnable(GL_BLEND);
        kgl::glBlendFunc(AAlpha == TAlphaMode::Premultiplied ? GL_ONE : GL_SRC_ALPHA,
                         GL_ONE_MINUS_SRC_ALPHA);
    }
    TextureManager->DrawQuadEx(a, a, 0, b, b, ASheetTexture);
    TextureManager->SetBlending(bmBlend);

    quad = AnimationQuad(FlipPreview);
    a = quad.A;
    b = quad.B;
    const TPreviewCell cell = SelectPreviewCell(PreviewFrame, GridMaxIndex);
    TextureManager->SetBlending(bmBlend);
    // The smooth preview's images hold straight colour, whatever the sheet's.
    if (AAlpha == TAlphaMode::Premultiplied && !ASmoothTexture)
        kgl::glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    TextureManager->BindTexture(ResultTextureName, GL_TEXTURE0);
    // The cell runs from t = T at the lower edge up to T - Step.
    const uint32_t sheetName = ASheetTexture;
    if (ASmoothTexture)
        // Its rows run top first: t = 0 at the top edge.
        TextureManager->DrawQuadEx2(a, a, 0.5f, b, b, 0, 1, 1, 0, ASmoothTexture);
    else
        TextureManager->DrawQuadEx2(a, a, 0.5f, b, b, cell.S, cell.S + cell.Step, cell.T - cell.Step, cell.T, sheetName);
    TextureManager->DisableTextureStage(GL_TEXTURE0);
    kgl::glBegin(GL_LINE_STRIP);
    kgl::glVertex3f(a, a, 0.75f);
    kgl::glVertex3f(a + b, a, 0.75f);
    kgl::glVertex3f(a + b, a + b, 0.75f);
    kgl::glVertex3f(a, a + b, 0.75f);
    kgl::glVertex3f(a, a, 0.75f);
    kgl::glEnd();
}

// Squares of two greys over the whole panel, so that the sheet's
// transparent parts can be told from its dark ones. Drawn farthest back.
void DrawCheckerboard(int APixelWidth, int APixelHeight) {
    constexpr int Square = 16;
    const float w = static_cast<float>(Square) / static_cast<float>(std::max(1, APixelWidth));
    const float h = static_cast<float>(Square) / static_cast<float>(std::max(1, APixelHeight));
    TextureManager->DisableTextureStage(GL_TEXTURE0);
    kgl::glBegin(GL_QUADS);
    for (int row = 0; row * Square < APixelHeight; ++row)
        for (int column = 0; column * Square < APixelWidth; ++column) {
            const float grey = (row + column) % 2 == 0 ? 0.4f : 0.6f;
            kgl::glColor3f(grey, grey, grey);
            const float x = column * w, y = row * h;
            kgl::glVertex3f(x, y, -0.99f);
            kgl::glVertex3f(x + w, y, -0.99f);
            kgl::glVertex3f(x + w, y + h, -0.99f);
            kgl::glVertex3f(x, y + h, -0.99f);
        }
    kgl::glEnd();
    // The outlines and the sheet are drawn in the colour they had before.
    kgl::glColor4f(1, 1, 1, 1);
}

} // namespace

void TGLForm::ApplicationEventsIdle(bool& Done) {
    Done = false;
    // Nothing to draw on before start-up made the context current, or while
    // a generation has its pixel buffer current (a message box shown inside
    // a generation runs the event loop).
    if (!FContextReady || FGenerating || FDestroyed)
        return;

    const int64_t t0 = PerformanceCounter();
    const qreal ratio = GLPanel->devicePixelRatioF();
    const auto pixelWidth = static_cast<GLsizei>(GLPanel->width() * ratio);
    const auto pixelHeight = static_cast<GLsizei>(GLPanel->height() * ratio);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glViewport(0, 0, pixelWidth, pixelHeight);
    kgl::glOrtho(0, 1, 1, 0, -1, 1);
    kgl::glMatrixMode(GL_MODELVIEW);
    kgl::glLoadIdentity();
    // A value the validator would refuse shows as the default until
    // Generate reports it.
    const std::string& background = Options.Value(OptPreviewBackground);
    const float grey = background == "grey" ? 0.5f : 0.0f;
    ClearColor[0] = ClearColor[1] = ClearColor[2] = grey;
    kgl::glClearColor(ClearColor[0], ClearColor[1], ClearColor[2], 0);
    kgl::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    kgl::glDisable(GL_CULL_FACE);
    if (background == "checkerboard")
        DrawCheckerboard(pixelWidth, pixelHeight);

    if (ResultTextureExists()) {
        const auto sheetTexture = static_cast<uint32_t>(TextureManager->GlNameOf(ResultTextureName));
        const uint32_t shown = PreviewTexture();
        uint32_t smoothTexture = 0;
        TAlphaMode alpha = FLastSheetAlpha;
        if (shown == sheetTexture) {
            if (FSmoothPreview && IsSwitchOnText(Options.Value(OptPreviewSmooth)))
                smoothTexture = FSmoothPreview->TextureAt(PreviewFrame, sheetTexture);
        } else {
            // The maps are shown as their colour, opaque; the relit smoke is
            // premultiplied by its coverage and lies over the background.
            alpha = PreviewViews()[size_t(FPreviewView)].Relit ? TAlphaMode::Premultiplied : TAlphaMode::Drawn;
        }
        DrawSheetAndAnimation(shown, smoothTexture, alpha);
    }

    ShowText();
    SwapBuffers(WindowDC);
    const int64_t t1 = PerformanceCounter();

    TimeFactor = MeasuredTimeFactor(t1 - t0, CounterFrequency, Explosion ? Explosion->_Type : 0);
    PreviewFrame = AdvancePreviewFrame(PreviewFrame, TimeFactor, GridMaxIndex);
}

void TGLForm::ShowText() {
    kgl::glDisable(GL_DEPTH_TEST);
    kgl::glDisable(GL_TEXTURE_2D);
    kgl::glMatrixMode(GL_PROJECTION);
    kgl::glLoadIdentity();
    kgl::glOrtho(0, 640, 480, 0, -1, 1);
    kgl::glMatrixMode(GL_MODELVIEW);
    kgl::glLoadIdentity();
    if (!ResultTextureExists())
        PrintText(5, 15, Utf8ToCp1252(NoOutputHint));
    // The relit view's light, below the animation.
    int32_t y = 455;
    for (const std::string& line : PreviewLightText()) {
        PrintText(5, y, Utf8ToCp1252(line));
        y += 15;
    }
    kgl::glEnable(GL_DEPTH_TEST);
    kgl::glEnable(GL_TEXTURE_2D);
}

void TGLForm::PrintText(int32_t pX, int32_t pY, const std::string& pText) {
    if (pText.empty())
        return;
    kgl::glPushAttrib(GL_LIST_BIT);
    kgl::glRasterPos2i(pX, pY);
    kgl::glListBase(FontBase);
    kgl::glCallLists(static_cast<GLsizei>(pText.size()), GL_UNSIGNED_BYTE, pText.data());
    kgl::glPopAttrib();
}

void TGLForm::BuildFont(const std::string& pFontName) {
    FontBase = kgl::glGenLists(256);
    HFONT font = CreateFontA(12, 0, 0, 0, FW_MEDIUM, 0, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                             ANTIALIASED_QUALITY, DEFAULT_PITCH, pFontName.c_str());
    SelectObject(WindowDC, font);
    wglUseFontBitmapsA(WindowDC, 0, 256, FontBase);
    DeleteObject(font);
}
