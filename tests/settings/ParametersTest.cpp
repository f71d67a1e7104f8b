/*
 * Checks how the text of a settings cell is read as a 32-bit integer or float. A failed read
 * returns false, leaves the target as it was and shows a message if a setting name was given. The
 * small helpers pass an empty name so that long lists of inputs stay silent, while the message
 * tests collect the output in TCapturedMessages. The last two tests change process-wide locales
 * and put them back.
 */
#include "settings/Parameters.h"

#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>

namespace {

// The carriage return separates the two lines of the message, which SplitMessageLines relies on
// below.
const char* const kIntegerMessage = "Please enter a valid integer value for \"Base count\"!\rNo explosion texture generated...";
const char* const kRealMessage =
    "Please enter a valid floating point value for \"Explosion scale\"!\rNo explosion texture generated...";

// The start value matches no expected result, so a reader that returned true without storing
// anything would fail.
bool ReadsInteger(const std::string& text, int32_t expected) {
    int32_t value = -12345;
    return ReadIntegerSetting(text, value, "") && value == expected;
}

// Refusal is more than a false return: the old value must survive, so a caller's default stays
// usable.
bool RefusesInteger(const std::string& text) {
    int32_t value = -12345;
    return !ReadIntegerSetting(text, value, "") && value == -12345;
}

// The comparison is exact on purpose: the result must be the same float the compiler makes from
// the literal.
bool ReadsReal(const std::string& text, float expected) {
    float value = -12345;
    return ReadFloatSetting(text, value, "") && value == expected;
}

bool RefusesReal(const std::string& text) {
    float value = -12345;
    return !ReadFloatSetting(text, value, "") && value == -12345;
}

} // namespace

TEST(ReadIntegerSettingTest, ReadsSignedDecimals) {
    EXPECT_TRUE(ReadsInteger("20", 20));
    EXPECT_TRUE(ReadsInteger("0", 0));
    EXPECT_TRUE(ReadsInteger("-3", -3));
    EXPECT_TRUE(ReadsInteger("+7", 7));
    EXPECT_TRUE(ReadsInteger("007", 7));
    EXPECT_TRUE(ReadsInteger("2147483647", 2147483647));
    // The minimum comes from numeric_limits because -2147483648 in source is a minus applied to a
    // number too large for int.
    EXPECT_TRUE(ReadsInteger("-2147483648", std::numeric_limits<int32_t>::min()));
}

TEST(ReadIntegerSettingTest, AllowsBlanksAround) {
    EXPECT_TRUE(ReadsInteger(" 20", 20));
    EXPECT_TRUE(ReadsInteger("20 \t", 20));
    EXPECT_TRUE(ReadsInteger("\t-4 ", -4));
}

TEST(ReadIntegerSettingTest, RefusesEverythingElse) {
    // The last three are out of range: one above the maximum, one below the minimum, and one too
    // long even for 64 bits.
    for (const char* text : {"", " ", "20.0", "20,0", "1e3", "0x10", "$10", "1 2", "- 1", "+", "-", "++1", "abc", "20a",
                             "2147483648", "-2147483649", "99999999999999999999999"})
        EXPECT_TRUE(RefusesInteger(text)) << '"' << text << '"';
}

TEST(ReadIntegerSettingTest, FailureShowsTheMessageNamingTheKey) {
    TCapturedMessages messages;
    int32_t value = 5;
    EXPECT_FALSE(ReadIntegerSetting("20.0", value, "Base count"));
    EXPECT_EQ(value, 5);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0], kIntegerMessage);
    EXPECT_EQ(SplitMessageLines(messages.Messages[0]).size(), 2u);
}

TEST(ReadIntegerSettingTest, EmptyCellShowsTheMessage) {
    TCapturedMessages messages;
    int32_t value = 5;
    EXPECT_FALSE(ReadIntegerSetting("", value, "Base count"));
    EXPECT_EQ(messages.Messages, std::vector<std::string>{kIntegerMessage});
}

TEST(ReadIntegerSettingTest, EmptyNameFailsSilently) {
    TCapturedMessages messages;
    int32_t value = 5;
    EXPECT_FALSE(ReadIntegerSetting("x", value, ""));
    // The empty name silences the message only; parsing works as usual.
    EXPECT_TRUE(ReadIntegerSetting("6", value, ""));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(messages.Messages.empty());
}

TEST(ReadFloatSettingTest, CommaAndPointAreBothDecimalSeparators) {
    EXPECT_TRUE(ReadsReal("1,5", 1.5f));
    EXPECT_TRUE(ReadsReal("1.5", 1.5f));
    EXPECT_TRUE(ReadsReal("1.7", 1.7f));
    EXPECT_TRUE(ReadsReal("0,5", 0.5f));
    EXPECT_TRUE(ReadsReal("3", 3.0f));
}

// Both characters are decimal separators and neither groups thousands, so "1.000,5" has two of
// them and is refused, not read as 1000.5.
TEST(ReadFloatSettingTest, TwoSeparatorsAreInvalid) {
    EXPECT_TRUE(RefusesReal("1.000,5"));
    EXPECT_TRUE(RefusesReal("1,000.5"));
    EXPECT_TRUE(RefusesReal("1.5.2"));
    EXPECT_TRUE(RefusesReal("1,,5"));
}

TEST(ReadFloatSettingTest, SignsBlanksShortFormsAndExponents) {
    EXPECT_TRUE(ReadsReal("-2", -2.0f));
    EXPECT_TRUE(ReadsReal("+2,25", 2.25f));
    EXPECT_TRUE(ReadsReal(" 1.5 ", 1.5f));
    EXPECT_TRUE(ReadsReal("\t1,5", 1.5f));
    EXPECT_TRUE(ReadsReal(".5", 0.5f));
    EXPECT_TRUE(ReadsReal(",5", 0.5f));
    EXPECT_TRUE(ReadsReal("5.", 5.0f));
    EXPECT_TRUE(ReadsReal("2e3", 2000.0f));
    EXPECT_TRUE(ReadsReal("1,5E-2", 0.015f));
    EXPECT_TRUE(ReadsReal("1e+2", 100.0f));
    EXPECT_TRUE(ReadsReal("0.1", 0.1f));  // rounded to the nearest float
}

TEST(ReadFloatSettingTest, RangeOfA32BitFloat) {
    EXPECT_TRUE(RefusesReal("1e39"));
    EXPECT_TRUE(RefusesReal("-1e39"));
    EXPECT_TRUE(RefusesReal("3.5e38"));
    EXPECT_TRUE(RefusesReal("1e400"));
    EXPECT_TRUE(RefusesReal("1" + std::string(400, '0') + "e-1"));
    EXPECT_TRUE(ReadsReal("3.4e38", 3.4e38f));
    EXPECT_TRUE(ReadsReal("-3.4e38", -3.4e38f));
    EXPECT_TRUE(ReadsReal("1e-50", 0.0f));
    EXPECT_TRUE(ReadsReal("1e-400", 0.0f));
    EXPECT_TRUE(ReadsReal("0." + std::string(400, '0') + "1", 0.0f));
}

TEST(ReadFloatSettingTest, RefusesEverythingElse) {
    // The C function strtod would accept inf, nan and the hexadecimal forms, or stop early at
    // "1.5x", so the reader has to be stricter than that.
    for (const char* text : {"", " ", ".", ",", "-", "+", "-.", "e5", "1e", "1e+", "1 5", "1.5x", "abc", "inf", "-inf",
                             "nan", "infinity", "0x1p3", "0x10", "1_000", "--1", "1e5.5"})
        EXPECT_TRUE(RefusesReal(text)) << '"' << text << '"';
}

TEST(ReadFloatSettingTest, FailureShowsTheMessageNamingTheKey) {
    TCapturedMessages messages;
    float value = 2;
    EXPECT_FALSE(ReadFloatSetting("1e39", value, "Explosion scale"));
    EXPECT_FALSE(ReadFloatSetting("", value, "Explosion scale"));
    EXPECT_EQ(value, 2);
    // Overflow and an empty cell give the same message, once per failed call.
    EXPECT_EQ(messages.Messages, (std::vector<std::string>{kRealMessage, kRealMessage}));
}

TEST(ReadFloatSettingTest, EmptyNameFailsSilently) {
    TCapturedMessages messages;
    float value = 2;
    EXPECT_FALSE(ReadFloatSetting("x", value, ""));
    EXPECT_TRUE(messages.Messages.empty());
}

TEST(ReadFloatSettingTest, SameResultUnderACommaCppLocale) {
    struct TCommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it, so there is no delete here. The previous
    // global locale is kept to be restored at the end.
    std::locale savedGlobal = std::locale::global(std::locale(std::locale::classic(), new TCommaPunct));
    EXPECT_TRUE(ReadsReal("1,5", 1.5f));
    EXPECT_TRUE(ReadsReal("1.5", 1.5f));
    EXPECT_TRUE(RefusesReal("1.000,5"));
    std::locale::global(savedGlobal);
}

TEST(ReadFloatSettingTest, SameResultUnderACommaCLocale) {
    // Copied into a string because a later setlocale call may overwrite the text the pointer
    // refers to.
    std::string savedC = std::setlocale(LC_ALL, nullptr);
    bool found = false;
    // Installed locales differ between systems, so several names are tried. A failed setlocale
    // returns null and changes nothing, which is why the skip below has nothing to restore.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"})
        if (std::setlocale(LC_ALL, name)) {
            found = true;
            break;
        }
    if (!found)
        GTEST_SKIP() << "no C locale with a decimal comma is installed";
    EXPECT_TRUE(ReadsReal("1,5", 1.5f));
    EXPECT_TRUE(ReadsReal("1.5", 1.5f));
    EXPECT_TRUE(RefusesReal("1.000,5"));
    std::setlocale(LC_ALL, savedC.c_str());
}
