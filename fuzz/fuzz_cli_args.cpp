// Fuzz target for kerbloom-cli's argument parser: the input is split at NUL
// bytes into arguments. Findings besides crashes: a run with an --output that
// is not a .png, --overwrite without --output, a smoke value that the smoky
// type would refuse, a usage error without a message, and a message that
// echoes an argument at full length.
#include "cli/CliOptions.h"
#include "platform/AsciiText.h"
#include "settings/Parameters.h"
#include "settings/SmokeList.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    const TCliParseResult result = ParseCliOptions(args);
    const TCliOptions& o = result.Options;
    switch (result.Action) {
    case TCliAction::caRun:
        if (!o.Output.empty() && !HasExtension(o.Output, {".png"}))
            std::abort();
        if (o.Overwrite && o.Output.empty())
            std::abort();
        if (o.AnimationSmooth < 0 || o.AnimationSmooth > MaxCliAnimationSmooth ||
            (o.AnimationSmooth > 0 && o.Animation.empty()))
            std::abort();
        if (!o.Type.empty() && o.Type != "explosion" && o.Type != "fireball" && o.Type != "smoky")
            std::abort();
        for (const auto& [key, text] : o.SheetChoices)
            for (const TSmokeRow& row : SmokeParameterRows) {
                float value = 0;
                if (key == row.SettingsKey &&
                    (!ReadFloatSetting(text, value, "") || !(value >= row.Min && value <= row.Max)))
                    std::abort();
            }
        break;
    case TCliAction::caUsageError:
        if (result.Error.empty() || result.Error.size() > 400 ||
            result.Error.find_first_of("\r\n") != std::string::npos)
            std::abort();
        break;
    case TCliAction::caHelp:
    case TCliAction::caVersion:
    case TCliAction::caListPresets:
        break;
    }
    return 0;
}
