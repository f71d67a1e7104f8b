#include "Messages.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <utility>

namespace {

void DefaultSink(const std::string& message) {
    std::string text;
    for (const auto& line : SplitMessageLines(message)) {
        text += line;
        text += '\n';
    }
    std::fputs(text.c_str(), stderr);
}

TMessageSink& CurrentSink() {
    static TMessageSink sink = DefaultSink;
    return sink;
}

} // namespace

void ShowErrorMessage(const std::string& message) {
    CurrentSink()(message);
}

TMessageSink SetMessageSink(TMessageSink sink) {
    TMessageSink previous = std::move(CurrentSink());
    CurrentSink() = sink ? std::move(sink) : TMessageSink(DefaultSink);
    return previous;
}

std::string JoinMessageLines(const std::vector<std::string>& lines) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            out += '\r';
        out += lines[i];
    }
    return out;
}

std::vector<std::string> SplitMessageLines(const std::string& message) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

namespace {

void AppendHex(std::string& out, const char* prefix, uint32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
}

// Length of the UTF-8 sequence at i and its code point; 0 when the bytes
// there are not one (a stray or cut sequence, an overlong form, a surrogate).
size_t Utf8Sequence(std::string_view text, size_t i, char32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        length = 2;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        length = 3;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        length = 4;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Characters that move the cursor, start an escape sequence, break a line or
// turn the text around when printed as they are.
bool ShownEscaped(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F ||
           cp == 0x061C;
}

// One character of the text as a message shows it: itself, or its escape.
struct TShown {
    std::string Text;
    size_t Width;  // characters on screen
};

// The character at i, shown; i moves past it.
TShown ShowNext(std::string_view text, size_t& i) {
    TShown shown;
    char32_t cp = 0;
    const size_t length = Utf8Sequence(text, i, cp);
    if (length == 0) {
        AppendHex(shown.Text, "\\x", static_cast<unsigned char>(text[i]), 2);
        ++i;
    } else if (!ShownEscaped(cp)) {
        shown.Text.assign(text.substr(i, length));
        i += length;
    } else {
        switch (cp) {
        case 0: shown.Text = "\\0"; break;
        case '\t': shown.Text = "\\t"; break;
        case '\n': shown.Text = "\\n"; break;
        case '\r': shown.Text = "\\r"; break;
        default:
            if (cp < 0x80)
                AppendHex(shown.Text, "\\x", cp, 2);
            else
                AppendHex(shown.Text, "\\u", cp, 4);
        }
        i += length;
    }
    shown.Width = length == 0 || ShownEscaped(cp) ? shown.Text.size() : 1;
    return shown;
}

} // namespace

std::string CutForMessage(std::string_view text) {
    constexpr size_t kHead = 100, kTail = 50;
    static_assert(kHead + kTail + 3 <= MaxQuotedLength);
    // A character is at most 4 bytes, so the head and the tail lie within
    // these many bytes of either end whatever the text holds; the rest of a
    // long text is never looked at.
    constexpr size_t kWindow = 4 * MaxQuotedLength;

    std::string whole;
    size_t wholeWidth = 0, i = 0;
    while (i < text.size() && i < kWindow && wholeWidth <= MaxQuotedLength) {
        const TShown shown = ShowNext(text, i);
        wholeWidth += shown.Width;
        whole += shown.Text;
    }
    if (i == text.size() && wholeWidth <= MaxQuotedLength)
        return whole;

    // The head: whole characters up to kHead shown.
    std::string out;
    size_t width = 0;
    for (size_t k = 0; k < text.size();) {
        const TShown shown = ShowNext(text, k);
        if (width + shown.Width > kHead)
            break;
        width += shown.Width;
        out += shown.Text;
    }
    out += "...";

    // The tail: whole characters up to kTail shown, read from a start that
    // is not inside a UTF-8 sequence.
    size_t start = text.size() > kWindow ? text.size() - kWindow : 0;
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++k)
        ++start;
    std::vector<TShown> tail;
    for (size_t k = start; k < text.size();)
        tail.push_back(ShowNext(text, k));
    size_t first = tail.size(), tailWidth = 0;
    while (first > 0 && tailWidth + tail[first - 1].Width <= kTail)
        tailWidth += tail[--first].Width;
    for (size_t k = first; k < tail.size(); ++k)
        out += tail[k].Text;
    return out;
}

std::string QuoteForMessage(std::string_view text) {
    return "\"" + CutForMessage(text) + "\"";
}

TCapturedMessages::TCapturedMessages() {
    Previous = SetMessageSink([this](const std::string& m) { Messages.push_back(m); });
}

TCapturedMessages::~TCapturedMessages() {
    SetMessageSink(std::move(Previous));
}
