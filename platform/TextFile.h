// Text files written by people and by Windows programs (settings files, the
// string lists of packages) as UTF-8 lines: one decoding and one line
// splitting for every reader, so a byte-order mark and every kind of line
// break mean the same wherever text is read. Pure: no files are opened.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE and is dropped;
// bad sequences under a mark become U+FFFD, and so does an odd last byte of
// UTF-16. Without a mark each line is UTF-8 when it is valid UTF-8 and
// Windows-1252 otherwise, so one stray byte in one line leaves the others as
// they were written.
std::string DecodeTextFile(const std::vector<uint8_t>& pBytes);

// CR LF, LF and a lone CR each end a line; a line break at the very end adds
// no empty line, and an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view pText);

// SplitLines(DecodeTextFile(pBytes)).
std::vector<std::string> TextFileLines(const std::vector<uint8_t>& pBytes);
