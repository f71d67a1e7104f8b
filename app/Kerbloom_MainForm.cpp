// Start-up and shutdown of the main window, its event handlers, the
// settings files and the parameter lists over the controls.
#include "app/Kerbloom_MainForm.h"

#include "app/EventBoundary.h"
#include "app/GenerationProgress.h"
#include "app/MapPreview.h"
#include "app/SmoothPreview.h"
#include "animation/Animation.h"
#include "app/ValueListEditor.h"
#include "explosion/Explosion.h"
#include "explosion/Random.h"
#include "settings/SettingsFile.h"
#include "generator/SpriteSheetGenerator.h"
#include "gl/glEntryPoints.h"
#include "gl/glMisc.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <chrono>

TGLForm* GLForm = nullptr;
int64_t CounterFrequency = 0;
float PreviewFrame = 0;
float ClearColor[3] = {0, 0, 0};
uint8_t FlipPreview = 0;

namespace {

// Restores the cursor when a long operation ends, however it ends.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// The sheet as its preview texture holds it, ARGB values with rows top
// first; empty when there is no such texture of ASize texels a side. Needs
// the window context current.
std::vector<uint32_t> ResultTextureArgb(int32_t ASize) {
    const int id = TextureManager ? TextureManager->GlNameOf(ResultTextureName) : -1;
    if (id == -1 || ASize < 1)
        return {};
    kgl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(id));
    GLint width = 0, height = 0;
    kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    kgl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    if (width != ASize || height != ASize)
        return {};
    const auto side = static_cast<size_t>(ASize);
    std::vector<uint32_t> argb(side * side);
    kgl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Uploaded bottom row first as B, G, R, A bytes: the ARGB values of the
    // little-endian machines we build for.
    kgl::glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    for (size_t top = 0, bottom = side - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(argb.begin() + std::ptrdiff_t(top * side), argb.begin() + std::ptrdiff_t((top + 1) * side),
                         argb.begin() + std::ptrdiff_t(bottom * side));
    return argb;
}

} // namespace

TGLForm::~TGLForm() {
    FormDestroy();
    if (GLForm == this)
        GLForm = nullptr;
}

// ---- start-up ----------------------------------------------------------------------

void TGLForm::FormCreate() {
    Guarded([this] {
        Init();
        OpenDialogSettings.InitialDir = Q(FFolders.SettingsDialogFolder);
        SaveDialogSettings.InitialDir = Q(FFolders.SettingsDialogFolder);
        ClearColor[0] = ClearColor[1] = ClearColor[2] = 0;
    });
}

void TGLForm::Init() {
    // The preview state starts over with every window.
    GLForm = this;
    PreviewFrame = 0;
    FlipPreview = 0;
    TimeFactor = 0;
    GridMaxIndex = 0;
    MaxTextureSize = 0;

    using TClock = std::chrono::steady_clock;
    CounterFrequency = static_cast<int64_t>(TClock::period::den / TClock::period::num);

    LoadGlLibraries(GlLibraryName, GluLibraryName);

    try {
        WindowDC = GetDC(static_cast<HWND>(GLPanel->winId()));
        if (!WindowDC)
            throw EOSError(SystemErrorText(GetLastError()), static_cast<int>(GetLastError()));
        WindowRC = CreateWindowContext(WindowDC, opDoubleBuffered, 32, 24, 0, 0, 0, 0);
        MakeContextCurrent(WindowDC, WindowRC, true);
        FContextReady = true;
        // Each frame waits for the display in its swap, so an idle window
        // redraws at the display's pace instead of keeping a core busy.
        if (WglEntryPoints.wglSwapIntervalEXT)
            WglEntryPoints.wglSwapIntervalEXT(1);
        if (!IsWglExtensionSupported("WGL_ARB_pbuffer") && !IsWglExtensionSupported("WGL_EXT_pbuffer")) {
            ShowErrorMessage(NoPixelBufferMessage);
            FTerminationRequested = true;
        }
    } catch (const std::exception&) {
        ShowErrorMessage(JoinMessageLines({ContextFailureLine1, ContextFailureLine2}));
        FTerminationRequested = true;
        // The application ends without showing the window, so the remaining
        // steps are skipped: they would build GL objects on a context that
        // may not exist and fill controls nobody will see.
        return;
    }

    UseAsWindowContext(WindowDC, WindowRC);

    BuildFont("MS Sans Serif");

    FIdleTimer->start();

    RandomizeFromClock();

    Explosion = new TExplosion(*GLForm);
    Explosion->Init(etExplosion);
    Explosion->BaseTexture = DefaultBaseTexture;
    Explosion->SparkTexture = DefaultSparkTexture;

    PreviewFrame = 0;

    TextureManager = new TTextureManager();
    FSmoothPreview = new TSmoothPreview();
    FMapPreview = new TMapPreview();
    // A portable install looks for "particles" in the current folder, on
    // purpose; an installed one in the user's and the installed folder.
    for (const TParticleFolder& particles : FFolders.WindowParticleFolders)
        if (particles.Required || DirectoryExists(particles.Path))
            TextureManager->AddTexturesInDir(particles.Path, "*.dds", true, "");

    QStringList sizes;
    for (const char* size : TexturesizePickList)
        sizes << QString::fromLatin1(size);
    ValueListEditorGlobal->SetPickList(prTexturesize, sizes);
    ValueListEditorGlobal->SetValue(prTexturesize, QString::fromLatin1(GlobalParameterDefaults[prTexturesize - 1].Value));
    QStringList grids;
    for (const TGridSize& grid : GridSizes)
        grids << QString::fromLatin1(grid.Text);
    ValueListEditorGlobal->SetPickList(prGridsize, grids);
    ValueListEditorGlobal->SetValue(prGridsize, QString::fromLatin1(GlobalParameterDefaults[prGridsize - 1].Value));

    const std::string& settings = FFolders.SettingsFile;
    if (FileExists(settings))
        LoadSettings(settings);
    FSettingsFileRead = true;
}

// ---- shutdown ----------------------------------------------------------------------

void TGLForm::FormDestroy() {
    if (FDestroyed)
        return;
    FDestroyed = true;
    FIdleTimer->stop();
    CommitEdits();

    // settings.cfg is written only when start-up read it (or found none), so
    // that a failed start never replaces the user's file with values that
    // did not come from it.
    const std::string& settings = FFolders.SettingsFile;
    if (Explosion && (FSettingsFileRead || !FileExists(settings)))
        Guarded([&] {
            // The user's config folder may not exist yet on a first run.
            if (!FFolders.Portable)
                CreateFolderPath(QFileInfo(Q(settings)).path().toStdString());
            SaveSettings(settings);
        });

    // The window context is still current: the registry deletes its
    // textures on it, and so does the smooth preview.
    if (FSmoothPreview)
        FSmoothPreview->Release();
    delete FSmoothPreview;
    FSmoothPreview = nullptr;
    if (FMapTexture)
        kgl::glDeleteTextures(1, &FMapTexture);
    FMapTexture = 0;
    delete FMapPreview;
    FMapPreview = nullptr;
    delete TextureManager;
    TextureManager = nullptr;
    delete Explosion;
    Explosion = nullptr;

    if (WindowRC) {
        ReleaseCurrentContext();
        wglDeleteContext(WindowRC);
    }
    if (WindowDC)
        ReleaseDC(static_cast<HWND>(GLPanel->winId()), WindowDC);
    WindowRC = nullptr;
    WindowDC = nullptr;
    FContextReady = false;
    FontBase = 0;
}

// ---- handlers --------------------------------------------------------------------------

void TGLForm::keyPressEvent(QKeyEvent* AEvent) {
    // Keys reach the form itself only when no control has the focus; keys
    // that a focused control leaves unused bubble up here and are ignored.
    QWidget* focus = QApplication::focusWidget();
    const QString text = AEvent->text();
    if ((focus == nullptr || focus == this) && text.size() == 1 && text.at(0).unicode() < 256) {
        char key = static_cast<char>(text.at(0).unicode());
        FormKeyPress(key);
        AEvent->accept();
        return;
    }
    QMainWindow::keyPressEvent(AEvent);
}

void TGLForm::FormKeyPress(char& Key) {
    if (Key == 27)
        close();
}

void TGLForm::ButtonLoadBaseTextureClick() {
    Guarded([this] {
        ChooseTexture(QStringLiteral("Select texture for base particles"), &TExplosion::BaseTexture,
                      ButtonLoadBaseTexture);
    });
}

void TGLForm::ButtonLoadSparkTextureClick() {
    Guarded([this] {
        ChooseTexture(QStringLiteral("Select texture for sparks"), &TExplosion::SparkTexture,
                      ButtonLoadSparkTexture);
    });
}

void TGLForm::ChooseTexture(const QString& ATitle, std::string TExplosion::*AField, QPushButton* AButton) {
    OpenDialogTexture.Title = ATitle;
    // The user's own texture folder is where their textures belong; it is
    // made here so that the dialog can open in it.
    if (!FFolders.Portable)
        CreateFolderPath(FFolders.TextureDialogFolder);
    if (!OpenDialogTexture.Execute(this))
        return;
    if (!TextureManager || !Explosion || !FContextReady)
        return;
    const QString fullName = OpenDialogTexture.FileName;
    // Registered under its full path, so two files of one name in two
    // folders are two textures, and a settings file saved now names the
    // file itself; the caption below stays the short form users see.
    const std::string name = TextureNameOfFile(fullName.toStdString());
    // A file that does not load must not look loaded: the particles would be
    // drawn with whatever texture happened to be bound.
    std::string error;
    if (TextureManager->AddTexture(fullName.toStdString(), name, false, &error) == InvalidTextureIndex) {
        ShowErrorMessage(JoinMessageLines({error, "Kerbloom reads DDS, PNG, TGA and JPEG images."}));
        return;
    }
    (*Explosion).*AField = name;
    QString caption = QDir(Q(FFolders.DataFolder)).relativeFilePath(fullName);
    // Captions name files the way the fixed captions do.
    caption.replace(QLatin1Char('/'), QLatin1Char('\\'));
    AButton->setText(caption);
}

void TGLForm::ButtonGenerateExplosionClick() {
    Guarded([this] { OutputExplosion(); });
}

void TGLForm::OutputExplosion() {
    // The progress dialog runs the event loop: a Generate from there while
    // a sheet is drawn starts nothing.
    if (FGenerating)
        return;
    CommitEdits();
    if (!FContextReady || !Explosion || !TextureManager)
        return;
    TWaitCursor waitCursor;
    // No preview frame may run inside a generation (a message box shown
    // from it runs the event loop while the pixel buffer's context is
    // current).
    FGenerating = true;
    struct TResetGenerating {
        bool& Flag;
        ~TResetGenerating() { Flag = false; }
    } resetGenerating{FGenerating};

    // A cancelled sheet leaves the preview as it was, stepping through the
    // cells of the sheet it shows.
    const uint8_t gridMaxIndex = GridMaxIndex;
    const float timeFactor = TimeFactor;
    // The request is read once; the preview follows its grid even when a
    // later check stops the sheet.
    const TSheetContext context = WindowSheetContext();
    TSheetRequest request;
    const bool readable = ReadSheetRequest(*this, *Explosion, context, request);
    if (request.GridChecked) {
        GridMaxIndex = request.Grid ? static_cast<uint8_t>(request.Grid->Cells - 1) : 0;
        if (request.Grid)
            TimeFactor = request.Grid->TimeStep;
    }
    if (!readable)
        return;

    TSheetTarget target;
    target.Folder = FFolders.WindowOutputFolder;
    // The generator makes the last level; the pictures folder may be
    // missing in a fresh account.
    if (!FFolders.Portable)
        CreateFolderPath(QFileInfo(Q(target.Folder)).path().toStdString());
    // Kept whether or not the preview is smooth now, so turning it on later
    // needs no new sheet.
    auto motion = std::make_unique<TSheetMotion>();
    target.Motion = motion.get();
    TSheetLighting lighting;
    target.Lighting = &lighting;
    TGenerationProgress progress(this, ProgressDelay);
    target.Progress = [&progress](int32_t AFramesDrawn, int32_t AFrames) {
        return progress.Report(AFramesDrawn, AFrames);
    };
    target.StepProgress = [&progress](int32_t ASteps, int32_t AOfSteps) {
        return progress.ReportSteps(ASteps, AOfSteps);
    };
    const TWrittenSheet sheet = ::OutputExplosion(request, context, target);
    if (!sheet.Error.empty())
        ShowErrorMessage(sheet.Error);
    if (sheet.File.empty() && progress.Cancelled()) {
        GridMaxIndex = gridMaxIndex;
        TimeFactor = timeFactor;
    }
    if (sheet.File.empty())
        return;
    FLastSheetAlpha = sheet.Alpha;
    if (FMapPreview)
        ShowMapsOf(sheet, request.Choices, lighting, *motion);
    if (FSmoothPreview)
        FSmoothPreview->SetSheet(sheet.Layout.Cells, sheet.Layout.Flip, sheet.Alpha == TAlphaMode::Premultiplied,
                                 std::move(motion));
    FLastSheet = sheet.File;
    FLastSheetCells = sheet.Layout.Cells;
    FLastSheetFlip = sheet.Layout.Flip;
    Exportanimation1->setEnabled(true);
    // The smooth preview's motion is computed under the generation's wait
    // cursor rather than in a preview frame, which would stall.
    bool loop = false;
    if (FSmoothPreview && IsSwitchOnText(Options.Value(OptPreviewSmooth)))
        FSmoothPreview->MotionField(loop);
}

void TGLForm::Exportanimation1Click() {
    Guarded([this] {
        if (FLastSheet.empty() || !SaveDialogAnimation.Execute(this))
            return;
        TAnimationOptions options;
        // The dialog has asked before replacing a file.
        options.Overwrite = true;
        const std::string path = SaveDialogAnimation.FileName.toStdString();
        std::string error;
        bool written = false;
        {
            TWaitCursor waitCursor;
            // A smooth preview exports as smoothly as the file can play.
            TAnimationMotion motion;
            if (IsSwitchOnText(Options.Value(OptPreviewSmooth)) && FSmoothPreview) {
                motion.Field = FSmoothPreview->MotionField(motion.Loop);
                options.Smooth = motion.Field ? LargestAnimationSmooth(options.Fps, AnimationFormatOf(path)) : 0;
            }
            written = WriteAnimationFromSheetFile(FLastSheet, FLastSheetCells, FLastSheetFlip, options, path, error,
                                                  motion, FLastSheetAlpha == TAlphaMode::Premultiplied);
        }
        if (!written)
            ShowErrorMessage(error);
    });
}

void TGLForm::loadsettings1Click() {
    Guarded([this] {
        if (OpenDialogSettings.Execute(this))
            LoadSettings(OpenDialogSettings.FileName.toStdString());
    });
}

void TGLForm::savesettings1Click() {
    Guarded([this] {
        if (SaveDialogSettings.Execute(this))
            SaveSettings(SaveDialogSettings.FileName.toStdString());
    });
}

void TGLForm::OpenInShell(const std::string& APath) {
    // Whether the shell managed is not looked at: nothing of ours is shown.
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(APath)));
}

void TGLForm::Showoutputdirectory1Click() {
    OpenInShell(FFolders.WindowOutputFolder);
}

void TGLForm::About1Click() {
    OpenInShell(FFolders.Readme);
}

void TGLForm::Quite1Click() {
    close();
}

void TGLForm::Flippreview1Click() {
    FlipPreview = static_cast<uint8_t>(~FlipPreview);
}

void TGLForm::Output1Show() {
    Clipcells1->setChecked(IsSwitchOnText(Options.Value(OptClipCells)));
    const std::string& alpha = Options.Value(OptAlpha);
    AlphaDrawn1->setChecked(alpha == "drawn");
    AlphaStraight1->setChecked(alpha == "straight");
    AlphaPremultiplied1->setChecked(alpha == "premultiplied");
    // A switch is on in any spelling a settings file may use ("true").
    for (const TOutputItem& output : OutputItems) {
        const std::string& value = Options.Value(output.Choice->Key);
        const bool isSwitch = std::string_view(output.Choice->MenuOn) == "1";
        output.Item->setChecked(isSwitch ? IsSwitchOnText(value) : value == output.Choice->MenuOn);
    }
    const std::string& background = Options.Value(OptPreviewBackground);
    PreviewBlack1->setChecked(background == "black");
    PreviewGrey1->setChecked(background == "grey");
    PreviewCheckerboard1->setChecked(background == "checkerboard");
    Previewsmooth1->setChecked(IsSwitchOnText(Options.Value(OptPreviewSmooth)));
}

void TGLForm::Show1Show() {
    const std::span<const TPreviewView> views = PreviewViews();
    for (int32_t view = 0; view < int32_t(ShowItems.size()); ++view) {
        QAction* item = ShowItems[size_t(view)];
        item->setEnabled(FMapPreview && FMapPreview->Has(views[size_t(view)]));
        item->setChecked(view == FPreviewView);
    }
}

void TGLForm::ShowClick(int32_t AView) {
    if (AView >= 0 && AView < int32_t(PreviewViews().size()) && FMapPreview &&
        FMapPreview->Has(PreviewViews()[size_t(AView)]))
        FPreviewView = AView;
    Show1Show();
}

void TGLForm::PreviewDragged(int ADx, int ADy) {
    if (!PreviewViews()[size_t(FPreviewView)].Relit || !FMapPreview)
        return;
    FMapPreview->TurnLight(float(ADx) / float(std::max(1, GLPanel->width())),
                           float(ADy) / float(std::max(1, GLPanel->height())));
}

void TGLForm::ShowMapsOf(const TWrittenSheet& ASheet, const TSheetChoices& AChoices, const TSheetLighting& ALighting,
                         TSheetMotion& AMotion) {
    try {
        // The motion field is there already when its map was written.
        const TMotionField* field =
            AChoices.Wants(TSheetOutputKind::MotionVectors) ? &SheetMotionField(AMotion) : nullptr;
        const TSmokeValues smoke = Explosion->SmokyParameters().Smoke;
        FMapPreview->SetSheet(ALighting, ResultTextureArgb(ASheet.Layout.Size), AChoices, field,
                              KeyLightDirection({smoke.LightAngle, smoke.LightElevation, smoke.Ambient}));
    } catch (const std::bad_alloc&) {
        // The sheet is written and shown; only its maps are not.
        FMapPreview->Clear();
    }
    if (!FMapPreview->Has(PreviewViews()[size_t(FPreviewView)]))
        FPreviewView = SheetPreviewView;
    FMapTextureView = -1;
}

uint32_t TGLForm::PreviewTexture() {
    const int sheet = TextureManager ? TextureManager->GlNameOf(ResultTextureName) : -1;
    if (sheet == -1)
        return 0;
    const TPreviewView& view = PreviewViews()[size_t(FPreviewView)];
    const TPreviewImage* image = FMapPreview ? FMapPreview->Image(view) : nullptr;
    if (!image)
        return static_cast<uint32_t>(sheet);
    const int64_t key = FMapPreview->ImageKey(view);
    if (FMapTexture && FMapTextureView == FPreviewView && FMapTextureKey == key)
        return FMapTexture;
    if (!FMapTexture)
        kgl::glGenTextures(1, &FMapTexture);
    kgl::glBindTexture(GL_TEXTURE_2D, FMapTexture);
    // Filtered as the sheet's texture is, and repeating as it does, so
    // that the animation's first cell is found where the sheet's is.
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    kgl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    kgl::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    kgl::gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, image->Size, image->Size, GL_RGBA, GL_UNSIGNED_BYTE,
                           image->Rgba.data());
    FMapTextureView = FPreviewView;
    FMapTextureKey = key;
    return FMapTexture;
}

std::vector<std::string> TGLForm::PreviewLightText() const {
    if (!PreviewViews()[size_t(FPreviewView)].Relit || !FMapPreview)
        return {};
    return PreviewLightLines(FMapPreview->LightDirection());
}

void TGLForm::Cellmargin1Click() {
    // A margin loaded from a file may be bad text: the dialog then starts at 0
    // and the text stays until a number is chosen, so Generate still names it.
    bool isNumber = false;
    const int current = QString::fromStdString(Options.Value(OptCellMargin)).toInt(&isNumber);
    bool accepted = false;
    const int margin = QInputDialog::getInt(this, QStringLiteral("Cell margin"),
                                            QStringLiteral("Pixels kept empty along every cell edge (0 to 4096):"),
                                            isNumber ? current : 0, 0, 4096, 1, &accepted);
    if (accepted)
        Options.SetValue(OptCellMargin, std::to_string(margin));
}

// ---- settings files ---------------------------------------------------------------------

void TGLForm::SaveSettings(const std::string& AFile) {
    if (!Explosion)
        return;
    CommitEdits();
    ::SaveSettings(AFile, *this, *Explosion);
}

void TGLForm::LoadSettings(const std::string& AFile) {
    if (!Explosion)
        return;
    CommitEdits();
    // The file sets the smoke values as sheet choices; the list shows them
    // also when the file ends early and the error is on its way.
    struct TShowSmokeValues {
        TGLForm& Form;
        ~TShowSmokeValues() { Form.SmokeListFromOptions(); }
    } showSmokeValues{*this};
    ::LoadSettings(AFile, *this, *Explosion);
}

// ---- parameter lists ------------------------------------------------------------------

void TGLForm::CommitEdits() {
    for (TValueListEditor* list :
         {ValueListEditorGlobal, ValueListEditorBase, ValueListEditorSpark, ValueListEditorSmoke})
        list->CommitEdit();
}

TValueListEditor* TGLForm::List(TParameterList AList) const {
    switch (AList) {
    case plGlobal: return ValueListEditorGlobal;
    case plBase: return ValueListEditorBase;
    case plSpark: return ValueListEditorSpark;
    }
    throw std::out_of_range("No such parameter list");
}

int32_t TGLForm::RowCount(TParameterList AList) const {
    return List(AList)->RowCount();
}

std::string TGLForm::Key(TParameterList AList, int32_t ARow) const {
    return List(AList)->Key(ARow).toStdString();
}

std::string TGLForm::Value(TParameterList AList, int32_t ARow) const {
    return List(AList)->Value(ARow).toStdString();
}

void TGLForm::SetValue(TParameterList AList, int32_t ARow, const std::string& AText) {
    List(AList)->SetValue(ARow, Q(AText));
}

int32_t TGLForm::TypeIndex() const {
    const int index = ComboBoxType->currentIndex();
    return index < 0 ? etNone : index;
}

void TGLForm::SetTypeIndex(int32_t AIndex) {
    ComboBoxType->setCurrentIndex(IsExplosionType(AIndex) ? AIndex : -1);
}

bool TGLForm::Flip() const {
    return CheckBoxFlip->isChecked();
}

void TGLForm::SetFlip(bool AFlip) {
    CheckBoxFlip->setChecked(AFlip);
}
