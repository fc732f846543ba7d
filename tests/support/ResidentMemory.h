// The resident memory of this process as the kernel counts it, for the tests
// and the benchmarks that measure what one analysis takes. Header only, so
// that a benchmark program uses it without the tests' support library.
#ifndef QUORPEL_TESTS_RESIDENTMEMORY_H
#define QUORPEL_TESTS_RESIDENTMEMORY_H

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace testsupport {

// A field of /proc/self/status in KiB ("VmRSS:" resident now, "VmHWM:" the
// highest resident so far); -1 when it cannot be read.
inline long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

} // namespace testsupport

#endif
