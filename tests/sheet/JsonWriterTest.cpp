// The JSON writer: what it writes is read back by an independent parser
// (python3's json module) with every value intact, however odd the strings.
#include "sheet/JsonWriter.h"

#include "tests/support/Python.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace {

using JsonWriterTest = TTempFolderTest;

// One document is built, saved, and parsed by python3, whose two printed lines are compared as a
// single string. The strings go through an array so that their order is checked too.
TEST_F(JsonWriterTest, StringsOfEveryKindSurviveAnIndependentParser) {
    if (!PythonAvailable())
        GTEST_SKIP() << "python3 is not available";
    // The nul is added as a separate char because a std::string built from a literal alone stops
    // at its first nul.
    const std::string strings[] = {
        "",
        "plain",
        "quote \" and backslash \\ and slash /",
        std::string("controls \x01\x1f\t\r\n\b\f and nul ") + '\0' + " end",
        "Feuer \xE2\x82\xAC \xF0\x9F\x94\xA5",  // euro sign, fire emoji
        "\x7f delete",
    };
    TJsonWriter json;
    json.BeginObject();
    json.Key("strings");
    json.BeginArray();
    for (const std::string& s : strings)
        json.String(s);
    json.EndArray();
    json.Key("key with \"quotes\"\n");
    // This is -(2^53 + 1), which a double cannot hold: a writer going through double would give
    // back -9007199254740992.
    json.Integer(-9007199254740993);
    json.Key("real");
    json.Real(0.1);
    json.Key("inf");
    // JSON has no infinity, so null is expected, which python prints as None.
    json.Real(1.0 / 0.0);
    json.Key("empty object");
    json.BeginObject();
    json.EndObject();
    json.Key("empty array");
    json.BeginArray();
    json.EndArray();
    json.Key("flags");
    json.BeginArray();
    json.Bool(true);
    json.Bool(false);
    json.Null();
    json.EndArray();
    json.EndObject();
    ASSERT_EQ(json.Text().back(), '\n');
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // python opens it.
    std::ofstream(P("a.json"), std::ios::binary) << json.Text();

    // Each string back as its UTF-8 bytes in hex, so nothing is lost in printing.
    const std::string back = RunPython(
        "import json,sys; d=json.load(open(sys.argv[1],encoding=\"utf-8\")); "
        "print(\",\".join(s.encode(\"utf-8\").hex() for s in d[\"strings\"])); "
        "print(d[\"key with \\\"quotes\\\"\\n\"], repr(d[\"real\"]), d[\"inf\"], d[\"empty object\"], d[\"empty array\"], d[\"flags\"])",
        P("a.json"));
    std::string expected;
    for (const std::string& s : strings) {
        // The first element is told by its address, not by expected being empty: the first string
        // is "" and adds no hex, yet a comma must follow it.
        if (&s != &strings[0])
            expected += ',';
        // Through a signed char, 0xE2 would be sign-extended and print as ffffffe2, which the
        // three-byte buffer cuts to "ff".
        for (unsigned char c : s) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", c);
            expected += hex;
        }
    }
    EXPECT_EQ(back, expected + "\n-9007199254740993 0.1 None {} [] [True, False, None]\n");
}

TEST(JsonQuoteTest, BadUtf8BecomesTheReplacementCharacter) {
    // The byte 0xFF cannot occur in UTF-8. The literals are split before the b because b is a hex
    // digit and would be taken into the escape.
    EXPECT_EQ(JsonQuote("a\xff" "b"), "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(JsonQuote("\x1f"), "\"\\u001f\"");
}

} // namespace
