// Decides which names of the blank directory are blanks.
#ifndef QUORPEL_CLASSES_CCHECKNAME_H
#define QUORPEL_CLASSES_CCHECKNAME_H

#include "sys/CClassName.h"

#include <string>

namespace classes {

class CCheckName : public sys::CClassName<CCheckName> {
public:
    // pattern must stay alive while the object is used; each wildcard
    // character in it stands for one decimal digit.
    CCheckName(const std::string& pattern, const char& wildcard);

    // True when name has the pattern's length, equals it outside the wildcard
    // positions and has a digit at each of them. Any other name except the
    // specification file is reported as a WARNING.
    bool operator()(const std::string& name) const;

private:
    const char* pvPattern;
    char pvWildcard;
};

} // namespace classes

#endif
