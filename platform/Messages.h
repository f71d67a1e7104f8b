// The replaceable message sink. Everything that must reach the user as an
// error box goes through ShowErrorMessage: the window installs a sink that
// shows a QMessageBox, the command line one that prints to stderr, tests one
// that records. A message of several lines has its lines joined by a single
// carriage return (character 13), as the user-visible texts are composed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TMessageSink = std::function<void(const std::string& message)>;

// Shows an error box (error symbol, a single OK button) through the sink.
void ShowErrorMessage(const std::string& message);

// Installs a sink and returns the previous one. An empty sink restores the
// default, which writes to stderr with carriage returns as line breaks.
TMessageSink SetMessageSink(TMessageSink sink);

// Joins lines with a carriage return, the separator of our message texts.
std::string JoinMessageLines(const std::vector<std::string>& lines);

// Splits a message at its carriage returns (a CR LF pair counts once).
std::vector<std::string> SplitMessageLines(const std::string& message);

// Longest text, in characters as shown, that a message quotes whole.
inline constexpr size_t MaxQuotedLength = 160;

// Text from outside (a value, a path, an option, a file's line), made fit to
// quote in a message. Nothing in it can act on a terminal or break the
// message into lines: a control character is shown as its escape ("\n",
// "\t", "\r", "\0" for NUL, "\x1B" for ESC and the other C0 controls,
// "\x7F"), so are the C1 controls, the line and paragraph separators and
// the characters that reverse the writing direction ("\u009B", "\u202E"),
// and a byte that is not UTF-8 ("\xFF"). Text longer than MaxQuotedLength
// characters as shown keeps its first 100 and its last 50 (where a path's
// file name is) around "...", cut between characters and never inside an
// escape. Every message that echoes outside text goes through this.
std::string CutForMessage(std::string_view text);

// CutForMessage in double quotation marks.
std::string QuoteForMessage(std::string_view text);

// Records every message shown while it lives, then puts the old sink back.
class TCapturedMessages {
public:
    TCapturedMessages();
    ~TCapturedMessages();
    TCapturedMessages(const TCapturedMessages&) = delete;
    TCapturedMessages& operator=(const TCapturedMessages&) = delete;

    std::vector<std::string> Messages;

private:
    TMessageSink Previous;
};
