// The framework's 8-bit string: bytes with a length, no encoding implied.
#pragma once

#include <string>

class CCmString : public std::string
{
public:
    using std::string::string;
    CCmString() = default;
    CCmString(const std::string& text) : std::string(text) {}
};
