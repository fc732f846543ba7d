// The analyser's byte cursor: the one place that looks at the bytes of a blank.
// It reads an open file descriptor or a buffered binary stream through a large
// buffer of its own (or bytes already in memory), peeks the current byte,
// advances by one, tells the end, the offset of the current byte and how many
// bytes are left.
#ifndef QUORPEL_PCL6_CBYTECURSOR_H
#define QUORPEL_PCL6_CBYTECURSOR_H

#include <boost/scoped_array.hpp>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>
#include <vector>

namespace pcl6 {

class CByteCursor {
public:
    static const std::size_t DEFAULT_BUFFER = 64 * 1024;

    // Reads size bytes of source from its current position. The buffer is
    // filled on construction, so the first byte can be peeked at once.
    CByteCursor(std::streambuf& source, std::uint64_t size,
                std::size_t bufferSize = DEFAULT_BUFFER);
    // Reads size bytes of the open descriptor from its current offset; the
    // descriptor stays open and must outlive the cursor.
    CByteCursor(int descriptor, std::uint64_t size, std::size_t bufferSize = DEFAULT_BUFFER);
    // Reads size bytes at data, which must outlive the cursor.
    CByteCursor(const unsigned char* data, std::size_t size);
    CByteCursor(const CByteCursor&) = delete;
    CByteCursor& operator=(const CByteCursor&) = delete;

    // The buffer is refilled as soon as its last byte has been consumed, so the
    // cursor is at the end exactly when no byte is buffered.
    bool AtEnd() const { return pvCur == pvEnd; }
    // The current byte; only valid when not AtEnd().
    unsigned char Peek() const { return *pvCur; }
    // At the end of the stream this does nothing.
    void Advance() {
        if (pvCur != pvEnd && ++pvCur == pvEnd) {
            pvRefill();
        }
    }
    // Advance for a cursor known not to be at the end (its byte was peeked).
    void Next() {
        if (++pvCur == pvEnd) {
            pvRefill();
        }
    }

    // The bytes buffered from the current one on, for a reader that looks at
    // several at once: Buffered() points at the current byte, BufferedCount()
    // bytes follow it there (itself included), and Consume moves past count
    // of them (at most BufferedCount()).
    const unsigned char* Buffered() const { return pvCur; }
    std::size_t BufferedCount() const { return static_cast<std::size_t>(pvEnd - pvCur); }
    void Consume(std::size_t count) {
        pvCur += count;
        if (pvCur == pvEnd) {
            pvRefill();
        }
    }

    // Offset of the current byte from the start of the stream.
    std::uint64_t Offset() const { return pvStart + static_cast<std::uint64_t>(pvCur - pvBegin); }
    // Bytes from the current one to the end of the stream.
    std::uint64_t Remaining() const { return pvSize - Offset(); }
    // Whether the stream failed to deliver its bytes (a read error, such as a
    // medium taken away, or a directory); the cursor then stands at the end.
    bool ReadFailed() const { return pvReadError != 0; }
    // The system's error number of that failure (EIO for a stream, which tells
    // no number), 0 when every byte so far could be read.
    int ReadError() const { return pvReadError; }

    // Assembles WIDTH bytes into bits, least significant first. When the stream
    // ends early, bits holds the bytes that were there and false is returned.
    template <unsigned WIDTH>
    bool ReadLittleEndian(std::uint32_t& bits) {
        static_assert(WIDTH >= 1 && WIDTH <= 4, "a value is one to four bytes wide");
        bits = 0;
        if (pvEnd - pvCur > static_cast<std::ptrdiff_t>(WIDTH)) {
            for (unsigned i = 0; i < WIDTH; ++i) {
                bits |= static_cast<std::uint32_t>(pvCur[i]) << (8 * i);
            }
            pvCur += WIDTH;
            return true;
        }
        for (unsigned i = 0; i < WIDTH; ++i) {
            if (AtEnd()) {
                return false;
            }
            bits |= static_cast<std::uint32_t>(Peek()) << (8 * i);
            Advance();
        }
        return true;
    }

    // Appends up to count bytes to out and moves past them; returns how many
    // there were (fewer than count only at the end of the stream).
    std::size_t Append(std::vector<unsigned char>& out, std::size_t count);

    // Moves past up to count bytes without keeping them; returns how many
    // there were (fewer than count only at the end of the stream).
    std::uint64_t Skip(std::uint64_t count) {
        // Within the buffer (and short of its end, where it is refilled).
        if (count < static_cast<std::uint64_t>(pvEnd - pvCur)) {
            pvCur += count;
            return count;
        }
        return pvSkipBeyond(count);
    }

    // Hands the bytes through the next line feed, or to the end of the
    // stream, to take (pointer and count, in one or more pieces) and moves
    // past them.
    template <typename TAKE>
    void PassLine(TAKE&& take) {
        while (!AtEnd()) {
            const std::size_t available = static_cast<std::size_t>(pvEnd - pvCur);
            const void* found = std::memchr(pvCur, '\n', available);
            const std::size_t chunk =
                found == nullptr
                    ? available
                    : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - pvCur) +
                          1;
            take(reinterpret_cast<const char*>(pvCur), chunk);
            pvCur += chunk;
            if (pvCur == pvEnd) {
                pvRefill();
            }
            if (found != nullptr) {
                return;
            }
        }
    }

    // Appends the bytes through the next line feed, or to the end of the
    // stream, to line and moves past them.
    void TakeLine(std::string& line) {
        PassLine([&line](const char* bytes, std::size_t count) { line.append(bytes, count); });
    }

private:
    void pvRefill();
    std::uint64_t pvSkipBeyond(std::uint64_t count);

    // Reads up to want bytes of the source into the buffer; the count read, 0
    // at its end, or -1 with pvReadError set.
    std::int64_t pvReadSource(std::size_t want);

    std::streambuf* pvSource;
    int pvDescriptor; // -1 when the source is a stream or memory
    std::uint64_t pvSize;
    std::uint64_t pvUnread; // bytes of the source not yet buffered
    std::size_t pvBufferSize;
    int pvReadError;
    boost::scoped_array<unsigned char> pvBuffer;
    std::uint64_t pvStart; // offset of *pvBegin
    const unsigned char* pvBegin;
    const unsigned char* pvCur;
    const unsigned char* pvEnd;
};

} // namespace pcl6

#endif
