// Writing and reading settings files. What a line means is the table
// below; the file holds no keys, so the line's position is all there is.
#include "explosion/SettingsFile.h"

#include "explosion/Parameters.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <filesystem>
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

const std::string& TextureName(const TExplosion& explosion, TParameterList list) {
    return list == plSpark ? explosion.SparkTexture : explosion.BaseTexture;
}

std::string& TextureName(TExplosion& explosion, TParameterList list) {
    return list == plSpark ? explosion.SparkTexture : explosion.BaseTexture;
}

// UTF-16 code units of the given byte order; an odd last byte becomes U+FFFD.
std::string DecodeUtf16(const std::vector<uint8_t>& bytes, size_t start, bool bigEndian) {
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    size_t i = start;
    for (; i + 1 < bytes.size(); i += 2) {
        uint8_t first = bytes[i], second = bytes[i + 1];
        units += static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    std::string text = Utf16ToUtf8(units);
    if (i < bytes.size())
        AppendUtf8(text, U'\uFFFD');
    return text;
}

std::string DecodeSettingsText(const std::vector<uint8_t>& bytes) {
    auto startsWith = [&](std::initializer_list<uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        std::string text(bytes.begin() + 3, bytes.end());
        if (IsValidUtf8(text))
            return text;
        std::string repaired;  // the mark says UTF-8: bad sequences become U+FFFD
        for (char32_t cp : Utf8ToCodePoints(text))
            AppendUtf8(repaired, cp);
        return repaired;
    }
    if (startsWith({0xFF, 0xFE}))
        return DecodeUtf16(bytes, 2, false);
    if (startsWith({0xFE, 0xFF}))
        return DecodeUtf16(bytes, 2, true);
    return ToUtf8FromLegacy(std::string(bytes.begin(), bytes.end()));
}

// Line 19: on for a number other than zero or the word "true" in any case.
bool FlipFromLine(const std::string& line) {
    std::string word(TrimBlanks(line));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (word == "true")
        return true;
    float number = 0;
    return ReadFloatSetting(line, number, "") && number != 0;
}

} // namespace

std::vector<std::string> SettingsLines(const TParameterLists& AParams, const TExplosion& AExplosion) {
    std::vector<std::string> lines;
    for (const TSettingsLine& line : kSettingsLines)
        lines.push_back(line.Row == 0 ? TextureName(AExplosion, line.List) : AParams.Value(line.List, line.Row));
    lines.push_back(std::to_string(AParams.TypeIndex()));
    lines.push_back(AParams.Flip() ? "-1" : "0");
    for (std::string& extra : AParams.Options.NonDefaultLines())
        lines.push_back(std::move(extra));
    return lines;
}

void SaveSettings(const std::string& AFile, const TParameterLists& AParams, const TExplosion& AExplosion) {
    std::string text;
    for (std::string line : SettingsLines(AParams, AExplosion)) {
        for (char& c : line)
            if (c == '\r' || c == '\n')
                c = ' ';
        text += line;
        text += "\r\n";
    }
    WriteFileAtomically(AFile, text.data(), text.size());
}

std::vector<std::string> DecodeSettingsLines(const std::vector<uint8_t>& ABytes) {
    const std::string text = DecodeSettingsText(ABytes);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

void LoadSettings(const std::string& AFile, TParameterLists& AParams, TExplosion& AExplosion) {
    std::error_code ec;
    auto status = std::filesystem::status(AFile, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw EFileError("Cannot open file \"" + AFile + "\". It is not a regular file.");
    auto tooLarge = [&] {
        return EBadData(EBadData::Kind::Malformed,
                        "\"" + AFile + "\" is not a Kerbloom settings file: it is larger than 1 MiB.");
    };
    auto size = std::filesystem::file_size(AFile, ec);
    if (!ec && size > kMaxSettingsFileSize)
        throw tooLarge();
    const std::vector<uint8_t> bytes = ReadWholeFile(AFile);
    if (bytes.size() > kMaxSettingsFileSize)  // grew since we looked
        throw tooLarge();
    const std::vector<std::string> lines = DecodeSettingsLines(bytes);

    for (size_t i = 0; i < SettingsRequiredLines; ++i) {
        if (i >= lines.size())
            throw EReadError("Settings file \"" + AFile + "\" has only " + std::to_string(lines.size()) +
                             " lines; it needs at least " + std::to_string(SettingsRequiredLines) +
                             ". The settings up to its end were loaded.");
        const TSettingsLine& line = kSettingsLines[i];
        if (line.Row == 0)
            TextureName(AExplosion, line.List) = lines[i];
        else
            AParams.SetValue(line.List, line.Row, lines[i]);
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
        AParams.Options.SetValue(std::string(TrimBlanks(lines[i].substr(0, eq))),
                                 std::string(TrimBlanks(lines[i].substr(eq + 1))));
    }
}
