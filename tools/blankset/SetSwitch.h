// Making a set live: the daemon is told "umount", drops its blanks, the link
// /var/lib/quorpeld/blanks is renamed over by a link to the new set, and the
// daemon is told "mount" and scans it. The daemon's systemd status tells each
// step: "medium unmounted" once it has dropped the blanks, "serving N blanks"
// once it serves the new set. A daemon that is not running finds the new link
// when it starts; one that serves a stick (its --sources is not the link) is
// left alone, and finds the link once the kiosk is set up for sets.
#ifndef QUORPEL_TOOLS_SETSWITCH_H
#define QUORPEL_TOOLS_SETSWITCH_H

#include <string>

namespace blankset {

// The set directory name (NAME_VERSION) that the link at path names, or the
// empty text when it is no link into sets/.
std::string LinkedSet(const std::string& path);

// Whether the command line (systemd's ExecStart of the daemon) gives
// --sources=path or --sources path.
bool SourcesOptionNames(const std::string& command, const std::string& path);

// Makes sets/set live, with blanks blanks; previous becomes the previous set
// (left as it is when empty or the same as set). False with error when a step
// failed; the link names then the old set or the new one, whole.
bool MakeLive(const std::string& set, unsigned blanks, const std::string& previous,
              std::string& error);

} // namespace blankset

#endif
