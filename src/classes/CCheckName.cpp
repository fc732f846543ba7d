#include "classes/CCheckName.h"

#include "classes/Constants.h"

namespace classes {

CCheckName::CCheckName(const std::string& pattern, const char& wildcard)
    : sys::CClassName<CCheckName>("CCheckName"), pvPattern(pattern.c_str()), pvWildcard(wildcard) {}

bool CCheckName::operator()(const std::string& name) const {
    const char* expected = pvPattern;
    const char* actual = name.c_str();
    for (;; ++expected, ++actual) {
        // A wildcard position takes a digit only, not the wildcard character.
        if (*expected == pvWildcard) {
            if (*actual >= '0' && *actual <= '9') {
                continue;
            }
            break;
        }
        if (*expected != *actual) {
            break;
        }
        if (*expected == '\0') {
            // A NUL inside name ends the C string early: not the name given.
            if (static_cast<std::string::size_type>(actual - name.c_str()) == name.size()) {
                return true;
            }
            break;
        }
    }
    if (name != SPECIFICATION_FILE) {
        GetLog()->Write(LOG_WARNING, GetClassName(), "operator()",
                        "The name \"%s\" of blank is not correct.\n", name.c_str());
    }
    return false;
}

} // namespace classes
