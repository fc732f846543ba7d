// quorpel-blankset build: a directory of blanks made into the Debian package
// quorpel-blanks-NAME_VERSION_all.deb, holding the blanks and the
// blanksInfo.txt that the daemon writes for them, whose postinst applies the
// set. Nothing is left behind when the set is refused.
#ifndef QUORPEL_TOOLS_BUILDSET_H
#define QUORPEL_TOOLS_BUILDSET_H

#include <string>

namespace blankset {

struct CBuildRequest {
    std::string source;
    std::string name;
    std::string version;
    std::string output = ".";
    std::string maintainer = "Blank set publisher <blanks@kiosk-publisher.example>";
};

// The first quorpeld version whose quorpel-blankset applies a set; the set
// package depends on it.
extern const char FIRST_APPLYING_VERSION[];

// Builds the package; returns the exit status (0, or 1 with the reasons on
// standard error).
int BuildSet(const CBuildRequest& request);

} // namespace blankset

#endif
