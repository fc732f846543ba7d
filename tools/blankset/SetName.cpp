#include "SetName.h"

#include "classes/Constants.h"

#include <cctype>

namespace blankset {

namespace {

const std::string::size_type MAX_LENGTH = 40;

bool IsAlnum(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool IsSetName(const std::string& name) {
    if (name.empty() || name.size() > MAX_LENGTH || !IsAlnum(name[0])) {
        return false;
    }
    for (const char c : name) {
        const bool lower = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!lower && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return name.find("..") == std::string::npos;
}

bool IsSetVersion(const std::string& version) {
    if (version.empty() || version.size() > MAX_LENGTH || version[0] < '0' || version[0] > '9' ||
        !IsAlnum(version.back())) {
        return false;
    }
    for (const char c : version) {
        if (!IsAlnum(c) && c != '.' && c != '+' && c != '~' && c != '-') {
            return false;
        }
    }
    return version.find("..") == std::string::npos;
}

std::string SetDirectoryName(const std::string& name, const std::string& version) {
    return name + "_" + version;
}

bool SplitSetDirectoryName(const std::string& directory, std::string& name, std::string& version) {
    const std::string::size_type underscore = directory.find('_');
    if (underscore == std::string::npos) {
        return false;
    }
    name = directory.substr(0, underscore);
    version = directory.substr(underscore + 1);
    return IsSetName(name) && IsSetVersion(version);
}

std::string PackageName(const std::string& name) {
    return "quorpel-blanks-" + name;
}

bool IsBlankName(const std::string& file) {
    const std::string::size_type digits = 3;
    if (file.size() != BLANK_PREFIX.size() + digits + BLANK_SUFFIX.size() ||
        file.compare(0, BLANK_PREFIX.size(), BLANK_PREFIX) != 0 ||
        file.compare(file.size() - BLANK_SUFFIX.size(), BLANK_SUFFIX.size(), BLANK_SUFFIX) != 0) {
        return false;
    }
    for (std::string::size_type i = 0; i < digits; ++i) {
        if (std::isdigit(static_cast<unsigned char>(file[BLANK_PREFIX.size() + i])) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace blankset
