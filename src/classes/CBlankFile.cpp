/*
 * Decides which directory entries may be read as blanks: regular files whose device number equals
 * that of the directory. ListBlanks and IsOnMedium judge by path, while OpenBlank applies the type
 * and device tests again to the descriptor it has opened, so a name that was listed can still be
 * refused when it is opened.
 */
#include "classes/CBlankFile.h"
#include "classes/CCheckName.h"
#include "classes/Constants.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace classes {

BlankOpenResult OpenBlank(const std::string& directory, const std::string& name, int& descriptor) {
    descriptor = -1;
    const std::string path = directory + "/" + name;
    const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        return BLANK_NOT_OPENED;
    }
    struct stat file;
    struct stat place;
    BlankOpenResult result = BLANK_OPENED;
    if (fstat(opened, &file) != 0 || stat(directory.c_str(), &place) != 0) {
        result = BLANK_NOT_OPENED;
    } else if (!S_ISREG(file.st_mode)) {
        result = BLANK_NOT_REGULAR;
    } else if (file.st_dev != place.st_dev) {
        result = BLANK_OFF_MEDIUM;
    } else {
        // Writes back the flags just read less O_NONBLOCK, so the other status flags of the
        // descriptor stay as they were.
        const int flags = fcntl(opened, F_GETFL);
        if (flags == -1 || fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) == -1) {
            result = BLANK_NOT_OPENED;
        }
    }
    if (result != BLANK_OPENED) {
        // close() may overwrite errno, which the caller reads to learn why the open failed.
        const int error = errno;
        close(opened);
        errno = error;
        return result;
    }
    descriptor = opened;
    return BLANK_OPENED;
}

bool IsOnMedium(const std::string& directory, const std::string& name) {
    struct stat file;
    struct stat place;
    if (stat((directory + "/" + name).c_str(), &file) != 0 ||
        stat(directory.c_str(), &place) != 0) {
        return true;
    }
    return file.st_dev == place.st_dev;
}

bool ListBlanks(const std::string& directory, std::vector<std::string>& names,
                std::vector<std::string>& offMedium, std::error_code& error) {
    const CCheckName isBlank(BLANK_PATTERN, '?');
    error.clear();
    // When increment fails it sets error and moves entry to the end, so the loop stops and the
    // result is false.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code statusError;
        // The type is tested before the name because isBlank logs a warning for a name that does
        // not fit; a subdirectory is passed over silently.
        if (!entry->is_regular_file(statusError)) {
            continue;
        }
        const std::string name = entry->path().filename().string();
        if (!isBlank(name)) {
            continue;
        }
        // A link may lead anywhere the daemon can read (it usually runs as
        // root): only a file on the medium itself is a blank.
        (IsOnMedium(directory, name) ? names : offMedium).push_back(name);
    }
    return !error;
}

} // namespace classes
