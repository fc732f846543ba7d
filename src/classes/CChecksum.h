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
        // sign bit moved one place up; the one at bit 24 overflows out.
        std::uint32_t words[2] = {0, 0};
        std::uint32_t signs[2] = {0, 0};
        for (; i + 8 <= size; i += 8) {
            const std::uint32_t first = pvLoadWord(data + i);
            const std::uint32_t second = pvLoadWord(data + i + 4);
            words[0] += first;
            signs[0] += first & 0x00808080u;
            words[1] += second;
            signs[1] += second & 0x00808080u;
        }
        for (; i + 4 <= size; i += 4) {
            const std::uint32_t word = pvLoadWord(data + i);
            words[0] += word;
            signs[0] += word & 0x00808080u;
        }
        pvSum += (words[0] + words[1]) - ((signs[0] + signs[1]) << 1);
        for (; i < size; ++i) {
            pvAddByte(data[i]);
        }
    }
    std::uint32_t Sum() const { return pvSum; }

private:
    // A byte taken as a signed 8-bit value, sign-extended to 32 bits.
    static std::uint32_t pvSignExtend(std::uint32_t byte) { return byte - ((byte & 0x80u) << 1); }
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
