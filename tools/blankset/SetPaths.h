// Where a kiosk keeps its blank sets, and who reads them.
//
// The paths are fixed in the installed tool: a maintainer script runs it as
// root, and nothing in its environment may turn it to other files. A build
// for the tests only (QUORPEL_BLANKSET_TEST_PATHS, never installed) takes them
// from QUORPEL_BLANKSET_* environment variables instead, so that the tests
// can apply sets in a scratch directory, and from QUORPEL_BLANKSET_PROGRAMS
// the directory of the programs it starts (its own check and the notifier),
// so that a test of a build for another machine gives it the launchers that
// run them under an emulator.
#ifndef QUORPEL_TOOLS_SETPATHS_H
#define QUORPEL_TOOLS_SETPATHS_H

#include <string>

namespace blankset {

struct CSetPaths {
    std::string state;    // /var/lib/quorpeld
    std::string sets;     // state/sets: one directory NAME_VERSION a set
    std::string live;     // state/blanks: the link the daemon's --sources names
    std::string previous; // state/previous: the link to the set before the live one
    std::string metrics;  // /run/quorpeld/metrics/quorpeld_blankset.prom
    std::string user;     // the daemon's user, who checks a set: quorpeld
    std::string unit;     // the daemon's systemd unit: quorpeld.service
    std::string status;   // test builds: a file holding the daemon's status text
    std::string self;     // this program, which checks a set as the daemon's user
    std::string notifier; // quorpeld-notify, beside this program
};

const CSetPaths& Paths();

// Where the set package puts its own (dpkg's) copy of the set NAME_VERSION:
// /usr/share/quorpel-blanks/NAME_VERSION.
const char* const PACKAGE_SET_DIR = "/usr/share/quorpel-blanks";

} // namespace blankset

#endif
