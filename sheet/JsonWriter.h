// A small JSON writer for the files Kerbloom writes beside its sheets:
// objects, arrays, strings, numbers, booleans and null, indented by two
// blanks. Strings are escaped as RFC 8259 asks (quote, backslash and every
// control character); text that is not valid UTF-8 has its bad sequences
// replaced by U+FFFD, so the output is always valid UTF-8 JSON. Numbers
// that are not finite are written as null. No reading, no streaming.
//
// The caller keeps the structure right: Key only inside an object, one
// value after each key, every Begin matched by its End.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TJsonWriter {
public:
    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    void Key(std::string_view AKey);
    void String(std::string_view AText);
    void Integer(int64_t AValue);
    void Real(double AValue);
    void Bool(bool AValue);
    void Null();

    // The document so far, ending in a line feed once the outermost value
    // is closed.
    const std::string& Text() const { return Out; }

private:
    void BeforeValue();
    void NewLine();
    void Close(char AClose);

    std::string Out;
    // Per open object or array: has it a member yet.
    std::vector<bool> HasMembers;
    bool AfterKey = false;
};

// AText as a JSON string literal, quotes included.
std::string JsonQuote(std::string_view AText);
