// The memory of one analysis is bounded: a blank whose tag list would take
// more than the budget fails with code 13, the next blank of the batch is
// analysed as usual, and a hostile blank of tags one or two bytes each never
// takes more than the budget, however large it is.
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using pclfixtures::Blank;
using pclfixtures::Calls;
using pclfixtures::Hex;
using pclfixtures::Record;
using pclfixtures::Session;

namespace {

std::string Repeated(const std::string& piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) {
        out += piece;
    }
    return out;
}

class MemoryBudget : public ::testing::Test {
protected:
    void TearDown() override {
        pcl6::SetTagMemoryBudget(0);
        pcl6::EndDisassemble();
    }

    // Analyses contents as the next file of the batch; pages and sheets, or
    // (-1, -1) when it fails.
    std::pair<long, long> Count(const std::string& contents) {
        const std::string path = pvDir.File("blank.prn");
        testsupport::WriteFile(path, contents);
        calls.clear();
        if (!pcl6::Disassemble(path.c_str(), Record, &calls)) {
            return {-1, -1};
        }
        return pclfixtures::CountedPages();
    }

    Calls calls;

private:
    testsupport::TempDir pvDir;
};

TEST_F(MemoryBudget, DefaultIsTheNamedConstant) {
    EXPECT_EQ(256ull << 20, pcl6::MAX_TAG_MEMORY);
    EXPECT_EQ(pcl6::MAX_TAG_MEMORY, pcl6::TagMemoryBudget());
    pcl6::SetTagMemoryBudget(1 << 20);
    EXPECT_EQ(1u << 20, pcl6::TagMemoryBudget());
    pcl6::SetTagMemoryBudget(0);
    EXPECT_EQ(pcl6::MAX_TAG_MEMORY, pcl6::TagMemoryBudget());
}

// Under a budget of 256 KiB for the tag list: 16384 entries of 16 bytes, or
// some hundreds of text lines (the pool's slabs of 64 KiB count as they are
// taken).
TEST_F(MemoryBudget, BlankOverTheBudgetFailsAndTheNextIsCounted) {
    const std::uint64_t budget = pcl6::READER_MEMORY + 256 * 1024;
    struct Case {
        const char* what;
        std::string contents;
        bool fits;
    };
    const Case cases[] = {
        {"pages within the budget", Blank(Repeated(Hex("43 44"), 2 * 3000)), true},
        {"pages beyond the budget", Blank(Repeated(Hex("43 44"), 2 * 20000)), false},
        {"operators beyond the budget", Blank(Session(1) + Repeated(Hex("61 60"), 40000)), false},
        {"embedded data beyond the budget", Blank(Repeated(Hex("FB 01 00"), 3 * 20000)), false},
        {"lines within the budget", Blank("", Repeated("@PJL COMMENT short\n", 19 * 100)), true},
        {"short lines beyond the budget", Blank("", Repeated("@\n", 2 * 4000)), false},
        {"long lines beyond the budget",
         Blank("", Repeated("@PJL COMMENT " + std::string(200, 'x') + "\n", 214 * 1000)), false},
    };
    const std::string good = Blank(Session(3), "@PJL SET DUPLEX=ON\n");
    for (const Case& c : cases) {
        pcl6::SetTagMemoryBudget(budget);
        const std::pair<long, long> counted = Count(c.contents);
        if (c.fits) {
            EXPECT_NE(-1L, counted.first) << c.what << ": code " << pcl6::gLastError;
        } else {
            EXPECT_EQ(std::make_pair(-1L, -1L), counted) << c.what;
            EXPECT_EQ(13, pcl6::gLastError) << c.what;
            ASSERT_FALSE(calls.empty()) << c.what;
            EXPECT_EQ(std::make_pair(0u, -1), calls.back()) << c.what;
        }
        // The next blank of the same batch, under the same budget.
        EXPECT_EQ(std::make_pair(3L, 2L), Count(good)) << "after " << c.what;
        EXPECT_EQ(0, pcl6::gLastError) << "after " << c.what;
    }
}

long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

struct CPeak {
    bool analysed = false;
    int code = -1;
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

// 20 MB of tags of one or two bytes each: at the sizes of the tag objects
// before the budget, some gigabytes. Either they are analysed, or the blank
// fails with 13; the memory stays within the budget.
TEST_F(MemoryBudget, HostileBlanksStayWithinTheBudget) {
    const std::size_t size = 20u << 20;
    struct Case {
        const char* what;
        std::string stream;
        std::string pjl;
    };
    const Case cases[] = {
        {"BeginPage and EndPage pairs", Repeated(Hex("43 44"), size), ""},
        {"PJL lines", "", Repeated("@\n", size)},
        {"attributes before one operator", Repeated(Hex("C0 00 F8 28"), size) + Hex("43 44"), ""},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("hostile.prn");
        testsupport::WriteFile(path, Blank(c.stream, c.pjl));
        const CPeak peak = AnalyseInChild(path);
        std::printf("%s: %s (code %d), peak %ld KiB above a baseline of %ld KiB\n", c.what,
                    peak.analysed ? "analysed" : "failed", peak.code, peak.peakKb - peak.baselineKb,
                    peak.baselineKb);
        EXPECT_TRUE(peak.analysed || peak.code == 13) << c.what << ": code " << peak.code;
        ASSERT_GT(peak.baselineKb, 0) << c.what;
        ASSERT_GE(peak.peakKb, peak.baselineKb) << c.what;
#if defined(__SANITIZE_ADDRESS__) || defined(QUORPEL_EMULATED)
        // AddressSanitizer keeps freed blocks resident in its quarantine and
        // adds shadow memory of its own, and under user-mode emulation the
        // emulator's code cache is resident in the same process: the bound
        // holds for the plain native build.
#else
        EXPECT_LE(static_cast<std::uint64_t>(peak.peakKb - peak.baselineKb) * 1024,
                  pcl6::MAX_TAG_MEMORY)
            << c.what;
#endif
        std::remove(path.c_str());
    }
}

} // namespace
