#include "Messages.h"

#include <cstdio>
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

bool IsUtf8Continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string CutForMessage(std::string_view text) {
    constexpr size_t kHead = 100, kTail = 50;
    static_assert(kHead + kTail + 3 <= MaxQuotedLength);
    std::string out;
    if (text.size() <= MaxQuotedLength) {
        out = text;
    } else {
        size_t head = kHead, tail = text.size() - kTail;
        while (head > 0 && IsUtf8Continuation(text[head]))
            --head;
        while (tail < text.size() && IsUtf8Continuation(text[tail]))
            ++tail;
        out.append(text.substr(0, head)).append("...").append(text.substr(tail));
    }
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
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
