// Small text helpers that compare and fold only the ASCII letters, so file
// names, extensions and keys behave the same whatever the locale and
// whatever bytes (UTF-8 or not) surround them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiUpper(c);
    return out;
}

inline std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AsciiLower(c);
    return out;
}

inline bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

// Whether a list of names separated by spaces (an EGL, GL or WGL extension
// string) holds the name as one whole entry, without regard to ASCII case:
// "GL_ARB_texture" is not in "GL_ARB_texture_compression". An empty name is
// in no list.
inline bool ListsWholeName(std::string_view list, std::string_view name) {
    if (name.empty())
        return false;
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (EqualsIgnoreAsciiCase(list.substr(0, space), name))
            return true;
        if (space == std::string_view::npos)
            break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// The extension of the last path component, from its last '.', or empty
// when it has none ("a.b/c" has none; ".hidden" is all extension).
inline std::string_view FileExtension(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Whether the file name ends in one of the extensions (each given with its
// dot, e.g. ".jpg"), compared whole and without regard to ASCII case:
// "x.jpgz" and "jpg" match nothing.
inline bool HasExtension(std::string_view path, std::initializer_list<std::string_view> extensions) {
    const std::string_view ext = FileExtension(path);
    for (std::string_view e : extensions)
        if (!ext.empty() && EqualsIgnoreAsciiCase(ext, e))
            return true;
    return false;
}
