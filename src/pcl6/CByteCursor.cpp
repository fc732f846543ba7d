#include "pcl6/CByteCursor.h"

#include <algorithm>
#include <exception>
#include <new>

namespace pcl6 {

CByteCursor::CByteCursor(std::streambuf& source, std::uint64_t size, std::size_t bufferSize)
    : pvSource(&source), pvSize(size), pvUnread(size),
      pvBufferSize(std::max<std::size_t>(bufferSize, 1)), pvReadFailed(false),
      pvBuffer(new unsigned char[pvBufferSize]), pvStart(0), pvBegin(pvBuffer.get()),
      pvCur(pvBegin), pvEnd(pvBegin) {
    pvRefill();
}

CByteCursor::CByteCursor(const unsigned char* data, std::size_t size)
    : pvSource(nullptr), pvSize(size), pvUnread(0), pvBufferSize(0), pvReadFailed(false),
      pvStart(0), pvBegin(data), pvCur(data), pvEnd(data + size) {}

void CByteCursor::pvRefill() {
    pvStart += static_cast<std::uint64_t>(pvEnd - pvBegin);
    if (pvSource == nullptr) {
        pvBegin = pvCur = pvEnd;
        return;
    }
    pvBegin = pvCur = pvEnd = pvBuffer.get();
    if (pvUnread == 0) {
        return;
    }
    const std::streamsize want =
        static_cast<std::streamsize>(std::min<std::uint64_t>(pvUnread, pvBufferSize));
    std::streamsize got = 0;
    try {
        got = pvSource->sgetn(reinterpret_cast<char*>(pvBuffer.get()), want);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // A file stream reports a failed read by an exception.
        pvReadFailed = true;
        got = 0;
    }
    if (got <= 0) {
        // The stream is shorter than it was measured, or unreadable: it ends
        // here.
        if (got < 0) {
            pvReadFailed = true;
        }
        pvUnread = 0;
        pvSize = pvStart;
        return;
    }
    pvUnread -= static_cast<std::uint64_t>(got);
    pvEnd = pvBegin + got;
}

std::size_t CByteCursor::Append(std::vector<unsigned char>& out, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && !AtEnd()) {
        const std::size_t chunk =
            std::min<std::size_t>(count - taken, static_cast<std::size_t>(pvEnd - pvCur));
        out.insert(out.end(), pvCur, pvCur + chunk);
        taken += chunk;
        pvCur += chunk;
        if (pvCur == pvEnd) {
            pvRefill();
        }
    }
    return taken;
}

void CByteCursor::TakeLine(std::string& line) {
    while (!AtEnd()) {
        const std::size_t available = static_cast<std::size_t>(pvEnd - pvCur);
        const void* found = std::memchr(pvCur, '\n', available);
        const std::size_t chunk =
            found == nullptr
                ? available
                : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - pvCur) + 1;
        line.append(reinterpret_cast<const char*>(pvCur), chunk);
        pvCur += chunk;
        if (pvCur == pvEnd) {
            pvRefill();
        }
        if (found != nullptr) {
            return;
        }
    }
}

} // namespace pcl6
