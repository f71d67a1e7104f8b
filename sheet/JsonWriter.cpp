/*
 * Builds JSON by appending to one string, while a stack of flags, one per open object or array,
 * drives commas, line breaks and indentation. Values and keys pass through BeforeValue for their
 * separator, and both kinds of closing go through Close. A key raises AfterKey so that its value
 * stays on the same line.
 */
#include "sheet/JsonWriter.h"

#include "platform/TextEncoding.h"

#include <charconv>
#include <cmath>

std::string JsonQuote(std::string_view AText) {
    static const char* const kHex = "0123456789abcdef";
    std::string out = "\"";
    for (char32_t cp : Utf8ToCodePoints(std::string(AText))) {
        switch (cp) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        default:
            if (cp < 0x20) {
                out += "\\u00";
                out += kHex[cp >> 4];
                out += kHex[cp & 15];
            } else {
                AppendUtf8(out, cp);
            }
        }
    }
    out += '"';
    return out;
}

void TJsonWriter::NewLine() {
    Out += '\n';
    Out.append(HasMembers.size() * 2, ' ');
}

void TJsonWriter::BeforeValue() {
    // Key has already written this member's comma and indent.
    if (AfterKey) {
        AfterKey = false;
        return;
    }
    if (!HasMembers.empty()) {
        if (HasMembers.back())
            Out += ',';
        HasMembers.back() = true;
        NewLine();
    }
}

void TJsonWriter::BeginObject() {
    // Must come before the push, or it would mark the new object instead of its parent as having a
    // member.
    BeforeValue();
    Out += '{';
    HasMembers.push_back(false);
}

void TJsonWriter::Close(char AClose) {
    const bool had = HasMembers.back();
    // Popped first so the bracket lines up with the parent's level; an empty container closes on
    // its opening line, as {}.
    HasMembers.pop_back();
    if (had)
        NewLine();
    Out += AClose;
    if (HasMembers.empty())
        Out += '\n';
}

void TJsonWriter::EndObject() { Close('}'); }

void TJsonWriter::BeginArray() {
    BeforeValue();
    Out += '[';
    HasMembers.push_back(false);
}

void TJsonWriter::EndArray() { Close(']'); }

void TJsonWriter::Key(std::string_view AKey) {
    BeforeValue();
    Out += JsonQuote(AKey);
    Out += ": ";
    AfterKey = true;
}

void TJsonWriter::String(std::string_view AText) {
    BeforeValue();
    Out += JsonQuote(AText);
}

void TJsonWriter::Integer(int64_t AValue) {
    BeforeValue();
    Out += std::to_string(AValue);
}

void TJsonWriter::Real(double AValue) {
    BeforeValue();
    if (!std::isfinite(AValue)) {
        Out += "null";
        return;
    }
    char buf[32];
    // Shortest digits that read back to the same double, independent of locale; no terminator is
    // written, so ptr marks the end.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, AValue);
    Out.append(buf, ptr);
}

void TJsonWriter::Bool(bool AValue) {
    BeforeValue();
    Out += AValue ? "true" : "false";
}

void TJsonWriter::Null() {
    BeforeValue();
    Out += "null";
}
