// Fuzz target for the settings-file reader: the input is a settings file's
// bytes, decoded into lines, applied to plain parameter lists and an
// explosion model, whose values are then read as a generation reads them,
// the sheet choices of the "key=value" lines and the smoke list included.
// Clean rejections are an EKerbloomError (a file that ends early) and a
// refused value (a message); anything else (a crash, a sanitizer report,
// another exception) is a finding, as is a line that keeps a line break or
// a message that echoes a value at full length or carries a control
// character other than its line separators, and a choice that does not come
// back the same from the lines a save writes.
#include "explosion/Explosion.h"
#include "explosion/SmokyExplosion.h"
#include "settings/ParameterLists.h"
#include "settings/SettingsFile.h"
#include "settings/SheetOptions.h"
#include "settings/SmokeList.h"
#include "platform/Errors.h"
#include "platform/Messages.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader refuses files above 1 MiB before decoding them.
    if (size > (1u << 20))
        return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    const std::vector<std::string> lines = DecodeSettingsLines(bytes);
    for (const std::string& line : lines)
        if (line.find_first_of("\r\n") != std::string::npos)
            std::abort();

    TDefaultParameterLists params;
    TExplosion explosion(params);
    TCapturedMessages messages;
    try {
        ApplySettingsLines(lines, "fuzz.kbs", params, explosion);
    } catch (const EKerbloomError&) {
    }
    // Reading the values builds at most two populations of MaxParticleCount
    // particles; a type that is not 0 or 1 is refused with a message.
    const int32_t type = params.TypeIndex();
    explosion.Init(static_cast<uint16_t>(type < 0 ? 0xFFFF : type));
    if (explosion.BaseParticle.size() > size_t(MaxParticleCount) || explosion.Spark.size() > size_t(MaxParticleCount))
        std::abort();
    // The sheet choices and the smoke list, checked as a generation checks
    // them: each bad value is refused with a message quoting it.
    TSheetChoices choices;
    ReadSheetChoices(params.Options, choices);
    std::vector<std::string> smoke;
    for (const TSmokeRow& row : SmokeParameterRows)
        smoke.push_back(params.Options.Value(row.SettingsKey));
    TSmokeValues smokeValues;
    ReadSmokeValues(smoke, smokeValues);
    for (const std::string& m : messages.Messages) {
        if (m.size() > 1000)
            std::abort();
        for (char c : m)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\r') || c == 0x7F)
                std::abort();
    }
    // Every line as a message would quote it: within the limit, and nothing
    // in it that acts on a terminal.
    for (const std::string& line : lines) {
        const std::string quoted = CutForMessage(line);
        size_t characters = 0;
        for (char c : quoted) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        if (characters > MaxQuotedLength)
            std::abort();
    }
    // The choices a save writes come back as they were.
    {
        TDefaultParameterLists again;
        TExplosion reloaded(again);
        std::vector<std::string> saved = SettingsLines(params, explosion);
        try {
            ApplySettingsLines(saved, "fuzz.kbs", again, reloaded);
        } catch (const EKerbloomError&) {
        }
        if (lines.size() >= SettingsRequiredLines && again.Options.NonDefaultLines() != params.Options.NonDefaultLines())
            std::abort();
    }
    // What was applied is what a save writes back.
    const std::vector<std::string> saved = SettingsLines(params, explosion);
    for (size_t i = 0; i < SettingsRequiredLines && i < lines.size(); ++i)
        if (saved[i] != lines[i])
            std::abort();
    return 0;
}
