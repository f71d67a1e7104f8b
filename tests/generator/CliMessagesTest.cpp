// What kerbloom-cli prints about text from outside, whatever the text: every
// option's value and every value of a settings file reach the terminal
// quoted (cut to a readable length, control characters and escape
// sequences shown escaped, a NUL shown as \0), from wherever the message
// comes: the option parser, the settings reader, the texture registry, the
// sheet's checks. Walks the option table and the settings keys, so a new
// option or key is held to the same.
#include "cli/CliOptions.h"
#include "settings/SheetOptions.h"
#include "tests/support/CliRun.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CliMessagesTest = TTempFolderTest;

// Single quotes for the shell, around any bytes but a NUL.
std::string ShellQuoted(const std::string& AText) {
    std::string quoted = "'";
    for (char c : AText)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// kerbloom-cli's stderr alone (stdout holds the path of a sheet, which is
// data for scripts, not a message).
TCliRun RunForMessages(const std::string& AArgs) {
    return RunCli(AArgs + " 2>&1 >/dev/null");
}

// The messages are bounded, carry no byte that acts on a terminal, and
// never the long run of the value whole.
void ExpectQuoted(const TCliRun& ARun) {
    for (size_t start = 0; start < ARun.Out.size();) {
        const size_t end = std::min(ARun.Out.find('\n', start), ARun.Out.size());
        EXPECT_LE(end - start, 400u) << ARun.Out.substr(start, 300);
        start = end + 1;
    }
    for (char c : ARun.Out)
        ASSERT_FALSE((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F)
            << "control byte " << int(c) << " in " << ARun.Out.substr(0, 300);
    EXPECT_EQ(ARun.Out.find(std::string(200, 'a')), std::string::npos);
}

TEST_F(CliMessagesTest, EveryOptionsValueIsQuoted) {
    // In the test's folder, so that a value taken as a folder name makes a
    // folder there and nowhere else.
    const std::string value = P("\x1b[2J\x1b]0;title\x07") + std::string(10000, 'a');
    for (const TCliOption& option : CliOptionTable()) {
        if (!option.Argument)
            continue;
        SCOPED_TRACE(option.Name);
        // The animation's options go with an animation.
        const std::string animation = std::string(option.Name) != "--animation" ? " --animation " + P("a.webp") : "";
        const TCliRun run = RunForMessages("--texture-size 16 --grid 4x4 --no-frame-data" + animation + " " +
                                           option.Name + " " + ShellQuoted(value));
        EXPECT_NE(run.ExitCode, 0);
        EXPECT_FALSE(run.Out.empty());
        ExpectQuoted(run);
    }
}

// Values from a file are errors of the file (exit code 1, or taken), never
// bad usage; a NUL in them shows.
TEST_F(CliMessagesTest, EverySettingsValueIsQuoted) {
    using namespace std::string_literals;
    const std::string value = "2\0x\x1b[31m"s + std::string(10000, 'a');
    const std::vector<std::string> fixed = {"16", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                            "spark_default", "60", "40", "3", "2", "4", "0.5",
                                            "2",  // the smoky type, which reads the smoke values too
                                            "0"};
    struct TCase {
        std::string What;
        std::vector<std::string> Lines;
    };
    std::vector<TCase> cases;
    for (size_t line = 0; line < fixed.size(); ++line) {
        std::vector<std::string> lines = fixed;
        lines[line] = value;
        cases.push_back({"line " + std::to_string(line + 1), lines});
    }
    for (const TSheetOptionSpec& spec : SheetOptionSpecs) {
        std::vector<std::string> lines = fixed;
        lines.push_back(spec.Key + "="s + value);
        cases.push_back({spec.Key, lines});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        WriteSettingsFile(P("s.kbs"), c.Lines);
        const TCliRun run = RunForMessages("--settings " + P("s.kbs") + " --no-frame-data --output " + P("s.png"));
        EXPECT_NE(run.ExitCode, 2) << run.Out;
        ExpectQuoted(run);
        // Echoed, the value shows past its NUL.
        if (run.Out.find("\"2") != std::string::npos || run.Out.find("'2") != std::string::npos) {
            EXPECT_NE(run.Out.find("2\\0x\\x1B[31maaa"), std::string::npos) << run.Out;
        }
        std::remove(P("s.png").c_str());
    }
}

// What a settings file's problems are called: a value that is no number
// keeps the window's sentence and names the file and the value after it; a
// file too large is too large (not malformed); a short one says how many
// lines it needs of the 19 written. A value an option gives in place of
// the file's is no longer the file's.
TEST_F(CliMessagesTest, SettingsFileMessagesNameTheFileAndTheValue) {
    const std::vector<std::string> fixed = {"16", "4x4", "1.7", "particle_default", "20", "10", "1.5", "2", "3", "6",
                                            "spark_default", "60", "40", "3", "2", "4", "0.5", "2", "0"};
    struct TCase {
        std::string What;
        size_t Line;        // the line replaced, from 0, or past the 19 for a key=value line added
        std::string Text;   // its text
        std::string Options;
        std::string Words;  // "FILE" stands for the quoted file
    };
    const std::vector<TCase> cases = {
        {"a scale", 2, "abc", "", "Please enter a valid floating point value for \"Explosion scale\"! The settings file FILE gives \"abc\".\nNo explosion texture generated..."},
        {"a count", 4, "many", "", "Please enter a valid integer value for \"Base count\"! The settings file FILE gives \"many\"."},
        {"a smoke value", 99, "ambient=1,5,0", "", "Please enter a valid floating point value for \"Ambient\"! The settings file FILE gives \"1,5,0\"."},
        {"replaced by an option", 99, "ambient=dark", "--ambient 0.5", ""},
        {"replaced by an option", 2, "abc", "--scale 2", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::string> lines = fixed;
        if (c.Line < lines.size())
            lines[c.Line] = c.Text;
        else
            lines.push_back(c.Text);
        WriteSettingsFile(P("s.kbs"), lines);
        const TCliRun run = RunForMessages("--settings " + P("s.kbs") + " --no-frame-data --output " + P("s.png") + " " + c.Options);
        std::string words = c.Words;
        if (const size_t file = words.find("FILE"); file != std::string::npos)
            words.replace(file, 4, "\"" + P("s.kbs") + "\"");
        if (words.empty()) {
            EXPECT_EQ(run.ExitCode, 0) << run.Out;
        } else {
            EXPECT_EQ(run.ExitCode, 1);
            EXPECT_NE(run.Out.find(words), std::string::npos) << run.Out;
        }
        std::remove(P("s.png").c_str());
    }

    WriteSettingsFile(P("big.kbs"), {std::string((1 << 20) + 1, '1')});
    TCliRun big = RunForMessages("--settings " + P("big.kbs") + " --output " + P("b.png"));
    EXPECT_EQ(big.ExitCode, 1);
    EXPECT_EQ(big.Out, "Settings file \"" + P("big.kbs") + "\" is too large: it is larger than 1 MiB, and a settings "
                       "file has a few hundred bytes. Choose a Kerbloom settings file.\n");
    WriteSettingsFile(P("empty.kbs"), {});
    TCliRun empty = RunForMessages("--settings " + P("empty.kbs") + " --output " + P("e.png"));
    EXPECT_EQ(empty.ExitCode, 1);
    EXPECT_NE(empty.Out.find("has only 0 lines; it needs at least 17."), std::string::npos) << empty.Out;
}

} // namespace
