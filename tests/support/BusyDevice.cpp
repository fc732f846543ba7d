/*
 * Stands in for a printer device that can refuse data, as a small FUSE file system with the single
 * file lp0. The kernel passes each request to a callback here, which finds its BusyDevice through
 * the user data of the request. While the device is held, writes fail with EAGAIN and are counted;
 * otherwise their bytes are added up and dropped. Without FUSE 3 only an empty constructor is
 * built, so the class still links.
 */
#include "BusyDevice.h"

#ifdef QUORPEL_HAVE_FUSE3

// Must stand before the include, since the header selects its interface by this value.
#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace testsupport {

namespace {

// Any number other than that of the root directory, FUSE_ROOT_ID, would do.
const fuse_ino_t kDevice = 2;
const char* const kName = "lp0";

BusyDevice* Device(fuse_req_t req) {
    return static_cast<BusyDevice*>(fuse_req_userdata(req));
}

struct stat Attributes(fuse_ino_t ino) {
    struct stat attributes = {};
    attributes.st_ino = ino;
    if (ino == FUSE_ROOT_ID) {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    } else {
        attributes.st_mode = S_IFREG | 0666;
        attributes.st_nlink = 1;
    }
    return attributes;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kName) != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    struct fuse_entry_param entry = {};
    entry.ino = kDevice;
    entry.attr = Attributes(kDevice);
    fuse_reply_entry(req, &entry);
}

void GetAttributes(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info*) {
    const struct stat attributes = Attributes(ino);
    // A timeout of 0 keeps the kernel from caching the attributes.
    fuse_reply_attr(req, &attributes, 0);
}

// The truncation of an open for writing: there is nothing to empty.
void SetAttributes(fuse_req_t req, fuse_ino_t ino, struct stat*, int, struct fuse_file_info*) {
    const struct stat attributes = Attributes(ino);
    fuse_reply_attr(req, &attributes, 0);
}

void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info* fi) {
    if (ino != kDevice) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    // Every write reaches the device as it is made, as with a character device.
    fi->direct_io = 1;
    fi->nonseekable = 1;
    fuse_reply_open(req, fi);
}

void Write(fuse_req_t req, fuse_ino_t, const char*, size_t size, off_t, struct fuse_file_info*) {
    BusyDevice* device = Device(req);
    if (device->pvHeld) {
        ++device->pvRefused;
        fuse_reply_err(req, EAGAIN);
        return;
    }
    device->pvTaken += static_cast<long>(size);
    // Reports the full size, so the writer sees no short write.
    fuse_reply_write(req, size);
}

} // namespace

BusyDevice::BusyDevice() {
    // Static, so the table of callbacks outlives the constructor and is shared by all devices.
    static const struct fuse_lowlevel_ops operations = [] {
        struct fuse_lowlevel_ops ops = {};
        ops.lookup = &Lookup;
        ops.getattr = &GetAttributes;
        ops.setattr = &SetAttributes;
        ops.open = &Open;
        ops.write = &Write;
        return ops;
    }();
    pvServer.Serve("busy-device", operations, this);
}

} // namespace testsupport

#else

namespace testsupport {

BusyDevice::BusyDevice() {}

} // namespace testsupport

#endif
