// The value readers. Parsing is our own (plus std::from_chars on a text we
// have already checked), so it never depends on the C or C++ locale.
#include "settings/Parameters.h"

#include "platform/Messages.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <string_view>
#include <system_error>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

void ShowValueError(const char* kind, const std::string& name, const std::string& text, const std::string& file) {
    std::string first = std::string("Please enter a valid ") + kind + " value for \"" + name + "\"!";
    if (!file.empty())
        first += " The settings file " + QuoteForMessage(file) + " gives " + QuoteForMessage(text) + ".";
    ShowErrorMessage(JoinMessageLines({first, NoTextureGeneratedLine}));
}

bool ParseInteger(std::string_view text, int32_t& value) {
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    int64_t magnitude = 0;
    for (char c : text) {
        if (!IsDigit(c))
            return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > int64_t(INT32_MAX) + 1)
            return false;
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT32_MAX)
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// Checks the real syntax and rewrites the number for from_chars: sign
// "-" only, "." as the separator, blanks gone.
bool NormaliseReal(std::string_view text, std::string& out) {
    text = TrimBlanks(text);
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            out += '-';
        ++i;
    }
    size_t digits = 0;
    bool separator = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (IsDigit(c)) {
            out += c;
            ++digits;
        } else if ((c == '.' || c == ',') && !separator) {
            out += '.';
            separator = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            out += text[i++];
        size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits)
            out += text[i];
        if (exponentDigits == 0)
            return false;
    }
    return i == text.size();
}

// For a normalised number that from_chars found out of range: whether it
// lies below 1 in magnitude (underflow) rather than above (overflow).
bool IsTinyNumber(const std::string& number) {
    // Decimal position of the first non-zero digit relative to the point,
    // plus the exponent; both saturate far beyond any double's range.
    int64_t position = 0;
    bool seenPoint = false, seenNonZero = false;
    size_t i = number.front() == '-' ? 1 : 0;
    for (; i < number.size() && number[i] != 'e'; ++i) {
        if (number[i] == '.') {
            seenPoint = true;
        } else if (!seenNonZero) {
            seenNonZero = number[i] != '0';
            if (seenPoint)
                --position;
        } else if (!seenPoint && position < 100000) {
            ++position;
        }
    }
    int64_t exponent = 0;
    if (i < number.size()) {
        bool negative = number[i + 1] == '-';
        for (size_t k = i + 1; k < number.size(); ++k)
            if (IsDigit(number[k]) && exponent < 100000)
                exponent = exponent * 10 + (number[k] - '0');
        if (negative)
            exponent = -exponent;
    }
    return position + exponent < 0;
}

bool ParseReal(std::string_view text, float& value) {
    std::string number;
    if (!NormaliseReal(text, number))
        return false;
    double parsed = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (end != number.data() + number.size())
        return false;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports underflow and overflow alike: a number too small
        // for a double reads as zero, one too large is refused.
        if (!IsTinyNumber(number))
            return false;
        parsed = number.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc()) {
        return false;
    }
    if (!std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX)
        return false;
    value = static_cast<float>(parsed);
    return true;
}

} // namespace

std::string_view TrimBlanks(std::string_view AText) {
    while (!AText.empty() && IsBlank(AText.front()))
        AText.remove_prefix(1);
    while (!AText.empty() && IsBlank(AText.back()))
        AText.remove_suffix(1);
    return AText;
}

bool ReadIntegerSetting(const std::string& AText, int32_t& AValue, const std::string& AName,
                        const std::string& AFile) {
    if (ParseInteger(AText, AValue))
        return true;
    if (!AName.empty())
        ShowValueError("integer", AName, AText, AFile);
    return false;
}

bool ReadFloatSetting(const std::string& AText, float& AValue, const std::string& AName, const std::string& AFile) {
    if (ParseReal(AText, AValue))
        return true;
    if (!AName.empty())
        ShowValueError("floating point", AName, AText, AFile);
    return false;
}
