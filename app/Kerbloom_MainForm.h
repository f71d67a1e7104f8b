// The main window TGLForm: the parameter controls on the left, the preview
// panel GLPanel on the right with the window's GL context on it, the menu,
// the file dialogs, start-up (FormCreate, Init) and shutdown (FormDestroy),
// the idle-time preview with its text overlay, and the settings files.
// The window also serves as the parameter lists the explosion model and the
// settings files read and write.
//
// One window per process: the long-lived objects and the preview state are
// process-wide variables of this unit, created by start-up and freed by
// shutdown. A test may create one window after the other, never two at once.
#pragma once

#include "app/FileDialogs.h"
#include "app/KerbloomState.h"
#include "settings/ParameterLists.h"
#include "platform/UserFolders.h"
#include "platform/wgl/wgl.h"

#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TExplosion;
class TMapPreview;
struct TSheetChoices;
struct TSheetLighting;
struct TSheetMotion;
struct TWrittenSheet;
class TSmoothPreview;
class TTextureManager;
class TValueListEditor;

// The preview panel: a native child window whose pixels only GL draws, so
// Qt is told to paint nothing on it.
class TGLPanel : public QWidget {
    Q_OBJECT
public:
    explicit TGLPanel(QWidget* AParent);
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
    // A click on the preview gives the keyboard focus to the form itself,
    // so that Escape then closes the window.
    void mousePressEvent(QMouseEvent* AEvent) override;
    // A drag with the left button reports how far the mouse went since the
    // last report, in the panel's pixels.
    void mouseMoveEvent(QMouseEvent* AEvent) override;

signals:
    void Dragged(int ADx, int ADy);

private:
    QPoint FDragFrom;
};

// What a window is started with. Tests point the program folder elsewhere,
// so that they never touch the settings.cfg of a user. Whether that folder
// makes a portable install, and so where the files go, follows the rules of
// platform/UserFolders.h.
struct TFormOptions {
    std::string ProgramFolder;  // empty: the folder of the executable
};

class TGLForm : public QMainWindow, public TParameterLists {
    Q_OBJECT
public:
    explicit TGLForm(const TFormOptions& AOptions = {}, QWidget* AParent = nullptr);
    // Runs the shutdown sequence if it has not run yet.
    ~TGLForm() override;

    // ---- events --------------------------------------------------------------
    // Start-up: Init, then the settings dialogs' folder and ClearColor. An
    // error ends it where it happened and is shown.
    void FormCreate();
    // Shutdown: settings.cfg, the texture registry, the explosion model, the
    // window context. Runs once; later calls do nothing.
    void FormDestroy();
    // Escape (27) closes the window; other characters do nothing.
    void FormKeyPress(char& Key);
    void ButtonLoadBaseTextureClick();
    void ButtonLoadSparkTextureClick();
    void ButtonGenerateExplosionClick();
    void loadsettings1Click();
    void savesettings1Click();
    void Showoutputdirectory1Click();
    void Quite1Click();
    void Flippreview1Click();
    void About1Click();
    void Output1Show();
    // Enables the entries of the maps the last sheet has and marks the one
    // shown.
    void Show1Show();
    // Shows AView in the preview, or keeps what it shows when the last
    // sheet has no such map.
    void ShowClick(int32_t AView);
    // A drag over the preview turns the light of the relit view.
    void PreviewDragged(int ADx, int ADy);
    void Cellmargin1Click();
    void Exportanimation1Click();
    // Shows the smoke list only for the smoky type.
    void ComboBoxTypeChange();
    // Loads a preset as "&Load settings" loads the file it names.
    void PresetClick(const std::string& AFile);
    // One preview frame; sets Done to false so that it is called again as
    // soon as the event queue is empty.
    void ApplicationEventsIdle(bool& Done);

    // ---- methods ---------------------------------------------------------------
    void Init();
    void BuildFont(const std::string& pFontName);
    void PrintText(int32_t pX, int32_t pY, const std::string& pText);
    void ShowText();
    void OutputExplosion();
    // How long a sheet draws before its progress shows; tests shorten it.
    std::chrono::milliseconds ProgressDelay{500};
    void SaveSettings(const std::string& AFile);
    void LoadSettings(const std::string& AFile);

    // ---- the parameter lists over the controls ------------------------------
    int32_t RowCount(TParameterList AList) const override;
    std::string Key(TParameterList AList, int32_t ARow) const override;
    std::string Value(TParameterList AList, int32_t ARow) const override;
    void SetValue(TParameterList AList, int32_t ARow, const std::string& AText) override;
    int32_t TypeIndex() const override;
    void SetTypeIndex(int32_t AIndex) override;
    bool Flip() const override;
    void SetFlip(bool AFlip) override;

    // What the preview shows now (a TPreviewView), the GL texture it draws
    // in the sheet's place (the sheet's own for the sheet), and the lines
    // it prints about the relit view's light (none for the other views).
    int32_t PreviewView() const { return FPreviewView; }
    uint32_t PreviewTexture();
    std::vector<std::string> PreviewLightText() const;

    // Whether start-up asked for the application to end (no GL context, no
    // pixel buffers). The program then closes without showing the window.
    bool TerminationRequested() const { return FTerminationRequested; }
    const std::string& ProgramFolder() const { return FProgramFolder; }
    const TUserFolders& Folders() const { return FFolders; }

    // ---- controls, by their names -------------------------------------------
    QWidget* Panel1;
    QGroupBox* GroupBox2;
    QLabel* Label1;
    QComboBox* ComboBoxType;
    QCheckBox* CheckBoxFlip;
    TValueListEditor* ValueListEditorGlobal;
    QGroupBox* GroupBox1;
    QPushButton* ButtonLoadBaseTexture;
    TValueListEditor* ValueListEditorBase;
    QGroupBox* GroupBox3;
    QPushButton* ButtonLoadSparkTexture;
    TValueListEditor* ValueListEditorSpark;
    QPushButton* ButtonGenerateExplosion;
    // The smoke list of the smoky type, in a column of its own between the
    // controls and the preview; hidden for the other types.
    QWidget* Panel2;
    QGroupBox* GroupBox4;
    TValueListEditor* ValueListEditorSmoke;
    TGLPanel* GLPanel;

    QMenu* File1;
    QAction* loadsettings1;
    QAction* savesettings1;
    QAction* N2;
    QAction* Showoutputdirectory1;
    QAction* N3;
    QAction* Quite1;
    QMenu* Settings1;
    QAction* Flippreview1;
    QMenu* Output1;
    QAction* Clipcells1;
    QAction* Cellmargin1;
    QMenu* Alpha1;
    QAction* AlphaDrawn1;
    QAction* AlphaStraight1;
    QAction* AlphaPremultiplied1;
    // The items of the outputs' choices (SheetOutputs), in menu order.
    struct TOutputItem {
        const TOutputChoice* Choice;
        QAction* Item;
    };
    std::vector<TOutputItem> OutputItems;
    // The item of the output choice with settings key AKey (and, when
    // given, the value AOn its check sets: a key may have an item a value),
    // or null.
    QAction* OutputItem(const char* AKey, const char* AOn = nullptr) const;
    QMenu* Previewbackground1;
    QAction* PreviewBlack1;
    QAction* PreviewGrey1;
    QAction* PreviewCheckerboard1;
    QAction* Previewsmooth1;
    // The preview's "Show" selector, one entry per PreviewViews() entry in
    // order.
    QMenu* Show1;
    std::vector<QAction*> ShowItems;
    // The entry of the output AKind's view, or of the relit lightmaps.
    QAction* ShowItem(TSheetOutputKind AKind) const;
    QAction* ShowRelitItem() const;
    QAction* Exportanimation1;
    QMenu* Presets1;  // one entry per preset, filled at construction
    QMenu* N1;
    QAction* About1;

    TFileDialog OpenDialogTexture;
    TFileDialog SaveDialogSettings;
    TFileDialog OpenDialogSettings;
    TFileDialog SaveDialogAnimation;

    // First of the 256 display lists of the overlay font.
    uint32_t FontBase = 0;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    void CreateControls();
    void CreateMenu();
    void CreateOutputMenu();
    void CreateShowMenu();
    void LayoutClient();
    void CreateSmokeColumn();
    void CreatePresetsMenu();
    // The maps a generation wrote become the preview's; a view the new
    // sheet has no map for goes back to the sheet.
    void ShowMapsOf(const TWrittenSheet& ASheet, const TSheetChoices& AChoices, const TSheetLighting& ALighting,
                    TSheetMotion& AMotion);
    // The smoke list shows the sheet choices it edits (after a file set them).
    void SmokeListFromOptions();
    void ChooseTexture(const QString& ATitle, std::string TExplosion::*AField, QPushButton* AButton);
    void OpenInShell(const std::string& APath);
    void CommitEdits();
    TValueListEditor* List(TParameterList AList) const;

    std::string FProgramFolder;
    TUserFolders FFolders;
    QWidget* FClient = nullptr;
    QTimer* FIdleTimer = nullptr;
    bool FTerminationRequested = false;
    bool FContextReady = false;       // entry points resolved, WindowRC current
    bool FSettingsFileRead = false;   // start-up finished its settings.cfg step
    bool FDestroyed = false;
    bool FGenerating = false;
    bool FSmokeColumnShown = false;
    // The last sheet Generate wrote in this run, with the grid and flip it
    // was made with: the animation export cuts its frames from that file.
    std::string FLastSheet;
    int FLastSheetCells = 0;
    bool FLastSheetFlip = false;
    // How the last sheet, and so the texture "explosion_result", stores its
    // alpha: a sheet of straight or premultiplied alpha has transparent
    // pixels whose colour is no part of the picture.
    TAlphaMode FLastSheetAlpha = TAlphaMode::Drawn;
    // The last sheet's in-between images for the smooth preview; lives from
    // start-up to shutdown, like the texture registry.
    TSmoothPreview* FSmoothPreview = nullptr;
    // The maps of the last sheet and what the preview shows of them; the
    // image of the view shown is in the GL texture FMapTexture, made for
    // FMapTextureView at FMapTextureKey.
    TMapPreview* FMapPreview = nullptr;
    int32_t FPreviewView = 0;
    uint32_t FMapTexture = 0;
    int32_t FMapTextureView = -1;
    int64_t FMapTextureKey = -1;
};

// ---- process-wide state of the main window's unit ---------------------------
// The objects and values the sheet generator shares (WindowDC, WindowRC,
// Explosion, TextureManager, MaxTextureSize, GridMaxIndex, TimeFactor) are
// in app/KerbloomState.h; the window creates and frees the objects.

extern TGLForm* GLForm;
extern int64_t CounterFrequency;
extern float PreviewFrame;
extern float ClearColor[3];
extern uint8_t FlipPreview;

// The text the preview shows until a sheet exists.
inline constexpr const char* NoOutputHint =
    "No output texture generated. Click \"generate\" to see result here...";

// Start-up's two messages.
inline constexpr const char* ContextFailureLine1 = "Could not create OpenGL rendering context!";
inline constexpr const char* ContextFailureLine2 = "OpenGL drivers installed?";
inline constexpr const char* NoPixelBufferMessage =
    "Your OpenGL implementation does not support pixel buffer for offscreen rendering (WGL_ARB_PBUFFER or "
    "WGL_EXT_PBUFFER) which are necessary for the application to work. Please update your OpenGL drivers!";
