/*
 * Holds the default parameter lists as plain text and the helpers that search them, name the
 * explosion types and trace a value to its settings file. The constructor copies the constant
 * default rows into Lists, and later edits change only that copy. Key, Value and SetValue all turn
 * their 1-based row into an index through RowIndex, which throws before Lists is touched.
 */
#include "settings/ParameterLists.h"

#include <stdexcept>

namespace {

void CheckList(TParameterList AList) {
    // The enum's value indexes the array Lists, so a number cast to the enum must be stopped here
    // first.
    if (AList != plGlobal && AList != plBase && AList != plSpark)
        throw std::out_of_range("unknown parameter list " + std::to_string(static_cast<int>(AList)));
}

} // namespace

std::span<const TParameterRowDefault> DefaultParameterRows(TParameterList AList) {
    switch (AList) {
    case plGlobal: return GlobalParameterDefaults;
    case plBase: return BaseParameterDefaults;
    case plSpark: return SparkParameterDefaults;
    }
    // Reached only when no case matched, so CheckList throws and the empty span is never returned.
    CheckList(AList);  // raises
    return {};
}

std::string ValueByKey(const TParameterLists& AParams, TParameterList AList, const std::string& AKey) {
    // Rows count from 1, hence the inclusive bound. A missing key and a key with an empty value
    // give the same result.
    for (int32_t row = 1; row <= AParams.RowCount(AList); ++row)
        if (AParams.Key(AList, row) == AKey)
            return AParams.Value(AList, row);
    return {};
}

TDefaultParameterLists::TDefaultParameterLists() {
    for (TParameterList list : {plGlobal, plBase, plSpark})
        for (const auto& row : DefaultParameterRows(list))
            Lists[list].emplace_back(row.Key, row.Value);
}

size_t TDefaultParameterLists::RowIndex(TParameterList AList, int32_t ARow) const {
    CheckList(AList);
    // Testing ARow < 1 first keeps a negative row from becoming a huge size_t. In the global
    // list's three rows, row 3 gives index 2 and row 4 throws.
    if (ARow < 1 || static_cast<size_t>(ARow) > Lists[AList].size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(ARow) + ")");
    return static_cast<size_t>(ARow - 1);
}

int32_t TDefaultParameterLists::RowCount(TParameterList AList) const {
    CheckList(AList);
    return static_cast<int32_t>(Lists[AList].size());
}

std::string TDefaultParameterLists::Key(TParameterList AList, int32_t ARow) const {
    size_t index = RowIndex(AList, ARow);
    return Lists[AList][index].first;
}

std::string TDefaultParameterLists::Value(TParameterList AList, int32_t ARow) const {
    size_t index = RowIndex(AList, ARow);
    return Lists[AList][index].second;
}

void TDefaultParameterLists::SetValue(TParameterList AList, int32_t ARow, const std::string& AText) {
    size_t index = RowIndex(AList, ARow);
    Lists[AList][index].second = AText;
}

int32_t TDefaultParameterLists::TypeIndex() const {
    return FTypeIndex;
}

void TDefaultParameterLists::SetTypeIndex(int32_t AIndex) {
    FTypeIndex = IsExplosionType(AIndex) ? AIndex : etNone;
}

bool TDefaultParameterLists::Flip() const {
    return FFlip;
}

void TDefaultParameterLists::SetFlip(bool AFlip) {
    FFlip = AFlip;
}

namespace {

template <class TName>
std::string JoinTypes(TName name, const char* separator, const char* last) {
    std::string text;
    const size_t count = std::size(ExplosionTypes);
    for (size_t i = 0; i < count; ++i) {
        // With four types, i = 1 and 2 add the separator and i = 3 adds last.
        if (i > 0)
            text += i + 1 == count ? last : separator;
        text += name(ExplosionTypes[i]);
    }
    return text;
}

} // namespace

std::string ExplosionTypeChoices() {
    return JoinTypes([](const TExplosionType& type) { return std::string("\"") + type.Name + "\""; }, ", ", " or ");
}

std::string ExplosionTypeCliNames(const char* ASeparator, const char* ALast) {
    return JoinTypes([](const TExplosionType& type) { return std::string(type.CliName); }, ASeparator, ALast);
}

int32_t ExplosionTypeOfCliName(const std::string& ACliName) {
    for (const TExplosionType& type : ExplosionTypes)
        if (ACliName == type.CliName)
            return type.Index;
    return etNone;
}

std::string TSettingsOrigin::FileOf(const std::string& AKey, const std::string& AText) const {
    // Only the texts are compared, so a value changed and then set back to the file's text counts
    // as the file's again.
    const auto text = Texts.find(AKey);
    return text != Texts.end() && text->second == AText ? File : std::string();
}

std::string RowOriginKey(TParameterList AList, int32_t ARow) {
    // Row 2 of plBase gives "row 1 2"; the space keeps list and row numbers apart.
    return "row " + std::to_string(static_cast<int>(AList)) + " " + std::to_string(ARow);
}
