// See TextFile.h.
#include "platform/TextFile.h"

#include "platform/TextEncoding.h"

#include <algorithm>
#include <initializer_list>

namespace {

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

} // namespace

std::string DecodeTextFile(const std::vector<uint8_t>& pBytes) {
    auto startsWith = [&](std::initializer_list<uint8_t> mark) {
        return pBytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), pBytes.begin());
    };
    if (startsWith({0xEF, 0xBB, 0xBF})) {
        std::string text(pBytes.begin() + 3, pBytes.end());
        if (IsValidUtf8(text))
            return text;
        std::string repaired;
        for (char32_t cp : Utf8ToCodePoints(text))
            AppendUtf8(repaired, cp);
        return repaired;
    }
    if (startsWith({0xFF, 0xFE}))
        return DecodeUtf16(pBytes, 2, false);
    if (startsWith({0xFE, 0xFF}))
        return DecodeUtf16(pBytes, 2, true);
    return ToUtf8FromLegacy(std::string(pBytes.begin(), pBytes.end()));
}

std::vector<std::string> SplitLines(std::string_view pText) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < pText.size(); ++i) {
        if (pText[i] != '\r' && pText[i] != '\n')
            continue;
        lines.emplace_back(pText.substr(start, i - start));
        if (pText[i] == '\r' && i + 1 < pText.size() && pText[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < pText.size())
        lines.emplace_back(pText.substr(start));
    return lines;
}

std::vector<std::string> TextFileLines(const std::vector<uint8_t>& pBytes) {
    return SplitLines(DecodeTextFile(pBytes));
}
