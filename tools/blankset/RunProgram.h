// Runs another program with a fixed argument list (no shell): dpkg-deb,
// gzip, setpriv, systemctl, quorpeld-notify.
#ifndef QUORPEL_TOOLS_RUNPROGRAM_H
#define QUORPEL_TOOLS_RUNPROGRAM_H

#include <string>
#include <vector>

namespace blankset {

// Runs arguments[0] (found in PATH) with arguments; its standard output goes
// into *output when output is not null, else to this program's; its standard
// error is this program's, or /dev/null when quiet. Returns the exit status,
// 128 + the signal that ended it, or -1 when it could not run.
int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
               bool quiet = false);

} // namespace blankset

#endif
