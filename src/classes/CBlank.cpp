#include "classes/CBlank.h"

#include <boost/scoped_array.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace classes {

namespace {

// Large enough that the checksum costs about what reading the file costs.
const std::size_t kChecksumBlock = 256 * 1024;

// A byte taken as a signed 8-bit value, sign-extended to 32 bits.
inline std::uint32_t SignExtend(std::uint32_t byte) {
    return byte - ((byte & 0x80u) << 1);
}

// Four bytes as a little-endian word.
inline std::uint32_t LoadWord(const unsigned char* bytes) {
    std::uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

// The running checksum of a file read block by block: each byte, signed,
// shifted left by 8 x (position mod 4) bits, summed modulo 2^32.
class CChecksum {
public:
    void Add(const unsigned char* data, std::size_t size) {
        std::size_t i = 0;
        // Single bytes up to the next position that is a multiple of 4.
        for (; i < size && pvPhase != 0; ++i) {
            AddByte(data[i]);
        }
        // Whole 4-byte groups as little-endian words. The signed bytes of a
        // group at bits 0, 8 and 16 each differ from the unsigned ones by their
        // sign bit moved one place up; the one at bit 24 overflows out.
        std::uint32_t words[2] = {0, 0};
        std::uint32_t signs[2] = {0, 0};
        for (; i + 8 <= size; i += 8) {
            const std::uint32_t first = LoadWord(data + i);
            const std::uint32_t second = LoadWord(data + i + 4);
            words[0] += first;
            signs[0] += first & 0x00808080u;
            words[1] += second;
            signs[1] += second & 0x00808080u;
        }
        for (; i + 4 <= size; i += 4) {
            const std::uint32_t word = LoadWord(data + i);
            words[0] += word;
            signs[0] += word & 0x00808080u;
        }
        pvSum += (words[0] + words[1]) - ((signs[0] + signs[1]) << 1);
        for (; i < size; ++i) {
            AddByte(data[i]);
        }
    }
    std::uint32_t Sum() const { return pvSum; }

private:
    void AddByte(unsigned char byte) {
        pvSum += SignExtend(byte) << (8 * pvPhase);
        pvPhase = (pvPhase + 1) & 3u;
    }

    std::uint32_t pvSum = 0;
    unsigned int pvPhase = 0;
};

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

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = ::write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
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
        const std::string path = directory + "/" + pvName;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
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
            // A read error ends the sum as the end of the file would.
            if (got <= 0) {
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
    std::ifstream in(path.c_str());
    if (!in) {
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size <= 0 || !in) {
        return false;
    }
    for (;;) {
        CBlank record;
        in >> record;
        if (!in.good()) {
            break;
        }
        list.push_back(record);
    }
    return true;
}

bool CBlank::WriteSpecificationFile(const std::string& path, const std::vector<CBlank>& list) {
    std::ostringstream text;
    for (const CBlank& blank : list) {
        text << blank << '\n';
    }
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // The data must be on the medium before the new name points at it.
    bool written = WriteAll(fd, text.str()) && ::fsync(fd) == 0;
    written = (::close(fd) == 0) && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace classes
