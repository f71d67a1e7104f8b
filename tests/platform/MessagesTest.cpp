#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <string>

TEST(MessagesTest, CaptureRecordsAndRestoresTheSink) {
    {
        TCapturedMessages outer;
        {
            TCapturedMessages inner;
            ShowErrorMessage("a");
            EXPECT_EQ(inner.Messages, std::vector<std::string>{"a"});
        }
        ShowErrorMessage("b");
        EXPECT_EQ(outer.Messages, std::vector<std::string>{"b"});
    }
}

TEST(MessagesTest, LinesAreJoinedAndSplitAtCarriageReturns) {
    EXPECT_EQ(JoinMessageLines({"one", "two"}), "one\rtwo");
    EXPECT_EQ(SplitMessageLines("one\rtwo\r\nthree"), (std::vector<std::string>{"one", "two", "three"}));
}

// Outside text in a message: what reaches the terminal or the error box can
// neither act on the terminal, nor break the message into lines, nor hide a
// part of the text (a NUL ended the printed message), nor run off the screen.
TEST(MessageQuoting, OutsideTextIsShownEscapedAndCut) {
    using namespace std::string_literals;
    struct TCase {
        std::string Text;
        std::string Shown;
    } cases[] = {
        {"plain.png", "plain.png"},
        {"2\0x"s, "2\\0x"},                                      // NUL visible, the rest kept
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},          // an escape sequence shown, not sent
        {"\x1b]0;title\x07", "\\x1B]0;title\\x07"},              // an OSC with its bell
        {"a\tb\rc\nd", "a\\tb\\rc\\nd"},
        {"\xc2\x9b" "2J", "\\u009B2J"},                          // the one-character CSI
        {"\x9b" "2J", "\\x9B2J"},                                // the same byte, not UTF-8
        {"evil\xe2\x80\xae" "gnp.exe", "evil\\u202Egnp.exe"},    // writing turned around
        {"ok\xe2\x80\xa8" "line", "ok\\u2028line"},              // a line separator
        {"emoji\xf0\x9f\x92\xa5.png", "emoji\xf0\x9f\x92\xa5.png"},  // UTF-8 stays as it is
        {"cut\xe2\x82", "cut\\xE2\\x82"},                        // a cut sequence
        {"C:\\dir\\a.png", "C:\\dir\\a.png"},                    // a backslash stays readable
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CutForMessage(c.Text), c.Shown);
    EXPECT_EQ(QuoteForMessage("2\0x"s), "\"2\\0x\"");
}

TEST(MessageQuoting, LongTextIsCutToTheLimitAsShown) {
    struct TCase {
        const char* What;
        std::string Text;
    } cases[] = {
        {"ten thousand letters", std::string(10000, 'a') + "END"},
        {"escapes only", std::string(5000, '\x1b')},
        {"NULs", std::string(300, '\0') + "tail"},
        {"four-byte characters", [] {
             std::string s;
             for (int i = 0; i < 3000; ++i)
                 s += "\xf0\x9f\x92\xa5";
             return s;
         }()},
        {"escapes just over the limit", std::string(81, '\n')},  // 162 shown
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string cut = CutForMessage(c.Text);
        size_t characters = 0;
        for (char ch : cut)
            characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        EXPECT_LE(characters, MaxQuotedLength);
        EXPECT_GE(characters, 140u);
        EXPECT_NE(cut.find("..."), std::string::npos);
        for (char ch : cut)
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20u);
        // No escape is cut in two: every backslash starts a whole one.
        for (size_t at = cut.find('\\'); at != std::string::npos; at = cut.find('\\', at + 1))
            EXPECT_TRUE(cut.compare(at, 2, "\\0") == 0 || cut.compare(at, 2, "\\n") == 0 ||
                        (cut.compare(at, 2, "\\x") == 0 && at + 4 <= cut.size()))
                << cut;
    }
    // Exactly at the limit as shown: whole.
    EXPECT_EQ(CutForMessage(std::string(80, '\n')), [] {
        std::string s;
        for (int i = 0; i < 80; ++i)
            s += "\\n";
        return s;
    }());
    EXPECT_EQ(CutForMessage(std::string(10000, 'a') + "END").substr(153 - 3), "END");
}
