#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// The body of an API request: one flat JSON object whose values are strings, numbers, booleans or null. Anything
// else (nesting, a repeated key, trailing text, bad escapes, more than a few fields) is refused whole.
class CJsonBody
{
public:
    static constexpr size_t MAX_FIELDS = 32;
    static constexpr size_t MAX_KEY_LENGTH = 64;

    // Null when the text is not such an object.
    static std::optional<CJsonBody> Parse(std::string_view text);

    // A string field as it is; a number or boolean as its text. Empty when missing or null.
    std::string GetString(const std::string& strKey) const;
    // An integer field (a number without fraction, or a string of digits) within the bounds.
    std::optional<int64_t> GetInteger(const std::string& strKey, int64_t llMin, int64_t llMax) const;
    bool Has(const std::string& strKey) const { return m_Fields.count(strKey) != 0; }

private:
    std::map<std::string, std::string> m_Fields;
};
