// Soak tests of the controller line: garbage, a flood of requests, and medium
// notices arriving between requests. Every valid frame must be answered with
// the right result, and the daemon must end in order without leaking
// descriptors or leaving its pipe behind.
#include "KioskHelpers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

using namespace testsupport;
using namespace kiosktest;
using namespace std::chrono_literals;

namespace {

struct Request {
    unsigned char command;
    unsigned char argument;
    int expected;
};

// Blanks 1 to 3; what the daemon must answer for them.
const int kPages[] = {0, 1, 3, 2};
const int kSheets[] = {0, 1, 2, 2};

bool MakeThreeBlanks(const Kiosk& kiosk) {
    BlankSpec one;
    BlankSpec duplex = one;
    duplex.pages = 3;
    duplex.duplex = true;
    BlankSpec colour = one;
    colour.pages = 2;
    colour.device = "pxlcolor";
    return MakeBlank(kiosk.Blank(1), one) && MakeBlank(kiosk.Blank(2), duplex) &&
           MakeBlank(kiosk.Blank(3), colour);
}

// Requests whose answers do not depend on the medium being mounted or not.
std::vector<Request> SteadyRequests() {
    std::vector<Request> requests;
    for (unsigned char n = 1; n <= 3; ++n) {
        requests.push_back({1, n, kPages[n]});
        requests.push_back({4, n, kSheets[n]});
    }
    requests.push_back({1, 9, 0});   // no such blank
    requests.push_back({4, 200, 0}); // no such blank
    requests.push_back({2, 9, 1});   // print of no such blank
    requests.push_back({3, 1, 0});   // printer status: a regular file opens
    requests.push_back({3, 3, 0});   // clear queue
    requests.push_back({3, 0, 0});   // unknown request
    requests.push_back({7, 1, 0});   // unknown command
    return requests;
}

// Checks that every steady request is answered right; returns the failures.
int AskAll(Kiosk& kiosk) {
    int failures = 0;
    for (const Request& r : SteadyRequests()) {
        const int answer = kiosk.Ask(r.command, r.argument);
        if (answer != r.expected) {
            ++failures;
            ADD_FAILURE() << "request " << int(r.command) << "/" << int(r.argument) << " answered "
                          << answer << ", expected " << r.expected;
        }
    }
    return failures;
}

// 1 MiB of random bytes, in which no valid system-good request can hide: the
// first one after start would pause the daemon for 15 seconds.
std::vector<unsigned char> Garbage(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<unsigned char>(byte(random));
    }
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0x03 && bytes[i + 1] == 0x02 && bytes[i + 2] == 0x04) {
            bytes[i + 2] = 0x05;
        }
    }
    return bytes;
}

void ExpectOrderlyEnd(Kiosk& kiosk, int descriptors) {
    EXPECT_EQ(Descriptors(kiosk.Process()), descriptors) << "descriptors leaked";
    EXPECT_EQ(kiosk.Process().Stop(SIGINT), 0) << kiosk.Process().Stderr();
    EXPECT_FALSE(FileExists(kFifoPath)) << "the pipe was left behind";
}

} // namespace

TEST(SoakController, AnswersValidFramesAfterAMebibyteOfGarbage) {
    Kiosk kiosk;
    ASSERT_TRUE(MakeThreeBlanks(kiosk));
    ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
    ASSERT_EQ(AskAll(kiosk), 0);
    const int descriptors = Descriptors(kiosk.Process());

    // The daemon answers whatever valid frames the garbage happens to hold, so
    // read the line while writing.
    const std::vector<unsigned char> garbage = Garbage(1 << 20, 20261216);
    std::atomic<bool> writing{true};
    std::thread drain([&] {
        while (writing) {
            Drain(kiosk.Line());
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool written = WriteAll(kiosk.Line(), garbage);
    // Completes a frame the garbage may have started; zeros start none.
    const bool padded = WriteAll(kiosk.Line(), {0, 0, 0});
    writing = false;
    drain.join();
    ASSERT_TRUE(written && padded);
    ASSERT_TRUE(SettleLine(kiosk, 120s)) << "the daemon did not read all of the garbage";

    ASSERT_TRUE(kiosk.Process().Running());
    EXPECT_EQ(AskAll(kiosk), 0);
    const std::string log = kiosk.Process().Output();
    EXPECT_GT(CountOccurrences(log, "Read error of the data.\n"), 1000) << "garbage not read";
    EXPECT_EQ(CountOccurrences(log, "First start.\n"), 0);
    ExpectOrderlyEnd(kiosk, descriptors);
}

// A controller that sends its next request as soon as the answer is in, for
// 30 seconds (and at most 300000 requests); every answer is checked.
TEST(SoakController, FloodOfRequestsForThirtySeconds) {
    Kiosk kiosk;
    ASSERT_TRUE(MakeThreeBlanks(kiosk));
    ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
    const int descriptors = Descriptors(kiosk.Process());

    std::vector<Request> requests = SteadyRequests();
    requests.push_back({2, 2, 0}); // a print, each time the cycle comes round
    const auto end = std::chrono::steady_clock::now() + 30s;
    long sent = 0;
    long wrong = 0;
    while (std::chrono::steady_clock::now() < end && sent < 300000) {
        const Request& r = requests[static_cast<size_t>(sent) % requests.size()];
        const int answer = kiosk.Ask(r.command, r.argument);
        ++sent;
        if (answer != r.expected) {
            if (++wrong <= 5) {
                ADD_FAILURE() << "request #" << sent << " " << int(r.command) << "/"
                              << int(r.argument) << " answered " << answer << ", expected "
                              << r.expected;
            }
            if (answer < 0) {
                break; // no answer: the daemon is stuck or gone
            }
        }
    }
    std::printf("flood: %ld requests, %ld wrong answers\n", sent, wrong);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(sent, static_cast<long>(requests.size()));
    EXPECT_EQ(ReadFile(kiosk.Printer()), ReadFile(kiosk.Blank(2)));
    ExpectOrderlyEnd(kiosk, descriptors);
}

// Medium notices from the notifier while the controller keeps asking. Each
// answer is either the one for a mounted medium or the one for none, every
// notice is executed, and after the last mount the counts are back.
TEST(SoakController, NoticesInterleavedWithRequests) {
    Kiosk kiosk;
    ASSERT_TRUE(MakeThreeBlanks(kiosk));
    ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
    const int descriptors = Descriptors(kiosk.Process());

    const int rounds = 25;
    std::atomic<bool> done{false};
    std::atomic<int> notifyFailures{0};
    std::thread notifier([&] {
        for (int i = 0; i < rounds; ++i) {
            notifyFailures += Notify("umount") != 0;
            notifyFailures += Notify("mount") != 0;
        }
        done = true;
    });
    long asked = 0;
    long wrong = 0;
    while (!done || asked < 100) {
        const unsigned char n = static_cast<unsigned char>(1 + asked % 3);
        const bool sheets = (asked / 3) % 2 == 1;
        const int answer = kiosk.Ask(sheets ? 4 : 1, n);
        const int mounted = sheets ? kSheets[n] : kPages[n];
        ++asked;
        if (answer != mounted && answer != 0 && ++wrong <= 5) {
            ADD_FAILURE() << (sheets ? "sheets " : "pages ") << int(n) << " answered " << answer;
        }
        if (asked > 100000) {
            break;
        }
    }
    notifier.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(notifyFailures, 0);
    const std::string log = kiosk.Process().Output();
    EXPECT_EQ(CountOccurrences(log, "Receive the umount storage command.\n"), rounds);
    EXPECT_EQ(CountOccurrences(log, "Receive the mount storage command.\n"), rounds);
    EXPECT_EQ(CountOccurrences(log, "Unknown command\n"), 0);
    EXPECT_EQ(AskAll(kiosk), 0);
    ExpectOrderlyEnd(kiosk, descriptors);
}
