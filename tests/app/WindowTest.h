// The real main window under Xvfb: start-up, layout, settings.cfg, texture
// choice, the settings menus, failed starts, Escape, a generated sheet on
// the preview, the smoke list of the smoky type, the Presets menu and the maps the preview shows. Every window gets a temporary program folder.
#pragma once

#include <QObject>

class TWindowTest : public QObject {
    Q_OBJECT
private slots:
    void messageBoxShowsLinesAsLines();
    void firstStartShowsDefaults();
    void layoutTexts();
    void layoutPositions();
    void pickListsTakeEntriesAndTypedText();
    void closingWritesSettingsAndNextStartLoadsIt();
    void rejectedSettingsFileIsKept();
    void pickedTextureIsRegisteredUnderItsPath();
    void textureThatCannotBeLoadedChangesNothing();
    void settingsMenus();
    void outputMenuSetsTheSheetChoices();
    void everyOutputHasItsMenuItems();
    void unknownTypeLeavesNoBlankTypeBox();
    void escapeClosesOnlyWhenTheFormHasTheFocus();
    void glLibraryThatCannotBeLoaded();
    void pixelBufferCheck_data();
    void pixelBufferCheck();
    void previewBeforeAndAfterGenerate();
    void aLongSheetShowsProgressAndCanBeCancelled();
    void volumetricSheetCancelsInEitherPhase();
    void exportAnimationOfTheLastSheet();
    void previewBackgroundFollowsTheOutputMenu();
    void smoothPreviewBlendsBetweenFramesAndIsKept();
    void installedWindowKeepsItsFilesInTheUsersFolders();
    void smokeListOnlyForTheSmokyType();
    void smokeValuesAreSavedLoadedAndChecked();
    void everyPresetLoadsAsLoadSettingsAndGenerates();
    void presetNamesShowAsTheCommandLineQuotesThem();
    void sheetWithCoverageIsShownOverTheBackground();
    void outputMenuSetsTheMapChoices();
    void showSelectorOffersTheWrittenMaps();
    void relitLightmapsFollowTheDraggedLight();
};
