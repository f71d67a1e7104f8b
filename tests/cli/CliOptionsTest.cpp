// The command line's option table against what users read: the manual
// page describes every option the table has and no other, and the usage
// lines name every one.
#include "cli/CliOptions.h"

#include "settings/ParameterLists.h"
#include "settings/SheetOptions.h"
#include "settings/SheetOutputs.h"
#include "settings/SmokeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

// The text an option's entry of the manual page and of --help holds, in
// plain words: the manual's roff escapes of '-' undone, lines joined.
std::string ManPageText(const std::string& AName) {
    std::ifstream in(KERBLOOM_SOURCE_DIR "/data/kerbloom-cli.1.in");
    std::string line, text;
    bool inEntry = false;
    while (std::getline(in, line)) {
        if (line == ".TP" || line.rfind(".SH", 0) == 0) {
            if (inEntry)
                break;
            continue;
        }
        std::string plain;
        for (size_t i = 0; i < line.size(); ++i)
            if (!(line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-'))
                plain += line[i];
        if (!inEntry && plain.rfind(".B", 0) == 0 && plain.find(" " + AName) != std::string::npos &&
            (plain.size() == plain.find(" " + AName) + 1 + AName.size() || plain[plain.find(" " + AName) + 1 + AName.size()] == ' '))
            inEntry = true;
        else if (inEntry)
            text += plain + " ";
    }
    return text;
}

std::string HelpText(const std::string& AName) {
    const std::string help = CliHelpText();
    const size_t start = help.find("\n  " + AName + " ");
    if (start == std::string::npos)
        return {};
    size_t end = help.find("\n  --", start + 1);
    return help.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool HasWord(const std::string& AText, const std::string& AWord) {
    return std::regex_search(AText, std::regex("(^|[^0-9.])" + std::regex_replace(AWord, std::regex("[.]"), "\\.") +
                                               "([^0-9]|$)"));
}

std::string Number(float AValue) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", AValue);
    return text;
}

// Every option that sets a sheet choice to a value of the user's names its
// default in --help and on the manual page; a row of the smoke list its
// range too.
TEST(CliOptionTableTest, HelpAndManualPageGiveDefaultsAndRanges) {
    for (const TCliOption& option : CliOptionTable()) {
        if (option.Target.Kind != TCliTarget::tkChecked)
            continue;
        SCOPED_TRACE(option.Name);
        const TSheetOptionSpec* spec = FindSheetOption(option.Target.ChoiceKey);
        ASSERT_NE(spec, nullptr);
        const std::string help = HelpText(option.Name), man = ManPageText(option.Name);
        ASSERT_FALSE(man.empty());
        for (const std::string& text : {help, man}) {
            EXPECT_NE(text.find("default"), std::string::npos) << text;
            EXPECT_TRUE(HasWord(text, spec->Default)) << spec->Default << " in " << text;
            if (const TSmokeRow* row = FindSmokeRow(spec->Key)) {
                EXPECT_TRUE(HasWord(text, Number(row->Min))) << Number(row->Min) << " in " << text;
                EXPECT_TRUE(HasWord(text, Number(row->Max))) << Number(row->Max) << " in " << text;
            }
        }
    }
}

// Every row of the output table reaches the user: each of its choices is a
// settings key, an option that sets that key (to the value its switch
// names, or to a value of the user's), and a menu item with a value for on
// and off that the key takes; each output asked for by a switch is asked
// for by one of them. The window's side is in the window's tests.
TEST(SheetOutputTableTest, EveryChoiceIsASettingAnOptionAndAMenuItem) {
    std::set<std::string> optionKeys;
    for (const TSheetOutput& output : SheetOutputs()) {
        SCOPED_TRACE(int(output.Kind));
        ASSERT_FALSE(output.Formats.empty());
        for (const TOutputChoice& choice : output.Choices) {
            SCOPED_TRACE(choice.Key);
            const TSheetOptionSpec* spec = FindSheetOption(choice.Key);
            ASSERT_NE(spec, nullptr);
            ASSERT_TRUE(choice.MenuItem);
            EXPECT_TRUE(spec->Valid(choice.MenuOn));
            EXPECT_TRUE(spec->Valid(choice.MenuOff));
            EXPECT_NE(std::string(choice.MenuOn), choice.MenuOff);
            // A further item of a key set by an option with a value: the
            // option takes every value its items set.
            if (!choice.CliOption) {
                EXPECT_TRUE(optionKeys.count(choice.Key)) << "no earlier option sets it";
                EXPECT_EQ(ParseCliOptions({std::string("--") + choice.Key, choice.MenuOn}).Action, TCliAction::caRun);
                continue;
            }
            ASSERT_TRUE(choice.CliHelp);
            const std::string value = choice.CliArgument ? choice.MenuOn : "";
            std::vector<std::string> args{choice.CliOption};
            if (choice.CliArgument)
                args.push_back(value);
            const TCliParseResult parsed = ParseCliOptions(args);
            ASSERT_EQ(parsed.Action, TCliAction::caRun) << parsed.Error;
            ASSERT_EQ(parsed.Options.SheetChoices.size(), 1u);
            EXPECT_EQ(parsed.Options.SheetChoices[0].first, choice.Key);
            EXPECT_TRUE(spec->Valid(parsed.Options.SheetChoices[0].second));
            optionKeys.insert(choice.Key);
            EXPECT_FALSE(HelpText(choice.CliOption).empty());
        }
        if (output.WantKey) {
            EXPECT_TRUE(optionKeys.count(output.WantKey)) << output.WantKey << ": no choice asks for it";
            // Asked for, it is planned; left at its default, as the default says.
            TSheetOptions options;
            options.SetValue(output.WantKey, "1");
            const std::vector<TPlannedOutput> plan = PlanSheetOutputs(options);
            EXPECT_TRUE(std::any_of(plan.begin(), plan.end(),
                                    [&](const TPlannedOutput& p) { return p.Kind == output.Kind; }));
        }
    }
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

// Every row of the smoke list is checked as an option, number and range,
// whatever the type: a row added to the list is held to the same.
TEST(CliOptionTableTest, EverySmokeValueIsCheckedWhateverTheType) {
    for (const TSmokeRow& row : SmokeParameterRows) {
        const std::string option = std::string("--") + row.SettingsKey;
        SCOPED_TRACE(option);
        for (const std::string& bad : {std::string("abc"), std::to_string(row.Max + 1), std::to_string(row.Min - 1)}) {
            const TCliParseResult parsed = ParseCliOptions({"--type", "explosion", option, bad});
            EXPECT_EQ(parsed.Action, TCliAction::caUsageError) << bad;
            EXPECT_TRUE(parsed.Options.SheetChoices.empty()) << bad;
        }
        EXPECT_EQ(ParseCliOptions({option, std::to_string(row.Max)}).Action, TCliAction::caRun);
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

namespace {

// Whether a message can be printed as it is: no control character but the
// line breaks, nothing longer than a quoted value and its words.
::testing::AssertionResult PrintableMessage(const std::string& AMessage) {
    if (AMessage.size() > 400)
        return ::testing::AssertionFailure() << AMessage.size() << " bytes: " << AMessage.substr(0, 200);
    for (char c : AMessage)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
            return ::testing::AssertionFailure() << "control byte " << int(c) << " in " << AMessage;
    return ::testing::AssertionSuccess();
}

// Every option that takes a value refuses an empty one as bad usage (an
// empty --settings, --preset, --animation or --fps is never dropped
// silently), and a bad value comes back cut and escaped. Walks the table,
// so a new option is held to the same.
TEST(CliOptionTableTest, EveryValueIsCheckedAndEchoedQuoted) {
    const std::string hostile = "\x1b[2J\x1b]0;title\x07" + std::string(10000, '9') + "\n";
    for (const TCliOption& option : CliOptionTable()) {
        if (!option.Argument)
            continue;
        SCOPED_TRACE(option.Name);
        const TCliParseResult empty = ParseCliOptions({option.Name, ""});
        ASSERT_EQ(empty.Action, TCliAction::caUsageError);
        EXPECT_EQ(empty.Error.rfind(option.Name, 0), 0u) << empty.Error;

        const TCliParseResult bad = ParseCliOptions({option.Name, hostile});
        if (bad.Action == TCliAction::caUsageError) {
            EXPECT_TRUE(PrintableMessage(bad.Error));
        }
    }
}

// Every bad value of an option is bad usage (exit code 2), checked when the
// options are read, whatever else the command line says: the smoke values
// too when the type draws no smoke, so "abc" never reaches the frame data.
TEST(CliOptionTableTest, BadValuesAreUsageErrorsAndTheLimitsAreTaken) {
    const std::string digits(5000, '7');
    struct TCase {
        std::vector<std::string> Args;
        const char* Words;  // in the usage error; null: the arguments are taken
    } cases[] = {
        {{"--smoke-amount", "abc", "--type", "explosion"}, "--smoke-amount takes a number from 0 to 4, not \"abc\""},
        {{"--smoke-amount", "4.5"}, "from 0 to 4"},
        {{"--smoke-amount", "4"}, nullptr},
        {{"--fire-lifetime", "0.01"}, "--fire-lifetime takes a number from 0.05 to 1"},
        {{"--fire-lifetime", "0.05"}, nullptr},
        {{"--rise-speed", "20,0"}, nullptr},  // the decimal comma a settings value takes
        {{"--texture-size", "abc"}, "--texture-size takes a whole number of pixels from 1 to 4096, not \"abc\""},
        {{"--texture-size", "0"}, "from 1 to 4096"},
        {{"--texture-size", "4097"}, "from 1 to 4096"},
        {{"--texture-size", "+4096"}, nullptr},
        {{"--texture-size", digits}, "..."},
        {{"--grid", "5x5"}, "--grid takes 4x4, 8x8 or 16x16, not \"5x5\""},
        {{"--grid", "16x16"}, nullptr},
        {{"--scale", "abc"}, "--scale takes a number from -100 to 100"},
        {{"--scale", "100.5"}, "from -100 to 100"},
        {{"--scale", "-100"}, nullptr},
        {{"--animation", "a.avi"}, "--animation must end in .webp, .gif or .png: \"a.avi\""},
        {{"--animation", "a.gif", "--fps", "abc"}, "--fps takes a whole number of frames per second from 1 to 100"},
        {{"--animation", "a.gif", "--fps", digits}, "..."},
        {{"--animation", "a.gif", "--fps", "101"}, "from 1 to 100"},
        {{"--animation", "a.gif", "--animation-size", "0"}, "--animation-size takes a whole number of pixels"},
        {{"--animation", "a.gif", "--background", "red"}, "--background takes #RRGGBB"},
        {{"--animation", "a.gif", "--background", "#00fF00", "--fps", "100", "--animation-size", "4096"}, nullptr},
        // The rate the frame rate and the in-betweens make together.
        {{"--animation", "a.gif", "--fps", "30", "--animation-smooth", "1"}, "a GIF plays at most 50"},
        {{"--animation", "a.webp", "--fps", "30", "--animation-smooth", "1"}, nullptr},
    };
    for (const TCase& c : cases) {
        const TCliParseResult parsed = ParseCliOptions(c.Args);
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1].substr(0, 20));
        if (!c.Words) {
            EXPECT_EQ(parsed.Action, TCliAction::caRun) << parsed.Error;
            continue;
        }
        ASSERT_EQ(parsed.Action, TCliAction::caUsageError);
        EXPECT_NE(parsed.Error.find(c.Words), std::string::npos) << parsed.Error;
        EXPECT_TRUE(PrintableMessage(parsed.Error));
        EXPECT_TRUE(parsed.Options.SheetChoices.empty());
    }
}

// Cells too small to draw in are bad usage when an option made them so; a
// settings file's own values are left to the sheet's checks (exit code 1).
TEST(CliOptionTableTest, CellsTooSmallFromTheOptionsAreUsageErrors) {
    struct TCase {
        std::vector<std::string> Args;
        const char* SettingsSize;
        const char* SettingsGrid;
        const char* Words;  // in the usage error; null: none
    } cases[] = {
        {{"--texture-size", "3", "--grid", "16x16"}, "1024", "8x8", "leaves cells of 0 px in the 16x16 grid"},
        {{"--texture-size", "31"}, "1024", "16x16", "please enter at least 32 for \"Texturesize\""},
        {{"--grid", "16x16"}, "31", "8x8", "cells of 1 px"},
        {{"--texture-size", "32"}, "1024", "16x16", nullptr},
        {{"--cell-margin", "8"}, "64", "4x4", "leaves less than 2 px to draw in cells of 16 px; please enter at most 7"},
        {{"--cell-margin", "7"}, "64", "4x4", nullptr},
        {{"--seed", "1"}, "3", "16x16", nullptr},  // the file's own values
        {{"--grid", "16x16"}, "abc", "8x8", nullptr},  // a size that does not read: the sheet says so
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        const TCliParseResult parsed = ParseCliOptions(c.Args);
        ASSERT_EQ(parsed.Action, TCliAction::caRun) << parsed.Error;
        TDefaultParameterLists params;
        params.SetValue(plGlobal, prTexturesize, c.SettingsSize);
        params.SetValue(plGlobal, prGridsize, c.SettingsGrid);
        const TCliOptions& o = parsed.Options;
        if (!o.TextureSize.empty())
            params.SetValue(plGlobal, prTexturesize, o.TextureSize);
        if (!o.Grid.empty())
            params.SetValue(plGlobal, prGridsize, o.Grid);
        for (const auto& [key, text] : o.SheetChoices)
            params.Options.SetValue(key, text);
        const std::string error = CellSizeUsageError(o, params);
        if (c.Words) {
            EXPECT_NE(error.find(c.Words), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

} // namespace
