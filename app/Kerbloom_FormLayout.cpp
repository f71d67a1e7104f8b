// The window's controls, menu and dialogs as the form lays them out, in
// pixels at 96 dpi: the column of parameter controls on the left, the
// preview panel filling the rest. Start-up, handlers and shutdown are in
// Kerbloom_MainForm.cpp.
#include "app/Kerbloom_MainForm.h"

#include "app/EventBoundary.h"
#include "app/Glyphs.h"
#include "app/MapPreview.h"
#include "app/ValueListEditor.h"
#include "platform/Files.h"

#include "KerbloomVersion.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <string_view>

namespace {

// Client area and the column of controls.
constexpr int ClientWidth = 866;
// Without the menu bar, whose height the constructor adds when it sizes the window.
constexpr int ClientHeight = 640;
// The group boxes are 207 wide and start at 9, which leaves 9 pixels on the right as well: 9 + 207
// + 9 = 225.
constexpr int ControlColumnWidth = 225;
// GLPanel keeps the one-pixel margin it has at the right of the first layout.
constexpr int PanelRightMargin = 1;

// How often the idle handler looks whether the preview can be drawn while
// no frame can be.
constexpr int HiddenIdleIntervalMs = 100;

} // namespace

// ---- TGLPanel -----------------------------------------------------------------

TGLPanel::TGLPanel(QWidget* AParent) : QWidget(AParent) {
    // OpenGL draws into this widget, not Qt. It needs a native window of its own because Init
    // takes the device context from its winId, and the other attributes keep Qt from buffering the
    // widget or filling its background over a drawn frame.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void TGLPanel::mousePressEvent(QMouseEvent* AEvent) {
    window()->setFocus(Qt::MouseFocusReason);
    // Start of the first step of a drag; without it the first move would be measured from wherever
    // the last drag ended.
    FDragFrom = AEvent->position().toPoint();
    QWidget::mousePressEvent(AEvent);
}

void TGLPanel::mouseMoveEvent(QMouseEvent* AEvent) {
    if (AEvent->buttons() & Qt::LeftButton) {
        const QPoint at = AEvent->position().toPoint();
        // Each signal carries only the way since the previous event, so a receiver can add the
        // steps up. A press at (100, 50) followed by moves to (104, 50) and (110, 47) emits (4, 0)
        // and then (6, -3).
        const QPoint moved = at - FDragFrom;
        FDragFrom = at;
        if (!moved.isNull())
            emit Dragged(moved.x(), moved.y());
    }
    QWidget::mouseMoveEvent(AEvent);
}

// ---- construction -----------------------------------------------------------------

TGLForm::TGLForm(const TFormOptions& AOptions, QWidget* AParent)
    : QMainWindow(AParent),
      FProgramFolder(AOptions.ProgramFolder.empty() ? ::ProgramFolder() : AOptions.ProgramFolder),
      FFolders(CurrentUserFolders(FProgramFolder)) {
    setWindowTitle(QStringLiteral("Kerbloom ") + QLatin1String(KerbloomShortVersionString));
    // The face the layout was measured with is not on Linux systems; faces
    // of its proportions keep the captions inside their controls, where the
    // default sans face would be cut off.
    static const bool substituted = [] {
        // The substitution table belongs to the whole application, so the static initialiser fills
        // it once per process, however many forms are made.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("Nimbus Sans"), QStringLiteral("Nimbus Sans L"),
                                    QStringLiteral("Arial"), QStringLiteral("Helvetica")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    // A size in pixels, not points, because the controls have fixed pixel sizes too: text that
    // grew with the screen's dpi would no longer fit them.
    font.setPixelSize(11);
    setFont(font);
    // The form takes the focus when nothing else has it (clicks on the
    // preview, see TGLPanel), which is when Escape closes it.
    setFocusPolicy(Qt::ClickFocus);

    // The controls come first: CreateMenu connects to a signal of GLPanel, which CreateControls
    // makes.
    CreateControls();
    CreateMenu();

    OpenDialogTexture.Kind = TFileDialog::TKind::Open;
    OpenDialogTexture.DefaultExt = QStringLiteral("*.dds");
    OpenDialogTexture.Filter = QStringLiteral("Direct Draw Surface |*.dds|Portable Network Graphic|*.png");
    OpenDialogTexture.InitialDir = QString::fromStdString(FFolders.TextureDialogFolder);
    // Both texture buttons share this dialog; ChooseTexture puts in the title for the button that
    // was clicked.
    OpenDialogTexture.Title = QStringLiteral("Select texture");

    SaveDialogSettings.Kind = TFileDialog::TKind::Save;
    SaveDialogSettings.DefaultExt = QStringLiteral("*.kbs");
    SaveDialogSettings.Filter = QStringLiteral("Kerbloom settings file|*.kbs");
    SaveDialogSettings.Title = QStringLiteral("Export current settings to a file");
    SaveDialogSettings.OverwritePrompt = false;

    SaveDialogAnimation.Kind = TFileDialog::TKind::Save;
    SaveDialogAnimation.DefaultExt = QStringLiteral("*.webp");
    SaveDialogAnimation.Filter =
        QStringLiteral("Animated WebP|*.webp|GIF|*.gif|Animated PNG|*.png");
    SaveDialogAnimation.Title = QStringLiteral("Export animation");
    // Exportanimation1Click relies on this question: it tells the writer to overwrite without
    // asking again.
    SaveDialogAnimation.OverwritePrompt = true;

    OpenDialogSettings.Kind = TFileDialog::TKind::Open;
    OpenDialogSettings.DefaultExt = QStringLiteral("*.kbs");
    OpenDialogSettings.Filter = QStringLiteral("Kerbloom settings file|*.kbs");
    OpenDialogSettings.Title = QStringLiteral("Load settings from file");

    // Only set up here. Init starts the timer once the window context is ready; with interval 0 it
    // then fires whenever the event loop has nothing else to do.
    FIdleTimer = new QTimer(this);
    FIdleTimer->setInterval(0);
    connect(FIdleTimer, &QTimer::timeout, this, [this] {
        // While no frame can be drawn (the window not shown yet, as when
        // start-up shows a message; minimised; or a message box inside a
        // generation) no swap paces the loop, so it looks again only now
        // and then instead of spinning.
        const bool drawable = FContextReady && !FGenerating && GLPanel->isVisible() && !isMinimized();
        // Set on each tick, so the timer drops to about ten looks a second while nothing can be
        // drawn and returns to full pace on the first tick that finds the preview drawable.
        FIdleTimer->setInterval(drawable ? 0 : HiddenIdleIntervalMs);
        if (!drawable)
            return;
        Guarded([this] {
            // The handler has to clear this to be called again; left true, it stops the timer.
            bool done = true;
            ApplicationEventsIdle(done);
            if (done)
                FIdleTimer->stop();
        });
    });

    resize(ClientWidth, ClientHeight + menuBar()->sizeHint().height());
    // Centres the window on the part of the screen that task bars leave free. With 1920 x 1040
    // free at the origin and a window of 866 x 664, the centres are (959, 519) and (432, 331), so
    // it moves to (527, 188).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Builds the widgets from the outside in, as each needs its parent, and gives those in the group
// boxes fixed places. Only Panel1, Panel2 and GLPanel follow the window's size, through
// LayoutClient.
void TGLForm::CreateControls() {
    FClient = new QWidget(this);
    FClient->setObjectName(QStringLiteral("GLFormClient"));
    setCentralWidget(FClient);

    auto* panel = new QFrame(FClient);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    Panel1 = panel;
    Panel1->setObjectName(QStringLiteral("Panel1"));

    // The boxes are stacked by hand with 7 pixels between them: this one ends at 6 + 162 = 168,
    // the next runs from 175 to 387 and the third from 394 to 606. The "Generate" button at 610
    // ends at 635 of the 640 pixels. A change to one height has to be carried through to
    // everything below it.
    GroupBox2 = new QGroupBox(QStringLiteral("Global parameters"), Panel1);
    GroupBox2->setGeometry(9, 6, 207, 162);
    Label1 = new QLabel(QStringLiteral("Type :"), GroupBox2);
    Label1->setGeometry(13, 25, 30, 13);
    ComboBoxType = new QComboBox(GroupBox2);
    ComboBoxType->setGeometry(49, 22, 148, 21);
    for (const TExplosionType& type : ExplosionTypes)
        ComboBoxType->addItem(QString::fromLatin1(type.Name));
    // Shown when a settings file names a type there is not: the box says
    // so, and "Generate" names the types there are.
    ComboBoxType->setPlaceholderText(QStringLiteral("(select a type)"));
    // The entries were added in the order of ExplosionTypes, so an index in the box is a type
    // number; TypeIndex and SetTypeIndex pass it on without translating it.
    ComboBoxType->setCurrentIndex(etExplosion);
    CheckBoxFlip = new QCheckBox(QStringLiteral("Flip render order"), GroupBox2);
    CheckBoxFlip->setGeometry(13, 49, 133, 17);
    CheckBoxFlip->setChecked(false);
    CheckBoxFlip->setToolTip(QStringLiteral("Create animation from bottom to top (e.g. for Blender)"));
    // The rows have to keep the order of GlobalParameterDefaults: Init addresses them by row
    // numbers counted from 1, so row prTexturesize belongs to table entry prTexturesize - 1.
    ValueListEditorGlobal = new TValueListEditor(QStringLiteral("Setting"), QStringLiteral("Value"), 128, 52,
                                                 GroupBox2);
    ValueListEditorGlobal->setGeometry(11, 72, 186, 79);
    // "Texturesize" and "Gridsize" get their pick lists in Init.
    for (const TParameterRowDefault& row : GlobalParameterDefaults)
        ValueListEditorGlobal->AddRow(QString::fromLatin1(row.Key), QString::fromLatin1(row.Value));

    GroupBox1 = new QGroupBox(QStringLiteral("Base particles"), Panel1);
    GroupBox1->setGeometry(9, 175, 207, 212);
    // Only a caption. Init gives the model its default texture, and ChooseTexture changes the
    // model's texture and this text together, after the chosen file has loaded.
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

    // The size the glyphs are drawn at, so that they are not scaled.
    for (QPushButton* button : {ButtonLoadBaseTexture, ButtonLoadSparkTexture, ButtonGenerateExplosion})
        button->setIconSize(QSize(16, 16));

    CreateSmokeColumn();

    GLPanel = new TGLPanel(FClient);
    GLPanel->setObjectName(QStringLiteral("GLPanel"));

    connect(ButtonLoadBaseTexture, &QPushButton::clicked, this, [this] { ButtonLoadBaseTextureClick(); });
    connect(ButtonLoadSparkTexture, &QPushButton::clicked, this, [this] { ButtonLoadSparkTextureClick(); });
    connect(ButtonGenerateExplosion, &QPushButton::clicked, this, [this] { ButtonGenerateExplosionClick(); });

    // Gives the client its size before the window has laid it out, so LayoutClient has real
    // numbers to work with. Without the smoke column the preview gets 866 - 225 - 1 = 640 pixels
    // by 640, a square.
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
    // Menus stand in the bar in the order they are added, so this call has to stay between
    // "Settings" and "Presets".
    CreateOutputMenu();
    Presets1 = menuBar()->addMenu(QStringLiteral("&Presets"));
    CreatePresetsMenu();
    N1 = menuBar()->addMenu(QStringLiteral("?"));
    About1 = N1->addAction(QStringLiteral("&About"));

    connect(loadsettings1, &QAction::triggered, this, [this] { loadsettings1Click(); });
    connect(savesettings1, &QAction::triggered, this, [this] { savesettings1Click(); });
    connect(Showoutputdirectory1, &QAction::triggered, this, [this] { Showoutputdirectory1Click(); });
    connect(Quite1, &QAction::triggered, this, [this] { Quite1Click(); });
    connect(Flippreview1, &QAction::triggered, this, [this] { Flippreview1Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    // PreviewDragged ignores the drag unless the view shown is a relit one.
    connect(GLPanel, &TGLPanel::Dragged, this, [this](int ADx, int ADy) { PreviewDragged(ADx, ADy); });
}

// The "&Output" menu: the sheet's own choices, one item per choice of the
// outputs (SheetOutputs), the preview's, "S&how" and the export.
void TGLForm::CreateOutputMenu() {
    Output1 = menuBar()->addMenu(QStringLiteral("&Output"));
    Clipcells1 = Output1->addAction(QStringLiteral("Clip cells"));
    Cellmargin1 = Output1->addAction(QStringLiteral("Cell margin\u2026"));
    Alpha1 = Output1->addMenu(QStringLiteral("Alpha"));
    AlphaDrawn1 = Alpha1->addAction(QStringLiteral("Drawn"));
    AlphaStraight1 = Alpha1->addAction(QStringLiteral("Straight"));
    AlphaPremultiplied1 = Alpha1->addAction(QStringLiteral("Premultiplied"));
    // Each entry keeps a pointer to its choice, and the click handlers below keep the choice's key
    // and texts, so the choices have to outlive this menu.
    OutputItems.clear();
    for (const TSheetOutput& output : SheetOutputs())
        for (const TOutputChoice& choice : output.Choices)
            OutputItems.push_back({&choice, Output1->addAction(QString::fromUtf8(choice.MenuItem))});
    Previewbackground1 = Output1->addMenu(QStringLiteral("Preview background"));
    PreviewBlack1 = Previewbackground1->addAction(QStringLiteral("Black"));
    PreviewGrey1 = Previewbackground1->addAction(QStringLiteral("Mid grey"));
    PreviewCheckerboard1 = Previewbackground1->addAction(QStringLiteral("Checkerboard"));
    Previewsmooth1 = Output1->addAction(QStringLiteral("Smooth preview"));
    CreateShowMenu();
    Exportanimation1 = Output1->addAction(QStringLiteral("Export animation\u2026"));
    // OutputExplosion enables it after the first sheet is written. A later sheet that fails or is
    // cancelled leaves it enabled, and the export then takes the last sheet that was written.
    Exportanimation1->setEnabled(false);

    // The check marks are not state of their own: Output1Show sets them from
    // Options each time the menu opens, so a loaded file shows at once.
    for (QAction* item : {Clipcells1, AlphaDrawn1, AlphaStraight1, AlphaPremultiplied1, PreviewBlack1, PreviewGrey1,
                          PreviewCheckerboard1, Previewsmooth1})
        item->setCheckable(true);
    // An action group is exclusive by default: checking one entry unchecks the others, and
    // clicking the checked one leaves it checked.
    auto* alphaGroup = new QActionGroup(Alpha1);
    for (QAction* item : {AlphaDrawn1, AlphaStraight1, AlphaPremultiplied1})
        alphaGroup->addAction(item);
    auto* backgroundGroup = new QActionGroup(Previewbackground1);
    for (QAction* item : {PreviewBlack1, PreviewGrey1, PreviewCheckerboard1})
        backgroundGroup->addAction(item);
    // Output1Show refreshes the marks of all three menus at once, so each of them can call it;
    // "Show" has a handler of its own.
    connect(Output1, &QMenu::aboutToShow, this, [this] { Output1Show(); });
    connect(Alpha1, &QMenu::aboutToShow, this, [this] { Output1Show(); });
    connect(Previewbackground1, &QMenu::aboutToShow, this, [this] { Output1Show(); });
    // Ties an entry to one option: a click writes AOn when it leaves the entry checked and AOff
    // when it does not, so "Clip cells" writes "1" or "0". Only triggered is connected, which
    // setChecked does not emit; with toggled, Output1Show would write options back while it sets
    // the marks. The handler keeps the bare text pointers, so they must stay valid as long as the
    // menu.
    auto setSwitch = [this](QAction* AItem, const char* AKey, const char* AOn, const char* AOff) {
        AItem->setCheckable(true);
        connect(AItem, &QAction::triggered, this,
                [this, AKey, AOn, AOff](bool AChecked) { Options.SetValue(AKey, AChecked ? AOn : AOff); });
    };
    setSwitch(Clipcells1, OptClipCells, "1", "0");
    // Choices that share a key are in no action group. Picking one overwrites the option's value,
    // and the mark of the other goes when the menu is next opened.
    for (const TOutputItem& output : OutputItems)
        setSwitch(output.Item, output.Choice->Key, output.Choice->MenuOn, output.Choice->MenuOff);
    // The group unchecks the other entries without triggering them, so one click writes one value.
    // The off text is the default, and for "Drawn" both texts are the same, so that a click on it
    // gives "drawn" either way.
    setSwitch(AlphaDrawn1, OptAlpha, "drawn", "drawn");
    setSwitch(AlphaStraight1, OptAlpha, "straight", "drawn");
    setSwitch(AlphaPremultiplied1, OptAlpha, "premultiplied", "drawn");
    setSwitch(PreviewBlack1, OptPreviewBackground, "black", "black");
    setSwitch(PreviewGrey1, OptPreviewBackground, "grey", "black");
    setSwitch(PreviewCheckerboard1, OptPreviewBackground, "checkerboard", "black");
    setSwitch(Previewsmooth1, OptPreviewSmooth, "1", "0");
    connect(Cellmargin1, &QAction::triggered, this, [this] { Cellmargin1Click(); });
    connect(Exportanimation1, &QAction::triggered, this, [this] { Exportanimation1Click(); });
}

// "S&how": one entry per view of PreviewViews. The views are one choice;
// Show1Show enables those the last sheet has.
void TGLForm::CreateShowMenu() {
    Show1 = Output1->addMenu(QStringLiteral("S&how"));
    auto* showGroup = new QActionGroup(Show1);
    // An entry's place in ShowItems is its view's index in PreviewViews. Show1Show, ShowClick and
    // ShowItem depend on that, so no view may be left out here.
    ShowItems.clear();
    const std::span<const TPreviewView> views = PreviewViews();
    for (int32_t view = 0; view < int32_t(views.size()); ++view) {
        QAction* item = Show1->addAction(QString::fromUtf8(PreviewViewCaption(views[size_t(view)])));
        item->setCheckable(true);
        showGroup->addAction(item);
        // The index is captured by value, as the loop variable is gone when the click comes.
        connect(item, &QAction::triggered, this, [this, view] { ShowClick(view); });
        ShowItems.push_back(item);
    }
    connect(Show1, &QMenu::aboutToShow, this, [this] { Show1Show(); });
}

// Finds the entry for an option's key, or null when there is none. A null AOn takes the first
// entry with that key; otherwise the text it writes when checked has to match too. Keys are
// compared as text, not as pointers, and AKey must not be null.
QAction* TGLForm::OutputItem(const char* AKey, const char* AOn) const {
    for (const TOutputItem& output : OutputItems)
        if (std::string_view(output.Choice->Key) == AKey && (!AOn || std::string_view(output.Choice->MenuOn) == AOn))
            return output.Item;
    return nullptr;
}

// Finds the entry that shows an output as it is. Relit views are passed over, even when their
// Output is the kind asked for; ShowRelitItem returns that entry. Null when no view matches or the
// menu has not been filled yet.
QAction* TGLForm::ShowItem(TSheetOutputKind AKind) const {
    const std::span<const TPreviewView> views = PreviewViews();
    for (size_t view = 0; view < views.size() && view < ShowItems.size(); ++view)
        if (!views[view].Relit && views[view].Output == AKind)
            return ShowItems[view];
    return nullptr;
}

QAction* TGLForm::ShowRelitItem() const {
    // Takes the last entry, which is right only as long as the relit view is the last one in
    // PreviewViews.
    return ShowItems.empty() ? nullptr : ShowItems.back();
}

// Places the columns from left to right and gives the preview the rest. It runs once at the end of
// CreateControls and again on every resize of the window.
void TGLForm::LayoutClient() {
    const int height = FClient->height();
    Panel1->setGeometry(0, 0, ControlColumnWidth, height);
    int columns = ControlColumnWidth;
    // Panel2 keeps the width it has and only moves the preview to the right: at a width of 200,
    // the preview would start at 425.
    if (FSmokeColumnShown) {
        Panel2->setGeometry(columns, 0, Panel2->width(), height);
        columns += Panel2->width();
    }
    // Anchored on all four sides: the preview takes what the columns leave.
    GLPanel->setGeometry(columns, 0, std::max(1, FClient->width() - columns - PanelRightMargin), height);
}

// FClient is set in CreateControls, so a resize that comes earlier has nothing to lay out.
void TGLForm::resizeEvent(QResizeEvent* AEvent) {
    QMainWindow::resizeEvent(AEvent);
    if (FClient)
        LayoutClient();
}

