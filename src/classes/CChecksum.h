// The checksum of a blank, computed as its bytes go by: each byte taken as a
// signed 8-bit value, sign-extended, shifted left by 8 x (position mod 4) bits
// and summed modulo 2^32. The scan and the print share it, so that the bytes
// sent to the printer are summed exactly as the counted ones were.
#ifndef QUORPEL_CLASSES_CCHECKSUM_H
#define QUORPEL_CLASSES_CCHECKSUM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace classes {

class CChecksum {
public:
    // Adds the next size bytes of the file.
    void Add(const unsigned char* data, std::size_t size) {
        std::size_t i = 0;
        // Single bytes up to the next position that is a multiple of 4.
        for (; i < size && pvPhase != 0; ++i) {
            pvAddByte(data[i]);
        }
        // Whole 4-byte groups as little-endian words. The signed bytes of a
        // group at bits 0, 8 and 16 each differ from the unsigned ones by their
        // sign bit moved one place up; the one at bit 24 overflows out. So the
        // sum of the words, less twice the sum of their masked sign bits, is
        // the sum of the signed bytes; every lane and sum wraps modulo 2^32.
        std::uint32_t words = 0;
        std::uint32_t signs = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // 32 bytes at a time, in two vectors of four words (SSE2 or NEON):
        // the print sums each block of a blank as it copies it, at a small
        // part of the copy's cost.
        const Lanes mask = {kSignBits, kSignBits, kSignBits, kSignBits};
        Lanes laneWords[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        Lanes laneSigns[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        for (; i + 32 <= size; i += 32) {
            Lanes first;
            Lanes second;
            std::memcpy(&first, data + i, sizeof first);
            std::memcpy(&second, data + i + 16, sizeof second);
            laneWords[0] += first;
            laneSigns[0] += first & mask;
            laneWords[1] += second;
            laneSigns[1] += second & mask;
        }
        const Lanes allWords = laneWords[0] + laneWords[1];
        const Lanes allSigns = laneSigns[0] + laneSigns[1];
        for (int lane = 0; lane < 4; ++lane) {
            words += allWords[lane];
            signs += allSigns[lane];
        }
#endif
        for (; i + 4 <= size; i += 4) {
            const std::uint32_t word = pvLoadWord(data + i);
            words += word;
            signs += word & kSignBits;
        }
        pvSum += words - (signs << 1);
        for (; i < size; ++i) {
            pvAddByte(data[i]);
        }
    }
    std::uint32_t Sum() const {
        return pvSum;
    }

private:
    // Four words of 32 bits, added and masked lane by lane.
    typedef std::uint32_t Lanes __attribute__((vector_size(16)));
    // The sign bits of the bytes at bits 0, 8 and 16 of a word.
    static const std::uint32_t kSignBits = 0x00808080u;

    // A byte taken as a signed 8-bit value, sign-extended to 32 bits.
    static std::uint32_t pvSignExtend(std::uint32_t byte) {
        return byte - ((byte & 0x80u) << 1);
    }
    // Four bytes as a little-endian word.
    static std::uint32_t pvLoadWord(const unsigned char* bytes) {
        std::uint32_t word;
        std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap32(word);
#endif
        return word;
    }
    void pvAddByte(unsigned char byte) {
        pvSum += pvSignExtend(byte) << (8 * pvPhase);
        pvPhase = (pvPhase + 1) & 3u;
    }

    std::uint32_t pvSum = 0;
    unsigned int pvPhase = 0;
};

} // namespace classes

#endif
