// Writes arbitrary bytes into a pipe as a program outside the daemon writes a
// notice of the medium, and reads them as the daemon reads a notice. The first
// byte tells whether the writer keeps its end open after writing.
#include "classes/CCommandManager.h"
#include "classes/CStorageControl.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const size_t kReadSize = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 60000) { // what one write puts into an empty pipe
        return 0;
    }
    const bool writerStays = (data[0] & 1) != 0;
    const std::string written(reinterpret_cast<const char*>(data) + 1, size - 1);
    int ends[2];
    Check(::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0);
    Check(written.empty() ||
          ::write(ends[1], written.data(), written.size()) == static_cast<ssize_t>(written.size()));
    if (!writerStays) {
        ::close(ends[1]);
    }

    std::string text = "unchanged";
    const bool read = classes::ReadNotice(ends[0], text);
    // Only the last read counts; after full reads there may be nothing left.
    const size_t last = written.size() % kReadSize;
    if (last == 0 && writerStays) {
        Check(!read);
    } else {
        Check(read);
        Check(text == written.substr(written.size() - last));
        char rest = 0;
        Check(::read(ends[0], &rest, 1) <= 0);
    }
    const unsigned int command = classes::NoticeCommand(text);
    Check(command == (text == "mount\n"    ? classes::COMMAND_MOUNT
                      : text == "umount\n" ? classes::COMMAND_UMOUNT
                                           : 0u));
    ::close(ends[0]);
    if (writerStays) {
        ::close(ends[1]);
    }
    return 0;
}
