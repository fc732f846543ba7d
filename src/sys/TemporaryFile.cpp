#include "sys/TemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <vector>

namespace sys {

namespace {

// Temporary files are named after the file with this ending and a suffix
// that makes each one new.
const std::string kTemporaryEnding = ".tmp";

} // namespace

std::string DirectoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
    static unsigned int counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        temporary = path + kTemporaryEnding + "." + std::to_string(::getpid()) + "." +
                    std::to_string(++counter) + "." + std::to_string(now.tv_nsec);
        const int fd =
            ::open(temporary.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

void RemoveTemporariesBeside(const std::string& path) {
    const std::string directory = DirectoryOf(path);
    const std::string prefix = path.substr(path.rfind('/') + 1) + kTemporaryEnding;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    for (const std::string& name : names) {
        // A directory of that name is not removed (unlinkat fails on it).
        ::unlinkat(::dirfd(listing), name.c_str(), 0);
    }
    ::closedir(listing);
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace sys
