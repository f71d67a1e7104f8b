// The command line's option table against what users read: the manual
// page describes every option the table has and no other, and the usage
// lines name every one.
#include "cli/CliOptions.h"

#include "settings/SmokeList.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// The roff spelling of an option: every '-' escaped.
std::string Roff(const std::string& AName) {
    std::string text;
    for (char c : AName)
        text += c == '-' ? std::string("\\-") : std::string(1, c);
    return text;
}

// The first line of every entry of the OPTIONS section (the line after each
// .TP), as the manual page source has it.
std::vector<std::string> ManPageEntries() {
    std::ifstream in(KERBLOOM_SOURCE_DIR "/data/kerbloom-cli.1.in");
    EXPECT_TRUE(in) << "the manual page source";
    std::vector<std::string> entries;
    std::string line;
    bool inOptions = false, afterTp = false;
    while (std::getline(in, line)) {
        if (line.rfind(".SH", 0) == 0)
            inOptions = line == ".SH OPTIONS";
        else if (inOptions && afterTp)
            entries.push_back(line);
        afterTp = inOptions && line == ".TP";
    }
    return entries;
}

TEST(CliOptionTableTest, TheManualPageDescribesEveryOptionAndNoOther) {
    const std::vector<std::string> entries = ManPageEntries();
    ASSERT_FALSE(entries.empty());
    std::set<std::string> described(entries.begin(), entries.end());
    for (const TCliOption& option : CliOptionTable()) {
        std::string entry;
        if (option.Argument)
            entry = ".BI " + Roff(option.Name) + " \" " + option.Argument + "\"";
        else if (option.Alias)
            entry = ".BR " + Roff(option.Name) + " \", \" " + Roff(option.Alias);
        else
            entry = ".B " + Roff(option.Name);
        EXPECT_EQ(described.erase(entry), 1u) << option.Name << ": no entry " << entry;
    }
    for (const std::string& entry : described)
        ADD_FAILURE() << "the manual page describes an option the table lacks: " << entry;
}

TEST(CliOptionTableTest, TheUsageLinesAndTheHelpNameEveryOption) {
    const std::string usage = CliUsage, help = CliHelpText();
    for (const TCliOption& option : CliOptionTable()) {
        EXPECT_TRUE(std::regex_search(usage, std::regex(std::string("[[ ]") + option.Name + "[ \\]]"))) << option.Name;
        if (option.Help) {
            EXPECT_NE(help.find(std::string("\n  ") + option.Name + (option.Argument ? " " : "")), std::string::npos)
                << option.Name;
        }
    }
}

TEST(CliOptionTableTest, EverySmokeValueHasItsOption) {
    for (const TSmokeRow& row : SmokeParameterRows) {
        const TCliParseResult parsed = ParseCliOptions({std::string("--") + row.SettingsKey, row.Value});
        ASSERT_EQ(parsed.Action, TCliAction::caRun) << row.SettingsKey << ": " << parsed.Error;
        ASSERT_EQ(parsed.Options.SheetChoices.size(), 1u);
        EXPECT_EQ(parsed.Options.SheetChoices[0].first, row.SettingsKey);
    }
}

} // namespace
