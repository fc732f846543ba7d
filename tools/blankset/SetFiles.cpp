#include "SetFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace blankset {

namespace {

std::string Failure(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Closes descriptor; false (errno kept) when the sync before failed.
bool SyncAndClose(int descriptor) {
    const bool synced = ::fsync(descriptor) == 0;
    const int saved = errno;
    const bool closed = ::close(descriptor) == 0;
    errno = synced ? errno : saved;
    return synced && closed;
}

} // namespace

bool CopySynced(const std::string& from, const std::string& to, mode_t mode, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        error = Failure("cannot open", from);
        return false;
    }
    struct stat status;
    if (::fstat(in, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(in);
        error = from + " is not a regular file";
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) {
        error = Failure("cannot create", to);
        ::close(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool good = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = Failure("cannot read", from);
            good = false;
            break;
        }
        if (got == 0) {
            break;
        }
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
            error = Failure("cannot write", to);
            good = false;
            break;
        }
    }
    ::close(in);
    if (::fchmod(out, mode) != 0 && good) {
        error = Failure("cannot set the mode of", to);
        good = false;
    }
    if (!SyncAndClose(out) && good) {
        error = Failure("cannot sync", to);
        good = false;
    }
    return good;
}

bool WriteSynced(const std::string& path, const std::string& text, mode_t mode,
                 std::string& error) {
    const int out =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (out < 0) {
        error = Failure("cannot create", path);
        return false;
    }
    bool good = WriteAll(out, text.data(), text.size()) && ::fchmod(out, mode) == 0;
    if (!good) {
        error = Failure("cannot write", path);
    }
    if (!SyncAndClose(out) && good) {
        error = Failure("cannot sync", path);
        good = false;
    }
    return good;
}

bool ReplaceSynced(const std::string& path, const std::string& text, mode_t mode,
                   std::string& error) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    if (!WriteSynced(temporary, text, mode, error)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Failure("cannot rename over", path);
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncDirectory(DirectoryOf(path), error);
}

bool SyncDirectory(const std::string& directory, std::string& error) {
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = Failure("cannot open", directory);
        return false;
    }
    if (!SyncAndClose(descriptor)) {
        error = Failure("cannot sync", directory);
        return false;
    }
    return true;
}

bool ReplaceLink(const std::string& path, const std::string& target, std::string& error) {
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
        error = path + " is not a symbolic link: it is left as it is";
        return false;
    }
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = Failure("cannot make the link", temporary);
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = Failure("cannot rename over", path);
        ::unlink(temporary.c_str());
        return false;
    }
    return SyncDirectory(DirectoryOf(path), error);
}

std::string LinkTarget(const std::string& path) {
    char target[4096];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

std::string DirectoryOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace blankset
