// Opens a blank of the blank directory for reading, safely: the medium is
// filled on other machines and may hold links, named pipes and device nodes
// under a blank's name.
#ifndef QUORPEL_CLASSES_CBLANKFILE_H
#define QUORPEL_CLASSES_CBLANKFILE_H

#include <string>
#include <system_error>
#include <vector>

namespace classes {

enum BlankOpenResult {
    BLANK_OPENED,      // a regular file on the blank directory's file system
    BLANK_NOT_OPENED,  // open() or fstat() failed (errno tells why)
    BLANK_NOT_REGULAR, // a named pipe, a device node, a directory
    BLANK_OFF_MEDIUM,  // a link that leads to another file system
};

// Opens directory + "/" + name read-only. The file is opened without blocking
// (a named pipe or a device node cannot hold the daemon), then judged by the
// descriptor itself, so that a file swapped after any earlier check changes
// nothing: it must be a regular file on the file system of directory, which a
// symbolic link may reach but not leave. On success the descriptor is returned
// in blocking mode through descriptor (the caller closes it); on any other
// result descriptor is -1.
BlankOpenResult OpenBlank(const std::string& directory, const std::string& name, int& descriptor);

// Whether the file at directory + "/" + name, links followed, lies on the
// file system of directory. True also when either cannot be examined (the
// open that follows fails then anyway).
bool IsOnMedium(const std::string& directory, const std::string& name);

// The blanks of directory as a scan takes them, in the directory's order:
// regular files (links followed) with a blank's name that lie on the medium
// itself go to names; those with a blank's name that lead off the medium go to
// offMedium. An entry that cannot be examined is left out like any other
// non-file. False, with error set, when the directory could not be read to
// its end (the lists then hold what was read before).
bool ListBlanks(const std::string& directory, std::vector<std::string>& names,
                std::vector<std::string>& offMedium, std::error_code& error);

} // namespace classes

#endif
