// File steps of a blank set that survive a power cut: every file written is
// synced before it is renamed or named by a link, and every directory whose
// entries changed is synced after the change.
#ifndef QUORPEL_TOOLS_SETFILES_H
#define QUORPEL_TOOLS_SETFILES_H

#include <string>
#include <sys/types.h>

namespace blankset {

// Copies the regular file from (no link followed) to a new file to, with
// mode, and syncs it; error holds why when it fails.
bool CopySynced(const std::string& from, const std::string& to, mode_t mode, std::string& error);
// Writes text to a new file of path with mode and syncs it.
bool WriteSynced(const std::string& path, const std::string& text, mode_t mode, std::string& error);
// Replaces the file at path with text: a temporary file beside it, synced,
// renamed over it, and the directory synced.
bool ReplaceSynced(const std::string& path, const std::string& text, mode_t mode,
                   std::string& error);
// fsync of a directory.
bool SyncDirectory(const std::string& directory, std::string& error);
// Points the symbolic link at path to target (a relative name): a new link
// beside it renamed over it, then the directory synced. Refuses when path is
// anything but a symbolic link or missing.
bool ReplaceLink(const std::string& path, const std::string& target, std::string& error);
// The target of the symbolic link at path, or the empty text.
std::string LinkTarget(const std::string& path);
// The directory part and the last name of a path.
std::string DirectoryOf(const std::string& path);
std::string BaseName(const std::string& path);

} // namespace blankset

#endif
