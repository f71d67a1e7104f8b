#include "app/Kerbloom_MainForm.h"

#include "app/Glyphs.h"
#include "app/ValueListEditor.h"
#include "explosion/Explosion.h"
#include "explosion/Random.h"
#include "explosion/SettingsFile.h"
#include "explosion/SpriteSheetGenerator.h"
#include "gl/glMisc.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "textures/glTextureManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <chrono>

TGLForm* GLForm = nullptr;
int64_t CounterFrequency = 0;
float PreviewFrame = 0;
float ClearColor[3] = {0, 0, 0};
uint8_t FlipPreview = 0;

namespace {

// Client area and the column of controls, in pixels at 96 dpi.
constexpr int ClientWidth = 866;
constexpr int ClientHeight = 640;
constexpr int ControlColumnWidth = 225;
// GLPanel keeps the one-pixel margin it has at the right of the first layout.
constexpr int PanelRightMargin = 1;

// How often the idle handler looks whether the preview can be drawn while
// the window is hidden or minimised.
constexpr int HiddenIdleIntervalMs = 100;

const char* const SettingsFileName = "settings.cfg";
const char* const ReadmeFileName = "readme.html";
const char* const OutputFolderName = "output";

// Runs a handler; an error it raises is shown, not passed on into Qt's
// event loop, which cannot carry exceptions.
template <typename TAction>
void Guarded(TAction&& AAction) {
    try {
        AAction();
    } catch (const std::exception& e) {
        ShowErrorMessage(e.what());
    }
}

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

} // namespace

void ShowMessageBox(const std::string& AMessage) {
    QString text = Q(AMessage);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// ---- TGLPanel -----------------------------------------------------------------

TGLPanel::TGLPanel(QWidget* AParent) : QWidget(AParent) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void TGLPanel::mousePressEvent(QMouseEvent* AEvent) {
    window()->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(AEvent);
}

// ---- construction -----------------------------------------------------------------

TGLForm::TGLForm(const TFormOptions& AOptions, QWidget* AParent)
    : QMainWindow(AParent),
      FProgramFolder(AOptions.ProgramFolder.empty() ? ::ProgramFolder() : AOptions.ProgramFolder) {
    setWindowTitle(QStringLiteral("Kerbloom 1.1"));
    // The face the layout was measured with is not on Linux systems; faces
    // of its proportions keep the captions inside their controls, where the
    // default sans face would be cut off.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L"),
                                    QStringLiteral("Arial"), QStringLiteral("Helvetica")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    // The form takes the focus when nothing else has it (clicks on the
    // preview, see TGLPanel), which is when Escape closes it.
    setFocusPolicy(Qt::ClickFocus);

    CreateControls();
    CreateMenu();

    OpenDialogTexture.Kind = TFileDialog::TKind::Open;
    OpenDialogTexture.DefaultExt = QStringLiteral("*.dds");
    OpenDialogTexture.Filter = QStringLiteral("Direct Draw Surface |*.dds|Portable Network Graphic|*.png");
    OpenDialogTexture.InitialDir = QStringLiteral("particles");
    OpenDialogTexture.Title = QStringLiteral("Select texture");

    SaveDialogSettings.Kind = TFileDialog::TKind::Save;
    SaveDialogSettings.DefaultExt = QStringLiteral("*.kbs");
    SaveDialogSettings.Filter = QStringLiteral("Kerbloom settings file|*.kbs");
    SaveDialogSettings.Title = QStringLiteral("Export current settings to a file");
    SaveDialogSettings.OverwritePrompt = false;

    OpenDialogSettings.Kind = TFileDialog::TKind::Open;
    OpenDialogSettings.DefaultExt = QStringLiteral("*.kbs");
    OpenDialogSettings.Filter = QStringLiteral("Kerbloom settings file|*.kbs");
    OpenDialogSettings.Title = QStringLiteral("Load settings from file");

    FIdleTimer = new QTimer(this);
    FIdleTimer->setInterval(0);
    connect(FIdleTimer, &QTimer::timeout, this, [this] {
        // While no frame can be drawn (the window not shown yet, as when
        // start-up shows a message; minimised; or a message box inside a
        // generation) no swap paces the loop, so it looks again only now
        // and then instead of spinning.
        const bool drawable = FContextReady && !FGenerating && GLPanel->isVisible() && !isMinimized();
        FIdleTimer->setInterval(drawable ? 0 : HiddenIdleIntervalMs);
        if (!drawable)
            return;
        Guarded([this] {
            bool done = true;
            ApplicationEventsIdle(done);
            if (done)
                FIdleTimer->stop();
        });
    });

    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TGLForm::~TGLForm() {
    FormDestroy();
    if (GLForm == this)
        GLForm = nullptr;
}

void TGLForm::CreateControls() {
    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("GLFormClient"));
    setCentralWidget(FClient);

    auto* panel = new QFrame(FClient);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    Panel1 = panel;
    Panel1->setObjectName(QStringLiteral("Panel1"));

    GroupBox2 = new QGroupBox(QStringLiteral("Global parameters"), Panel1);
    GroupBox2->setGeometry(9, 6, 207, 162);
    Label1 = new QLabel(QStringLiteral("Type :"), GroupBox2);
    Label1->setGeometry(13, 25, 30, 13);
    ComboBoxType = new QComboBox(GroupBox2);
    ComboBoxType->setGeometry(49, 22, 148, 21);
    ComboBoxType->addItems({QString::fromLatin1(ExplosionTypeNames[etExplosion]),
                            QString::fromLatin1(ExplosionTypeNames[etFireball])});
    ComboBoxType->setCurrentIndex(0);
    CheckBoxFlip = new QCheckBox(QStringLiteral("Flip render order"), GroupBox2);
    CheckBoxFlip->setGeometry(13, 49, 133, 17);
    CheckBoxFlip->setChecked(false);
    CheckBoxFlip->setToolTip(QStringLiteral("Create animation from bottom to top (e.g. for Blender)"));
    ValueListEditorGlobal = new TValueListEditor(QStringLiteral("Setting"), QStringLiteral("Value"), 128, 52,
                                                 GroupBox2);
    ValueListEditorGlobal->setGeometry(11, 72, 186, 79);
    // "Texturesize" and "Gridsize" get their pick lists and values in Init.
    ValueListEditorGlobal->AddRow(QStringLiteral("Texturesize"), QString());
    ValueListEditorGlobal->AddRow(QStringLiteral("Gridsize"), QString());
    ValueListEditorGlobal->AddRow(QStringLiteral("Explosion scale"), QStringLiteral("1.7"));

    GroupBox1 = new QGroupBox(QStringLiteral("Base particles"), Panel1);
    GroupBox1->setGeometry(9, 175, 207, 212);
    ButtonLoadBaseTexture = new QPushButton(BaseTextureGlyph(), QStringLiteral("particles\\particle_default.dds"),
                                            GroupBox1);
    ButtonLoadBaseTexture->setGeometry(11, 24, 186, 25);
    ValueListEditorBase = new TValueListEditor(QStringLiteral("Property"), QStringLiteral("Value"), 131, 49,
                                               GroupBox1);
    ValueListEditorBase->setGeometry(11, 62, 186, 137);

    GroupBox3 = new QGroupBox(QStringLiteral("Sparks"), Panel1);
    GroupBox3->setGeometry(9, 394, 207, 212);
    ButtonLoadSparkTexture = new QPushButton(SparkTextureGlyph(), QStringLiteral("particles\\spark_default.dds"),
                                             GroupBox3);
    ButtonLoadSparkTexture->setGeometry(11, 24, 186, 25);
    ValueListEditorSpark = new TValueListEditor(QStringLiteral("Property"), QStringLiteral("Value"), 131, 49,
                                                GroupBox3);
    ValueListEditorSpark->setGeometry(11, 62, 186, 137);

    for (const TParameterRowDefault& row : BaseParameterDefaults)
        ValueListEditorBase->AddRow(QString::fromLatin1(row.Key), QString::fromLatin1(row.Value));
    for (const TParameterRowDefault& row : SparkParameterDefaults)
        ValueListEditorSpark->AddRow(QString::fromLatin1(row.Key), QString::fromLatin1(row.Value));

    ButtonGenerateExplosion = new QPushButton(GenerateGlyph(), QStringLiteral("Generate"), Panel1);
    ButtonGenerateExplosion->setGeometry(9, 610, 207, 25);

    for (QPushButton* button : {ButtonLoadBaseTexture, ButtonLoadSparkTexture, ButtonGenerateExplosion})
        button->setIconSize(QSize(16, 16));

    GLPanel = new TGLPanel(FClient);
    GLPanel->setObjectName(QStringLiteral("GLPanel"));

    connect(ButtonLoadBaseTexture, &QPushButton::clicked, this, [this] { ButtonLoadBaseTextureClick(); });
    connect(ButtonLoadSparkTexture, &QPushButton::clicked, this, [this] { ButtonLoadSparkTextureClick(); });
    connect(ButtonGenerateExplosion, &QPushButton::clicked, this, [this] { ButtonGenerateExplosionClick(); });

    FClient->resize(ClientWidth, ClientHeight);
    LayoutClient();
}

void TGLForm::CreateMenu() {
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    loadsettings1 = File1->addAction(QStringLiteral("&Load settings"));
    savesettings1 = File1->addAction(QStringLiteral("&Save settings"));
    N2 = File1->addSeparator();
    Showoutputdirectory1 = File1->addAction(QStringLiteral("Show &output directory"));
    N3 = File1->addSeparator();
    Quite1 = File1->addAction(QStringLiteral("&Quit"));
    Settings1 = menuBar()->addMenu(QStringLiteral("&Settings"));
    Flippreview1 = Settings1->addAction(QStringLiteral("&Flip preview"));
    N1 = menuBar()->addMenu(QStringLiteral("?"));
    About1 = N1->addAction(QStringLiteral("&About"));

    connect(loadsettings1, &QAction::triggered, this, [this] { loadsettings1Click(); });
    connect(savesettings1, &QAction::triggered, this, [this] { savesettings1Click(); });
    connect(Showoutputdirectory1, &QAction::triggered, this, [this] { Showoutputdirectory1Click(); });
    connect(Quite1, &QAction::triggered, this, [this] { Quite1Click(); });
    connect(Flippreview1, &QAction::triggered, this, [this] { Flippreview1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
}

void TGLForm::LayoutClient() {
    const int height = FClient->height();
    Panel1->setGeometry(0, 0, ControlColumnWidth, height);
    // Anchored on all four sides: the preview takes what the column leaves.
    GLPanel->setGeometry(ControlColumnWidth, 0,
                         std::max(1, FClient->width() - ControlColumnWidth - PanelRightMargin), height);
}

void TGLForm::resizeEvent(QResizeEvent* AEvent) {
    QMainWindow::resizeEvent(AEvent);
    if (FClient)
        LayoutClient();
}

// ---- start-up ----------------------------------------------------------------------

void TGLForm::FormCreate() {
    Guarded([this] {
        Init();
        OpenDialogSettings.InitialDir = Q(FProgramFolder);
        SaveDialogSettings.InitialDir = Q(FProgramFolder);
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

    kgl::glGetIntegerv(GL_MAX_TEXTURE_SIZE, &MaxTextureSize);
    kgl::glEnable(GL_DEPTH_TEST);
    kgl::glDepthFunc(GL_LESS);
    kgl::glClearColor(0, 0, 0, 0);

    BuildFont("MS Sans Serif");

    FIdleTimer->start();

    RandomizeFromClock();

    Explosion = new TExplosion(*GLForm);
    Explosion->Init(etExplosion);
    Explosion->BaseTexture = DefaultBaseTexture;
    Explosion->SparkTexture = DefaultSparkTexture;

    PreviewFrame = 0;

    TextureManager = new TTextureManager();
    // Relative on purpose: the folder is looked for in the current folder.
    TextureManager->AddTexturesInDir("particles", "*.dds", true, "");

    QStringList sizes;
    for (const char* size : TexturesizePickList)
        sizes << QString::fromLatin1(size);
    ValueListEditorGlobal->SetPickList(prTexturesize, sizes);
    ValueListEditorGlobal->SetValue(prTexturesize, QStringLiteral("1024"));
    QStringList grids;
    for (const char* grid : GridsizePickList)
        grids << QString::fromLatin1(grid);
    ValueListEditorGlobal->SetPickList(prGridsize, grids);
    ValueListEditorGlobal->SetValue(prGridsize, QStringLiteral("8x8"));

    const std::string settings = JoinPath(FProgramFolder, SettingsFileName);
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
    const std::string settings = JoinPath(FProgramFolder, SettingsFileName);
    if (Explosion && (FSettingsFileRead || !FileExists(settings)))
        Guarded([&] { SaveSettings(settings); });

    // The window context is still current: the registry deletes its
    // textures on it.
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
    if (!OpenDialogTexture.Execute(this))
        return;
    if (!TextureManager || !Explosion || !FContextReady)
        return;
    const QString fullName = OpenDialogTexture.FileName;
    const std::string name = QFileInfo(fullName).fileName().toStdString();
    // A file that does not load must not look loaded: the particles would be
    // drawn with whatever texture happened to be bound.
    if (TextureManager->AddTexture(fullName.toStdString(), name, false) == InvalidTextureIndex) {
        ShowErrorMessage(JoinMessageLines(
            {"Could not load the texture \"" + fullName.toStdString() + "\".",
             "Kerbloom reads DDS, PNG, TGA and JPEG images; this file is missing, damaged or of another kind."}));
        return;
    }
    (*Explosion).*AField = name;
    QString caption = QDir(Q(FProgramFolder)).relativeFilePath(fullName);
    // Captions name files the way the fixed captions do.
    caption.replace(QLatin1Char('/'), QLatin1Char('\\'));
    AButton->setText(caption);
}

void TGLForm::ButtonGenerateExplosionClick() {
    Guarded([this] { OutputExplosion(); });
}

void TGLForm::OutputExplosion() {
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

    TSheetTarget target;
    target.Folder = JoinPath(FProgramFolder, OutputFolderName);
    ::OutputExplosion(*this, target);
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
    OpenInShell(JoinPath(FProgramFolder, OutputFolderName));
}

void TGLForm::About1Click() {
    OpenInShell(JoinPath(FProgramFolder, ReadmeFileName));
}

void TGLForm::Quite1Click() {
    close();
}

void TGLForm::Flippreview1Click() {
    FlipPreview = static_cast<uint8_t>(~FlipPreview);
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
    ::LoadSettings(AFile, *this, *Explosion);
}

// ---- parameter lists ------------------------------------------------------------------

void TGLForm::CommitEdits() {
    for (TValueListEditor* list : {ValueListEditorGlobal, ValueListEditorBase, ValueListEditorSpark})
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
    ComboBoxType->setCurrentIndex(AIndex == etExplosion || AIndex == etFireball ? AIndex : -1);
}

bool TGLForm::Flip() const {
    return CheckBoxFlip->isChecked();
}

void TGLForm::SetFlip(bool AFlip) {
    CheckBoxFlip->setChecked(AFlip);
}
