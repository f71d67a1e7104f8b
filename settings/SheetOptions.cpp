// The table of sheet choices and their checks.
#include "settings/SheetOptions.h"

#include "settings/Parameters.h"
#include "platform/Messages.h"

#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// Changes only A to Z, whatever the locale; the bytes of other UTF-8 characters pass through
// unchanged.
std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A bad text counts as off here, so callers that must refuse one check it with IsSwitchText first.
bool SwitchOn(const std::string& text) {
    const std::string word = Lower(text);
    return word == "1" || word == "true";
}

} // namespace

bool IsSwitchText(const std::string& AText) {
    const std::string word = Lower(AText);
    return word == "1" || word == "0" || word == "true" || word == "false";
}

// from_chars takes no leading blank or "+", so this is stricter than ReadIntegerSetting. The end
// pointer must reach the end of the text: "12px" parses as 12 but stops at "p" and is refused. A
// number too large for int32_t fails through ec, and 4097 through the range.
bool IsCellMarginText(const std::string& AText) {
    int32_t value = -1;
    auto [ptr, ec] = std::from_chars(AText.data(), AText.data() + AText.size(), value);
    return !AText.empty() && ec == std::errc() && ptr == AText.data() + AText.size() && value >= 0 && value <= 4096;
}

// Unlike the switches, the words must match in case too: "Straight" is refused.
bool IsAlphaModeText(const std::string& AText) {
    return AText == "drawn" || AText == "straight" || AText == "premultiplied";
}

// Compared as text, not as a number, so "016" and "16 " are refused.
bool IsMotionDepthText(const std::string& AText) { return AText == "16" || AText == "8"; }

bool IsLightmapDepthText(const std::string& AText) { return AText == "8" || AText == "16"; }

bool IsNormalYText(const std::string& AText) { return AText == "up" || AText == "down"; }

bool IsSheetFormatText(const std::string& AText) { return AText == "png" || AText == "exr"; }

bool IsPreviewBackgroundText(const std::string& AText) {
    return AText == "black" || AText == "grey" || AText == "checkerboard";
}

bool IsSwitchOnText(const std::string& AText) { return SwitchOn(AText); }

// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed.
const TSheetOptionSpec* FindSheetOption(const std::string& AKey) {
    for (const TSheetOptionSpec& spec : SheetOptionSpecs)
        if (AKey == spec.Key)
            return &spec;
    return nullptr;
}

TSheetOptions::TSheetOptions() { Reset(); }

// Values gets one entry for each spec, in table order. SetValue only changes texts and adds no
// entry, so the set of keys is fixed from here on. References handed out by Value do not survive
// this call.
void TSheetOptions::Reset() {
    Values.clear();
    for (const TSheetOptionSpec& spec : SheetOptionSpecs)
        Values.emplace_back(spec.Key, spec.Default);
}

const std::string& TSheetOptions::Value(const std::string& AKey) const {
    // Static, so that the reference returned for an unknown key outlives the call.
    static const std::string empty;
    for (const auto& [key, text] : Values)
        if (key == AKey)
            return text;
    return empty;
}

bool TSheetOptions::SetValue(const std::string& AKey, const std::string& AText) {
    for (auto& [key, text] : Values)
        if (key == AKey) {
            text = AText;
            return true;
        }
    return false;
}

std::vector<std::string> TSheetOptions::NonDefaultLines() const {
    std::vector<std::string> lines;
    for (const TSheetOptionSpec& spec : SheetOptionSpecs) {
        const std::string& text = Value(spec.Key);
        // Texts are compared, not meanings: "false" for a switch whose default is "0" is still
        // written.
        if (text != spec.Default)
            lines.push_back(std::string(spec.Key) + "=" + text);
    }
    return lines;
}

// Works in two passes: every text is checked before the first is converted, so the conversions
// below can rely on valid input. The result is built in a local and copied at the end, which
// leaves AChoices untouched when a text is refused.
bool ReadSheetChoices(const TSheetOptions& AOptions, TSheetChoices& AChoices) {
    for (const TSheetOptionSpec& spec : SheetOptionSpecs) {
        const std::string& text = AOptions.Value(spec.Key);
        if (!spec.Valid(text)) {
            ShowErrorMessage(JoinMessageLines({QuoteForMessage(text) + " is not a value of \"" + spec.Key + "\"; please enter " +
                                                   spec.Expected + "!",
                                               NoTextureGeneratedLine}));
            return false;
        }
    }
    TSheetChoices c;
    c.ClipCells = SwitchOn(AOptions.Value(OptClipCells));
    // The result needs no check, since IsCellMarginText has already accepted this text with the
    // same parser.
    std::from_chars(AOptions.Value(OptCellMargin).data(),
                    AOptions.Value(OptCellMargin).data() + AOptions.Value(OptCellMargin).size(), c.CellMargin);
    const std::string& alpha = AOptions.Value(OptAlpha);
    // After the checks above, the last branch can only mean "drawn".
    c.Alpha = alpha == "straight"        ? TAlphaMode::Straight
              : alpha == "premultiplied" ? TAlphaMode::Premultiplied
                                         : TAlphaMode::Drawn;
    c.MotionFlipY = SwitchOn(AOptions.Value(OptMotionFlipY));
    c.Outputs = PlanSheetOutputs(AOptions);
    c.NormalYDown = AOptions.Value(OptNormalY) == "down";
    AChoices = c;
    return true;
}

// The reverse of the conversion in ReadSheetChoices; the words must stay those that
// IsAlphaModeText accepts.
const char* AlphaModeName(TAlphaMode AMode) {
    switch (AMode) {
    case TAlphaMode::Straight: return "straight";
    case TAlphaMode::Premultiplied: return "premultiplied";
    case TAlphaMode::Drawn: break;
    }
    return "drawn";
}

// Accepts everything because a check that sees only the text cannot know the row's limits.
// ReadSheetChoices can therefore succeed while a smoke value is still bad; ReadSmokeRowValue is
// what refuses it.
bool IsSmokeValueText(const std::string&) {
    return true;
}

const TSmokeRow* FindSmokeRow(const std::string& AKey) {
    for (const TSmokeRow& row : SmokeParameterRows)
        if (AKey == row.SettingsKey)
            return &row;
    return nullptr;
}

// A text that is not a number leaves AValue as it was, but a number outside the row's limits has
// already been stored when false is returned. Callers must not use AValue after a failure.
bool ReadSmokeRowValue(const TSmokeRow& ARow, const std::string& AText, float& AValue, bool AShowMessage,
                       const std::string& AFile) {
    // An empty name keeps ReadFloatSetting silent.
    if (!ReadFloatSetting(AText, AValue, AShowMessage ? ARow.Key : "", AFile))
        return false;
    // Both limits are allowed values. A whole row tests the number, not its spelling: "2e1" reads
    // as 20 and passes, while 2.5 differs from its floor 2 and is refused.
    if (AValue >= ARow.Min && AValue <= ARow.Max && (!ARow.Whole || AValue == std::floor(AValue)))
        return true;
    if (AShowMessage) {
        // A stream drops trailing zeros, so a limit of 0.5 is shown as "0.5", where std::to_string
        // would give "0.500000".
        auto number = [](float value) {
            std::ostringstream out;
            out << value;
            return out.str();
        };
        ShowErrorMessage(JoinMessageLines({std::string(ARow.Whole ? "Please enter an integer value from "
                                                                  : "Please enter a value from ") +
                                               number(ARow.Min) + " to " + number(ARow.Max) + " for \"" + ARow.Key +
                                               "\"!",
                                           NoTextureGeneratedLine}));
    }
    return false;
}
