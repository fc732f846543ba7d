#include "classes/CBlank.h"

#include "classes/CBlankFile.h"
#include "classes/CChecksum.h"
#include "classes/Constants.h"
#include "sys/TemporaryFile.h"

#include <boost/scoped_array.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

namespace classes {

void (*gBeforeSpecificationRename)() = nullptr;
int (*gSyncAfterSpecificationRename)(int descriptor) = &::fsync;

namespace {

// Large enough that the checksum costs about what reading the file costs.
const std::size_t kChecksumBlock = 256 * 1024;

// Decimal digits at the start of word, modulo 2^32; stops at anything else.
unsigned int ToNumber(const std::string& word) {
    unsigned int value = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10u + static_cast<unsigned int>(c - '0');
    }
    return value;
}

} // namespace

CBlank::CBlank()
    : sys::CClassName<CBlank>("CBlank"), pvSheets(0), pvPages(0), pvCrcValid(false), pvCrc(0) {}

CBlank::CBlank(const std::string& name)
    : sys::CClassName<CBlank>("CBlank"), pvName(name), pvSheets(0), pvPages(0), pvCrcValid(false),
      pvCrc(0) {
    GetLog()->Write(LOG_DEBUG, GetClassName(), "CBlank", "FileName %s\n", pvName.c_str());
}

bool CBlank::CRC(const std::string& directory, unsigned int* crc) {
    if (!pvCrcValid) {
        int fd = -1;
        if (OpenBlank(directory, pvName, fd) != BLANK_OPENED) {
            GetLog()->Write(LOG_ERR, GetClassName(), "CRC", "The blank %s has not been opened.\n",
                            pvName.c_str());
            return false;
        }
        // Read into, never zero-filled.
        const boost::scoped_array<unsigned char> block(new unsigned char[kChecksumBlock]);
        CChecksum checksum;
        for (;;) {
            const ssize_t got = ::read(fd, block.get(), kChecksumBlock);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A read error ends the sum as the end of the file would; the
            // record is then not kept in the specification file.
            if (got <= 0) {
                if (got < 0) {
                    pvUnread = true;
                }
                break;
            }
            checksum.Add(block.get(), static_cast<std::size_t>(got));
        }
        ::close(fd);
        pvCrc = checksum.Sum();
        pvCrcValid = true;
    }
    if (crc != nullptr) {
        *crc = pvCrc;
    }
    return true;
}

std::ostream& operator<<(std::ostream& out, const CBlank& blank) {
    out << blank.pvName << ' ' << blank.pvCrc << ' ' << blank.pvPages << ' ' << blank.pvSheets;
    return out;
}

std::istream& operator>>(std::istream& in, CBlank& blank) {
    std::string words[3];
    if (in.good()) {
        in >> blank.pvName;
    }
    for (std::string& word : words) {
        if (in.good()) {
            in >> word;
        }
    }
    if (in.good()) {
        blank.pvCrc = ToNumber(words[0]);
        blank.pvCrcValid = true;
        blank.pvPages = ToNumber(words[1]);
        blank.pvSheets = ToNumber(words[2]);
    }
    return in;
}

bool CBlank::ReadSpecificationFile(const std::string& path, std::vector<CBlank>& list) {
    list.clear();
    // Not through a link, and without blocking on a named pipe or a device:
    // only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        ::close(fd);
        return false;
    }
    std::string text;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (text.empty()) {
        return false;
    }
    ParseSpecification(text, list);
    return true;
}

void CBlank::ParseSpecification(const std::string& text, std::vector<CBlank>& list) {
    std::istringstream in(text);
    for (;;) {
        CBlank record;
        in >> record;
        if (!in.good()) {
            break;
        }
        list.push_back(record);
    }
}

namespace {

// Syncs the directory, so that the rename is on the medium too; false with
// errno set when it cannot be opened or synced.
bool SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = gSyncAfterSpecificationRename(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

} // namespace

bool CBlank::WriteSpecificationFile(const std::string& path, const std::vector<CBlank>& list) {
    std::ostringstream text;
    for (const CBlank& blank : list) {
        if (!blank.IsUnread()) {
            text << blank << '\n';
        }
    }
    std::string temporary;
    const int fd = sys::CreateTemporaryBeside(path, temporary);
    if (fd < 0) {
        return false;
    }
    // The data must be on the medium before the new name points at it.
    const bool written = sys::WriteAll(fd, text.str()) && ::fsync(fd) == 0;
    if (written && gBeforeSpecificationRename != nullptr) {
        gBeforeSpecificationRename();
    }
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // On FAT the rename makes a new directory entry that gets the file's size
    // and first cluster only when the file's own metadata is written again,
    // which the kernel does some 30 s later: a medium pulled out before holds
    // an empty file under the new name. So the file is synced once more
    // through the descriptor kept open across the rename, and then its
    // directory, which holds the rename on ext4 and the old name's removal.
    // Either sync failing (EIO from a medium pulled out) leaves it open which
    // name the medium holds: the rewrite has not been done. Leftovers are
    // removed before the directory's sync: on FAT a removed entry that is not
    // yet on the medium while its freed clusters are would leave an entry
    // whose chain runs into free clusters when the medium is pulled.
    bool synced = gSyncAfterSpecificationRename(fd) == 0;
    int error = errno;
    ::close(fd);
    if (synced) {
        sys::RemoveTemporariesBeside(path);
        synced = SyncDirectory(sys::DirectoryOf(path));
        error = errno;
    }
    if (!synced) {
        sys::CLog::GetInstance()->Write(
            LOG_ERR, "CBlank", "WriteSpecificationFile",
            "The sync after renaming the specification file %s failed: %s; the medium may "
            "hold the old file or the new one.\n",
            path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

std::string BlankFileName(int number) {
    char name[20];
    std::snprintf(name, sizeof name, "%s%03d%s", BLANK_PREFIX.c_str(), number & 0xFF,
                  BLANK_SUFFIX.c_str());
    return name;
}

std::string CountText(unsigned int count, const char* unit) {
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

std::string CountLimitWarning(unsigned int pages, unsigned int sheets) {
    std::string counts;
    std::string read;
    const struct {
        unsigned int count;
        const char* unit;
    } kinds[] = {{pages, "page"}, {sheets, "sheet"}};
    for (const auto& kind : kinds) {
        if (kind.count <= CONTROLLER_COUNT_LIMIT) {
            continue;
        }
        const char* const joint = counts.empty() ? "" : " and ";
        counts += joint + CountText(kind.count, kind.unit);
        read += joint + CountText(kind.count & 0xFF, kind.unit);
    }
    if (counts.empty()) {
        return counts;
    }
    return counts + ": the controller reads counts up to " +
           std::to_string(CONTROLLER_COUNT_LIMIT) + " and will read " + read;
}

} // namespace classes
