/*
 * Answers the kernel's requests for a root directory with one read-only file whose reads can fail
 * by plan. The callbacks find their medium in the request's user data. Open numbers the opens and
 * keeps the number in the file handle, by which Read decides between data and EIO. Without
 * libfuse3 just the name and contents are stored and nothing is served.
 */
#include "FailingMedium.h"

#ifdef QUORPEL_HAVE_FUSE3

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

const fuse_ino_t kFile = 2;

FailingMedium* Medium(fuse_req_t req) {
    return static_cast<FailingMedium*>(fuse_req_userdata(req));
}

struct stat Attributes(const FailingMedium& medium, fuse_ino_t ino) {
    struct stat attributes = {};
    attributes.st_ino = ino;
    if (ino == FUSE_ROOT_ID) {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    } else {
        attributes.st_mode = S_IFREG | 0644;
        attributes.st_nlink = 1;
        attributes.st_size = static_cast<off_t>(medium.pvContents.size());
    }
    return attributes;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const FailingMedium& medium = *Medium(req);
    if (parent != FUSE_ROOT_ID || medium.pvName != name) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct fuse_entry_param entry = {};
    // The zeroed entry also sets both cache timeouts to 0, so the kernel does not rely on an
    // earlier answer.
    entry.ino = kFile;
    entry.attr = Attributes(medium, kFile);
    fuse_reply_entry(req, &entry);
}

void GetAttributes(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info*) {
    const struct stat attributes = Attributes(*Medium(req), ino);
    fuse_reply_attr(req, &attributes, 0);
}

void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    if (ino != kFile) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    if ((fi->flags & O_ACCMODE) != O_RDONLY) {
        fuse_reply_err(req, EROFS);
        return;
    }
    // Each read of the reader reaches the medium, none is served from a cache.
    fi->direct_io = 1;
    // Numbering starts at 1 after FailReads, so a pvFailingOpen of 0 matches no open.
    fi->fh = static_cast<uint64_t>(++Medium(req)->pvOpens);
    fuse_reply_open(req, fi);
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, struct fuse_file_info* fi) {
    FailingMedium& medium = *Medium(req);
    const std::string& contents = medium.pvContents;
    size_t end = std::min(contents.size(), static_cast<size_t>(offset) + size);
    if (static_cast<int>(fi->fh) == medium.pvFailingOpen) {
        const size_t failFrom = static_cast<size_t>(medium.pvFailFrom);
        if (static_cast<size_t>(offset) >= failFrom) {
            ++medium.pvFailed;
            fuse_reply_err(req, EIO);
            return;
        }
        // A read that begins before the failing offset is cut short there: with failFrom 4096, a
        // read of 8192 bytes at 0 gets 4096 bytes, and the next one, at 4096, gets EIO.
        end = std::min(end, failFrom);
    }
    // An empty reply means end of file. The test also keeps the subtraction below from wrapping
    // around.
    if (static_cast<size_t>(offset) >= end) {
        fuse_reply_buf(req, nullptr, 0);
        return;
    }
    fuse_reply_buf(req, contents.data() + offset, end - static_cast<size_t>(offset));
}

} // namespace

FailingMedium::FailingMedium(const std::string& name, const std::string& contents)
    : pvName(name), pvContents(contents) {
    static const struct fuse_lowlevel_ops operations = [] {
        struct fuse_lowlevel_ops ops = {};
        ops.lookup = &Lookup;
        ops.getattr = &GetAttributes;
        ops.open = &Open;
        ops.read = &Read;
        return ops;
    }();
    // Requests may arrive as soon as this runs, so it comes after the members that the callbacks
    // use are set up.
    pvServer.Serve("failing-medium", operations, this);
}

} // namespace testsupport

#else

namespace testsupport {

FailingMedium::FailingMedium(const std::string& name, const std::string& contents)
    : pvName(name), pvContents(contents) {}

} // namespace testsupport

#endif
