// The kiosk's side of a blank set: apply (from the set package's postinst),
// rollback and status. The sets live in /var/lib/quorpeld/sets/NAME_VERSION,
// directories of their own that dpkg does not own; the link
// /var/lib/quorpeld/blanks names the live one and /var/lib/quorpeld/previous
// the one before it; older ones are removed. One apply or rollback runs at a
// time (a lock on the sets directory), and running one again after a power
// cut completes it.
#ifndef QUORPEL_TOOLS_APPLYSET_H
#define QUORPEL_TOOLS_APPLYSET_H

#include <string>

namespace blankset {

// quorpel-blankset apply DIR: DIR's last name is NAME_VERSION. Exit status.
int ApplySet(const std::string& directory);
// quorpel-blankset check DIR: the set's problems on standard output, one a
// line, and exit status 1 when there are any; else "N blanks" and 0.
int CheckSetCommand(const std::string& directory);
// quorpel-blankset rollback.
int Rollback();
// quorpel-blankset status [--metrics].
int ShowStatus(bool metrics);

} // namespace blankset

#endif
