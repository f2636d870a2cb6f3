#pragma once
// ASCII text helpers of the slide document: paths and URLs keep their case
// and are compared without regard to it.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace doctext {

inline char UpperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

inline std::string Upper(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), UpperChar);
    return s;
}

// First position of needle in text at or after from, ignoring case.
inline size_t FindNoCase(std::string_view text, std::string_view needle, size_t from = 0)
{
    if (needle.size() > text.size())
        return std::string::npos;
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && UpperChar(text[i + k]) == UpperChar(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string::npos;
}

inline bool ContainsNoCase(std::string_view text, std::string_view needle)
{
    return FindNoCase(text, needle) != std::string::npos;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && FindNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace doctext
