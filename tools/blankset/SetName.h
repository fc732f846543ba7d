// The name and version of a blank set: they become a package name, file
// names and paths, so only a strict set of characters is taken.
#ifndef QUORPEL_TOOLS_SETNAME_H
#define QUORPEL_TOOLS_SETNAME_H

#include <string>

namespace blankset {

// NAME: 1 to 40 of a-z 0-9 + - . starting with a letter or digit (a Debian
// package name's characters less the ones that could lead out of a path).
bool IsSetName(const std::string& name);
// VERSION: 1 to 40 of A-Z a-z 0-9 . + ~ - starting with a digit and ending
// with a letter or digit, no "..": a Debian version without an epoch.
bool IsSetVersion(const std::string& version);

// "NAME_VERSION": the set's directory name on the kiosk.
std::string SetDirectoryName(const std::string& name, const std::string& version);
// Splits a set directory name at its one "_"; false when either part is not
// valid.
bool SplitSetDirectoryName(const std::string& directory, std::string& name, std::string& version);
// "quorpel-blanks-NAME".
std::string PackageName(const std::string& name);

// blank_NNN.prn with three digits.
bool IsBlankName(const std::string& file);

} // namespace blankset

#endif
