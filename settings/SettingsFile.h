// Settings files: settings.cfg beside the program and the user's ".kbs"
// files share one format of 19 text lines, one value a line, no keys:
//   1-3    global rows 1-3 (Texturesize, Gridsize, Explosion scale)
//   4      base texture name        5-10   base rows 1-6
//   11     spark texture name       12-17  spark rows 1-6
//   18     type index in decimal    19     flip: "-1" on, "0" off
//   20...  "key=value", one line for each sheet choice (SheetOptions.h)
//          that differs from its default; none in a default file
// Values are stored verbatim, not validated; they are read at the next
// generation. The window, the command line and the tests call these.
#pragma once

#include "settings/ParameterLists.h"

#include <cstdint>
#include <string>
#include <vector>

// Number of lines a settings file must have (lines 18 and 19 are optional).
inline constexpr size_t SettingsRequiredLines = 17;
// Number of fixed lines; sheet choices follow them.
inline constexpr size_t SettingsFixedLines = 19;

// The lines of the current settings: the 19 fixed ones, then the sheet
// choices that differ from their defaults.
std::vector<std::string> SettingsLines(const TParameterLists& AParams, const TParticleTextureNames& ATextures);

// Writes those lines, each ended by CR LF, as UTF-8 without a byte-order
// mark. The file is written beside and renamed over AFile, so a failure
// (EFileError) leaves any earlier file as it was. A line break inside a
// value would shift every following line, so it is written as a blank.
void SaveSettings(const std::string& AFile, const TParameterLists& AParams, const TParticleTextureNames& ATextures);

// Splits a settings file's bytes into lines. A byte-order mark selects
// UTF-8, UTF-16 LE or UTF-16 BE; without one each line is UTF-8, or
// Windows-1252 when that line is not valid UTF-8. CR, LF or CR LF end a line; a
// line break at the very end adds no empty line. Pure: no file, no GL.
std::vector<std::string> DecodeSettingsLines(const std::vector<uint8_t>& ABytes);

// Applies decoded lines as LoadSettings does (below); AFile only names the
// file in the message of a file that ends too early. Pure: no file, no GL.
void ApplySettingsLines(const std::vector<std::string>& ALines, const std::string& AFile, TParameterLists& AParams,
                        TParticleTextureNames& ATextures);

// Reads AFile and applies it: lines 1-17 to the lists and texture names, in
// order and unchanged; line 18, when present, as the type index (0 when it
// is not an integer); line 19, when present, as the flip switch (on for a
// number other than zero or "true" in any case, otherwise off). The sheet
// choices go back to their defaults once the 17 lines are read; lines past
// the 19th of the form "key=value" then set the choice of that key (blanks
// around key and value are dropped), unchecked until the next generation.
// Other lines past the 19th and unknown keys are ignored.
// Only a regular file is read (a named pipe or a device is refused without
// waiting on it).
// Raises EFileError when the file cannot be read (nothing is applied),
// EBadData when it is far too large to be a settings file (nothing is
// applied), and EReadError when it ends before line 17, after applying the
// lines it has.
void LoadSettings(const std::string& AFile, TParameterLists& AParams, TParticleTextureNames& ATextures);
