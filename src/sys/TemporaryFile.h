// Files replaced whole through a temporary file beside them: the temporary
// file of a fresh name, created exclusively and never through a link, the
// removal of those that an interrupted replacement left, and the full write.
#ifndef QUORPEL_SYS_TEMPORARYFILE_H
#define QUORPEL_SYS_TEMPORARYFILE_H

#include <string>

namespace sys {

// The directory part of path ("." when there is none).
std::string DirectoryOf(const std::string& path);
// Creates a temporary file beside path, named path + ".tmp." and a suffix
// that nobody else uses, mode 0644 (less the umask); its descriptor, or -1
// with errno set. temporary receives its name.
int CreateTemporaryBeside(const std::string& path, std::string& temporary);
// Removes the entries beside path that are named like its temporary files;
// links are removed themselves, never followed.
void RemoveTemporariesBeside(const std::string& path);
// Writes all of data to fd; false with errno set on an error.
bool WriteAll(int fd, const std::string& data);

} // namespace sys

#endif
