/*
 * Presents a descriptor, a stream buffer or memory as one run of bytes, seen through a window from
 * pvBegin to pvEnd with pvCur inside it. When the window is used up, pvRefill moves pvStart on by
 * its length and loads the next piece through pvReadSource. Append and pvSkipBeyond work window by
 * window and refill at once, so an empty window means the end.
 */
#include "pcl6/CByteCursor.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>

#include <unistd.h>

namespace pcl6 {

// The buffer holds at least one byte, since a read of 0 bytes would look like the end of the
// source.
CByteCursor::CByteCursor(std::streambuf& source, std::uint64_t size, std::size_t bufferSize)
    : pvSource(&source), pvDescriptor(-1), pvSize(size), pvUnread(size),
      pvBufferSize(std::max<std::size_t>(bufferSize, 1)), pvReadError(0),
      pvBuffer(new unsigned char[pvBufferSize]), pvStart(0), pvBegin(pvBuffer.get()),
      pvCur(pvBegin), pvEnd(pvBegin) {
    pvRefill();
}

CByteCursor::CByteCursor(int descriptor, std::uint64_t size, std::size_t bufferSize)
    : pvSource(nullptr), pvDescriptor(descriptor), pvSize(size), pvUnread(size),
      pvBufferSize(std::max<std::size_t>(bufferSize, 1)), pvReadError(0),
      pvBuffer(new unsigned char[pvBufferSize]), pvStart(0), pvBegin(pvBuffer.get()),
      pvCur(pvBegin), pvEnd(pvBegin) {
    pvRefill();
}

// With neither stream nor descriptor, pvRefill knows that this window is all there is.
CByteCursor::CByteCursor(const unsigned char* data, std::size_t size)
    : pvSource(nullptr), pvDescriptor(-1), pvSize(size), pvUnread(0), pvBufferSize(0),
      pvReadError(0), pvStart(0), pvBegin(data), pvCur(data), pvEnd(data + size) {}

std::int64_t CByteCursor::pvReadSource(std::size_t want) {
    char* const into = reinterpret_cast<char*>(pvBuffer.get());
    if (pvDescriptor >= 0) {
        for (;;) {
            const ssize_t got = ::read(pvDescriptor, into, want);
            if (got >= 0) {
                return got;
            }
            if (errno != EINTR) {
                // The error number must not be 0, because ReadFailed tests for exactly that.
                pvReadError = errno != 0 ? errno : EIO;
                return -1;
            }
        }
    }
    try {
        const std::streamsize got = pvSource->sgetn(into, static_cast<std::streamsize>(want));
        if (got < 0) {
            pvReadError = EIO;
            return -1;
        }
        return got;
    } catch (const std::bad_alloc&) {
        // This handler must stay before the general one, which would otherwise record a lack of
        // memory as a read error.
        throw;
    } catch (const std::exception&) {
        // A file stream reports a failed read by an exception.
        pvReadError = EIO;
        return -1;
    }
}

void CByteCursor::pvRefill() {
    // Must come before the pointers are reset: after a first window of 65536 bytes, pvStart goes
    // from 0 to 65536.
    pvStart += static_cast<std::uint64_t>(pvEnd - pvBegin);
    if (pvSource == nullptr && pvDescriptor < 0) {
        pvBegin = pvCur = pvEnd;
        return;
    }
    pvBegin = pvCur = pvEnd = pvBuffer.get();
    if (pvUnread == 0) {
        return;
    }
    const std::int64_t got =
        pvReadSource(static_cast<std::size_t>(std::min<std::uint64_t>(pvUnread, pvBufferSize)));
    if (got <= 0) {
        // The file is shorter than it was measured, or unreadable: it ends
        // here.
        pvUnread = 0;
        // Remaining() then gives 0 instead of promising bytes that cannot come.
        pvSize = pvStart;
        return;
    }
    // Subtracts what arrived, not what was asked for, so a short read leaves the rest for the next
    // refill.
    pvUnread -= static_cast<std::uint64_t>(got);
    pvEnd = pvBegin + got;
}

std::size_t CByteCursor::Append(std::vector<unsigned char>& out, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && !AtEnd()) {
        const std::size_t chunk =
            std::min<std::size_t>(count - taken, static_cast<std::size_t>(pvEnd - pvCur));
        // Copied before the refill, which overwrites the buffer.
        out.insert(out.end(), pvCur, pvCur + chunk);
        taken += chunk;
        pvCur += chunk;
        if (pvCur == pvEnd) {
            pvRefill();
        }
    }
    return taken;
}

// Skips by reading, not seeking: with 10 bytes buffered and a count of 25, it passes 10, refills,
// then passes up to 15 more.
std::uint64_t CByteCursor::pvSkipBeyond(std::uint64_t count) {
    std::uint64_t skipped = 0;
    while (skipped < count && !AtEnd()) {
        const std::uint64_t chunk =
            std::min<std::uint64_t>(count - skipped, static_cast<std::uint64_t>(pvEnd - pvCur));
        skipped += chunk;
        pvCur += chunk;
        if (pvCur == pvEnd) {
            pvRefill();
        }
    }
    return skipped;
}

} // namespace pcl6
