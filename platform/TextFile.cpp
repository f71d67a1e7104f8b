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

// Without a mark each line is decided on its own: a file written as UTF-8
// stays UTF-8 when one line of it (a note pasted from elsewhere) is not,
// and a line in Windows-1252 is still read as such. Line breaks are the same
// bytes in both, so cutting at them first changes no character.
std::string DecodeUnmarkedLines(std::string_view bytes) {
    std::string text;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t stop = bytes.find_first_of("\r\n", start);
        if (stop == std::string_view::npos)
            stop = bytes.size();
        text += ToUtf8FromLegacy(std::string(bytes.substr(start, stop - start)));
        const size_t next = bytes.find_first_not_of("\r\n", stop);
        const size_t breaksEnd = next == std::string_view::npos ? bytes.size() : next;
        text.append(bytes.substr(stop, breaksEnd - stop));
        start = breaksEnd;
    }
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
    return DecodeUnmarkedLines(std::string_view(reinterpret_cast<const char*>(pBytes.data()), pBytes.size()));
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
