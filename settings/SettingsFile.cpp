// Writing and reading settings files. What a line means is the table
// below; the file holds no keys, so the line's position is all there is.
#include "settings/SettingsFile.h"

#include "settings/Parameters.h"
#include "platform/AsciiText.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <initializer_list>

namespace {

// A settings file is about 100 bytes; anything this large is some other
// file picked by mistake and is refused before it is read.
constexpr uintmax_t kMaxSettingsFileSize = 1 << 20;

// The source of each of the 17 required lines: a row of a list, or with row
// 0 the texture name of that list's population.
struct TSettingsLine {
    TParameterList List;
    int32_t Row;
};

constexpr TSettingsLine kSettingsLines[SettingsRequiredLines] = {
    {plGlobal, prTexturesize}, {plGlobal, prGridsize}, {plGlobal, prExplosionScale},
    {plBase, 0},  {plBase, prCount},  {plBase, prRandomCount},  {plBase, prSpread},
    {plBase, prRotationSpeed},  {plBase, prVelocity},  {plBase, prSize},
    {plSpark, 0}, {plSpark, prCount}, {plSpark, prRandomCount}, {plSpark, prSpread},
    {plSpark, prRotationSpeed}, {plSpark, prVelocity}, {plSpark, prSize},
};

const std::string& TextureName(const TParticleTextureNames& names, TParameterList list) {
    return list == plSpark ? names.SparkTexture : names.BaseTexture;
}

std::string& TextureName(TParticleTextureNames& names, TParameterList list) {
    return list == plSpark ? names.SparkTexture : names.BaseTexture;
}

// Line 19: on for a number other than zero or the word "true" in any case.
bool FlipFromLine(const std::string& line) {
    if (EqualsIgnoreAsciiCase(TrimBlanks(line), "true"))
        return true;
    float number = 0;
    return ReadFloatSetting(line, number, "") && number != 0;
}

} // namespace

std::vector<std::string> SettingsLines(const TParameterLists& AParams, const TParticleTextureNames& ATextures) {
    std::vector<std::string> lines;
    for (const TSettingsLine& line : kSettingsLines)
        lines.push_back(line.Row == 0 ? TextureName(ATextures, line.List) : AParams.Value(line.List, line.Row));
    lines.push_back(std::to_string(AParams.TypeIndex()));
    lines.push_back(AParams.Flip() ? "-1" : "0");
    for (std::string& extra : AParams.Options.NonDefaultLines())
        lines.push_back(std::move(extra));
    return lines;
}

void SaveSettings(const std::string& AFile, const TParameterLists& AParams, const TParticleTextureNames& ATextures) {
    std::string text;
    for (std::string line : SettingsLines(AParams, ATextures)) {
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        text += line;
        text += "\r\n";
    }
    WriteFileAtomically(AFile, text.data(), text.size());
}

std::vector<std::string> DecodeSettingsLines(const std::vector<uint8_t>& ABytes) { return TextFileLines(ABytes); }

void LoadSettings(const std::string& AFile, TParameterLists& AParams, TParticleTextureNames& ATextures) {
    // Only a regular file is read, and only a small one: a named pipe or a
    // device picked by mistake neither hangs nor fills the memory.
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadWholeFile(AFile, kMaxSettingsFileSize);
    } catch (const EFileTooLarge&) {
        throw EFileTooLarge("Settings file " + QuoteForMessage(AFile) +
                                " is too large: it is larger than 1 MiB, and a settings file has a few hundred "
                                "bytes. Choose a Kerbloom settings file.",
                            EFBIG);
    }
    ApplySettingsLines(DecodeSettingsLines(bytes), AFile, AParams, ATextures);
}

void ApplySettingsLines(const std::vector<std::string>& lines, const std::string& AFile, TParameterLists& AParams,
                        TParticleTextureNames& ATextures) {
    AParams.Origin = {AFile, {}};
    for (size_t i = 0; i < SettingsRequiredLines; ++i) {
        if (i >= lines.size())
            throw EReadError("Settings file " + QuoteForMessage(AFile) + " has only " + std::to_string(lines.size()) +
                             " lines; it needs at least " + std::to_string(SettingsRequiredLines) +
                             ". The settings up to its end were loaded.");
        const TSettingsLine& line = kSettingsLines[i];
        if (line.Row == 0) {
            TextureName(ATextures, line.List) = lines[i];
        } else {
            AParams.SetValue(line.List, line.Row, lines[i]);
            AParams.Origin.Texts[RowOriginKey(line.List, line.Row)] = lines[i];
        }
    }
    if (lines.size() > SettingsRequiredLines) {
        int32_t type = etExplosion;  // a line that is not an integer selects "Explosion"
        ReadIntegerSetting(lines[SettingsRequiredLines], type, "");
        AParams.SetTypeIndex(type);
    }
    if (lines.size() > SettingsRequiredLines + 1)
        AParams.SetFlip(FlipFromLine(lines[SettingsRequiredLines + 1]));

    // A choice the file does not mention is at its default: only those that
    // differ are written.
    AParams.Options.Reset();
    for (size_t i = SettingsFixedLines; i < lines.size(); ++i) {
        const size_t eq = lines[i].find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key(TrimBlanks(lines[i].substr(0, eq)));
        const std::string text(TrimBlanks(lines[i].substr(eq + 1)));
        if (AParams.Options.SetValue(key, text))
            AParams.Origin.Texts[key] = text;
    }
}
