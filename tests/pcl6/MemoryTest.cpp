// The memory of one analysis does not grow with the file: a hostile blank of
// tags one or two bytes each is counted in the memory of a small one.
#include "PclFixtures.h"
#include "ResidentMemory.h"
#include "TestSupport.h"

#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using pclfixtures::Blank;
using pclfixtures::Hex;
using testsupport::StatusKilobytes;

namespace {

std::string Repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) {
        out += piece;
    }
    return out;
}

struct CPeak {
    bool analysed = false;
    int code = -1;
    long pages = -1;
    long sheets = -1;
    long baselineKb = -1; // resident before the analysis
    long peakKb = -1;     // highest resident during it
};

// Analyses path in a child process and measures its peak resident memory
// against what it had resident before.
CPeak AnalyseInChild(const std::string& path) {
    CPeak peak;
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "pipe";
        return peak;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        CPeak child;
        child.baselineKb = StatusKilobytes("VmRSS:");
        // The high-water mark starts again from here.
        std::ofstream("/proc/self/clear_refs") << "5";
        child.analysed = pcl6::Disassemble(path.c_str(), nullptr, nullptr);
        child.code = pcl6::gLastError;
        const std::pair<long, long> counted = pclfixtures::CountedPages();
        child.pages = counted.first;
        child.sheets = counted.second;
        child.peakKb = StatusKilobytes("VmHWM:");
        const ssize_t written = ::write(fds[1], &child, sizeof(child));
        ::_exit(written == static_cast<ssize_t>(sizeof(child)) ? 0 : 1);
    }
    ::close(fds[1]);
    const ssize_t got = ::read(fds[0], &peak, sizeof(peak));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(static_cast<ssize_t>(sizeof(peak)), got);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return peak;
}

// 20 MB of tags of one or two bytes each: analysed, with their true counts,
// in no more memory than a few megabytes above what the process held before.
TEST(Memory, HostileBlanksAreCountedInConstantMemory) {
    const std::size_t size = 20u << 20;
    const long pairs = static_cast<long>(size / 2);
    struct Case {
        const char* what;
        std::string stream;
        std::string pjl;
        std::pair<long, long> counted;
    };
    const Case cases[] = {
        {"BeginPage and EndPage pairs",
         Repeated(Hex("43 44"), size),
         "@PJL SET DUPLEX=ON\n",
         {pairs, pairs / 2}},
        {"PJL lines", "", Repeated("@\n", size), {0, 0}},
        {"attributes before one operator",
         Repeated(Hex("C0 00 F8 28"), size) + Hex("43 44"),
         "",
         {1, 1}},
        {"long PJL line", "", "@PJL SET DUPLEX " + std::string(size, ' ') + "= ON\n", {0, 0}},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("hostile.prn");
        testsupport::WriteFile(path, Blank(c.stream, c.pjl));
        const CPeak peak = AnalyseInChild(path);
        std::printf("%s: %s (code %d), peak %ld KiB above a baseline of %ld KiB\n", c.what,
                    peak.analysed ? "analysed" : "failed", peak.code, peak.peakKb - peak.baselineKb,
                    peak.baselineKb);
        EXPECT_TRUE(peak.analysed) << c.what << ": code " << peak.code;
        EXPECT_EQ(c.counted, std::make_pair(peak.pages, peak.sheets)) << c.what;
        ASSERT_GT(peak.baselineKb, 0) << c.what;
        ASSERT_GE(peak.peakKb, peak.baselineKb) << c.what;
#if defined(__SANITIZE_ADDRESS__) || defined(QUORPEL_EMULATED)
        // AddressSanitizer adds shadow memory of its own, and under user-mode
        // emulation the emulator's code cache is resident in the same
        // process: the bound holds for the plain native build.
#else
        EXPECT_LE(peak.peakKb - peak.baselineKb, 4 * 1024) << c.what;
#endif
        std::remove(path.c_str());
    }
}

} // namespace
