// Reading one parameter value from the text of its list cell. Values are
// read only when a sheet is generated; a value that does not read is
// reported to the user (through ShowErrorMessage) naming the row's key.
//
// Accepted syntax, whatever the C/C++ locale:
// - integers: an optional sign and decimal digits, within the signed 32-bit
//   range ("20", "-3", "+7");
// - reals: an optional sign, decimal digits with at most one decimal
//   separator, which may be "," or "." ("1,5" and "1.5" are the same
//   value; "1.000,5" has two and is refused), digits on at least one side of
//   it (".5", "5."), and an optional exponent ("2e3", "1,5E-2"); the value
//   must fit a 32-bit float (1e39 is refused) and is rounded to the nearest.
// Both allow blanks (spaces, tabs) before and after the number, since a
// value typed as " 1.5" is plainly meant as 1.5. Not accepted: the empty
// text, hexadecimal, thousands separators, "inf" and "nan".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stores the integer in AText into AValue and returns true. Otherwise leaves
// AValue unchanged, returns false and, when AName is not empty, shows
//   Please enter a valid integer value for "<AName>"!
//   No explosion texture generated...
// and, when the value came from a settings file AFile (TSettingsOrigin),
// after the first sentence: The settings file "<AFile>" gives "<AText>".
bool ReadIntegerSetting(const std::string& AText, int32_t& AValue, const std::string& AName,
                        const std::string& AFile = {});

// The same for a real value; the message asks for a valid floating point
// value.
bool ReadFloatSetting(const std::string& AText, float& AValue, const std::string& AName,
                      const std::string& AFile = {});

// AText without the blanks (spaces, tabs) the readers allow around a value.
std::string_view TrimBlanks(std::string_view AText);

// The second line of every message about a value that stopped a generation.
inline constexpr const char* NoTextureGeneratedLine = "No explosion texture generated...";
