// The parameter set as the explosion model and the settings files see it:
// three lists of fixed key/value rows (global, base particles, sparks), the
// explosion type and the flip switch. The window implements TParameterLists
// over its widgets, the command line and the tests use
// TDefaultParameterLists. The two particle texture names are not part of it;
// they live on TExplosion (BaseTexture, SparkTexture). The sheet choices
// beyond the lists ride along as TSheetOptions.
//
// Rows are numbered from 1, as the user sees them below each list's title
// row. Every value is kept as the text the user typed; nothing here parses
// or validates it (see Parameters.h for that).
#pragma once

#include "settings/GridSizes.h"
#include "settings/SheetOptions.h"

#include <array>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

enum TParameterList { plGlobal, plBase, plSpark };

// Row numbers of the global list.
inline constexpr int32_t prTexturesize = 1;
inline constexpr int32_t prGridsize = 2;
inline constexpr int32_t prExplosionScale = 3;

// Row numbers of the base and spark lists (both have the same six keys).
inline constexpr int32_t prCount = 1;
inline constexpr int32_t prRandomCount = 2;
inline constexpr int32_t prSpread = 3;
inline constexpr int32_t prRotationSpeed = 4;
inline constexpr int32_t prVelocity = 5;
inline constexpr int32_t prSize = 6;

// Explosion types: the index of the type selector.
inline constexpr int32_t etExplosion = 0;
inline constexpr int32_t etFireball = 1;
inline constexpr int32_t etSmokyExplosion = 2;  // SmokyExplosion.h
inline constexpr int32_t etVolumetric = 3;      // volume/Volumetric.h
// The type index when no type is selected (a settings file named one that
// does not exist).
inline constexpr int32_t etNone = -1;

// The explosion types, one row each in the order of their indices: the
// item of the window's type selector (and the frame data's "type"), and
// the value of the command line's --type.
struct TExplosionType {
    int32_t Index;
    const char* Name;
    const char* CliName;
};
inline constexpr TExplosionType ExplosionTypes[] = {
    {etExplosion, "Explosion", "explosion"},
    {etFireball, "Fireball", "fireball"},
    {etSmokyExplosion, "Smoky explosion", "smoky"},
    {etVolumetric, "Volumetric explosion", "volumetric"},
};

// The items of the type selector, by index.
inline constexpr auto ExplosionTypeNames = [] {
    std::array<const char*, std::size(ExplosionTypes)> names{};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = ExplosionTypes[i].Name;
    return names;
}();

// Whether AIndex is the index of a type.
constexpr bool IsExplosionType(int32_t AIndex) {
    for (const TExplosionType& type : ExplosionTypes)
        if (type.Index == AIndex)
            return true;
    return false;
}

// Every type as a message names it: "Explosion", "Fireball" or "Smoky
// explosion", quoted.
std::string ExplosionTypeChoices();

// Every type as the command line names it, joined by ASeparator and, before
// the last, ALast: "explosion, fireball or smoky".
std::string ExplosionTypeCliNames(const char* ASeparator, const char* ALast);

// The index of the type the command line calls ACliName, or etNone.
int32_t ExplosionTypeOfCliName(const std::string& ACliName);

// The pick lists of "Texturesize" and "Gridsize" (free text is allowed too);
// the grids are the rows of GridSizes.
inline constexpr const char* TexturesizePickList[] = {"512", "1024", "2048", "4096"};
inline constexpr auto GridsizePickList = [] {
    std::array<const char*, std::size(GridSizes)> texts{};
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = GridSizes[i].Text;
    return texts;
}();

struct TParameterRowDefault {
    const char* Key;
    const char* Value;
};

// The rows of each list, in row order, with the values of a first start.
inline constexpr TParameterRowDefault GlobalParameterDefaults[] = {
    {"Texturesize", "1024"},
    {"Gridsize", "8x8"},
    {"Explosion scale", "1.7"},
};
inline constexpr TParameterRowDefault BaseParameterDefaults[] = {
    {"Base count", "20"},
    {"Random count (added)", "10"},
    {"Initial spread (from center)", "1.5"},
    {"Rotation speed", "2"},
    {"Velocity", "3"},
    {"Size", "6"},
};
inline constexpr TParameterRowDefault SparkParameterDefaults[] = {
    {"Base count", "60"},
    {"Random count (added)", "40"},
    {"Initial spread (from center)", "3"},
    {"Rotation speed", "2"},
    {"Velocity", "4"},
    {"Size", "0.5"},
};

// The two particle texture names (registry names or file paths). They are
// no rows of the lists: the model holds them (TExplosion derives from this),
// the settings files store them on lines 4 and 11 and the frame data lists
// them with their populations.
struct TParticleTextureNames {
    std::string BaseTexture;
    std::string SparkTexture;
};

// The default rows of one list.
std::span<const TParameterRowDefault> DefaultParameterRows(TParameterList AList);

// The settings file the lists were last loaded from and the text it gave
// each value, so that a message about a bad value can name the file and the
// text while the value is still the file's (not typed over, nor replaced
// by an option).
struct TSettingsOrigin {
    std::string File;  // empty when no file was loaded
    std::map<std::string, std::string> Texts;  // by RowOriginKey or settings key

    // File when AText is the text the file gave AKey, else empty.
    std::string FileOf(const std::string& AKey, const std::string& AText) const;
};

// The key of a list row in TSettingsOrigin::Texts.
std::string RowOriginKey(TParameterList AList, int32_t ARow);

class TParameterLists {
public:
    virtual ~TParameterLists() = default;

    // Number of key/value rows of a list (the title row not counted).
    virtual int32_t RowCount(TParameterList AList) const = 0;

    // Key and value text of a row. Precondition: 1 <= ARow <= RowCount(AList);
    // outside that, implementations raise std::out_of_range.
    virtual std::string Key(TParameterList AList, int32_t ARow) const = 0;
    virtual std::string Value(TParameterList AList, int32_t ARow) const = 0;
    virtual void SetValue(TParameterList AList, int32_t ARow, const std::string& AText) = 0;

    // Selected explosion type: etExplosion, etFireball, etSmokyExplosion,
    // etVolumetric, or
    // etNone when nothing is selected. Setting an index other than those
    // selects nothing, so TypeIndex() then returns etNone.
    virtual int32_t TypeIndex() const = 0;
    virtual void SetTypeIndex(int32_t AIndex) = 0;

    // "Flip render order": fill the grid's rows from the bottom.
    virtual bool Flip() const = 0;
    virtual void SetFlip(bool AFlip) = 0;

    // The sheet choices beyond the lists (SheetOptions.h), as text; the same
    // for every implementation, so it is kept here.
    TSheetOptions Options;

    // Where the values came from, for messages (SettingsFile.h fills it).
    TSettingsOrigin Origin;
};

// The value of the first row whose key equals AKey exactly; an empty text
// when the list has no such key.
std::string ValueByKey(const TParameterLists& AParams, TParameterList AList, const std::string& AKey);

// The parameter lists as plain data, starting with the values of a first
// start: the lists above, type "Explosion", flip off.
class TDefaultParameterLists : public TParameterLists {
public:
    TDefaultParameterLists();

    int32_t RowCount(TParameterList AList) const override;
    std::string Key(TParameterList AList, int32_t ARow) const override;
    std::string Value(TParameterList AList, int32_t ARow) const override;
    void SetValue(TParameterList AList, int32_t ARow, const std::string& AText) override;
    int32_t TypeIndex() const override;
    void SetTypeIndex(int32_t AIndex) override;
    bool Flip() const override;
    void SetFlip(bool AFlip) override;

private:
    // Index into Lists[AList] of row ARow; std::out_of_range when there is
    // no such list or row.
    size_t RowIndex(TParameterList AList, int32_t ARow) const;

    std::vector<std::pair<std::string, std::string>> Lists[3];  // key, value
    int32_t FTypeIndex = etExplosion;
    bool FFlip = false;
};
