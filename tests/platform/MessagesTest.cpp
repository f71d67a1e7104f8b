#include "platform/Messages.h"

#include <gtest/gtest.h>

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
