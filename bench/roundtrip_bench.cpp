// Round trip of one controller request through the daemon: a request frame is
// written on the master side of a pseudo-terminal whose slave the daemon
// serves, and the clock stops when the 3-byte answer has been read back.
// A pseudo-terminal has no baud-rate delay: on the kiosk's 9600-baud line the
// seven bytes of request and answer alone take about 7.3 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const char* const kFifo = "/tmp/quorpeld";

// write may take only part of the frame, so done marks where the next attempt resumes. EAGAIN and
// EINTR are retried without a limit; any other error ends the call with false.
bool WriteFrame(int fd, const unsigned char* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Reads size bytes within timeoutMs; false when they did not all come.
bool ReadFrame(int fd, unsigned char* bytes, size_t size, int timeoutMs) {
    // One deadline covers the whole frame, so bytes that trickle in do not extend the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        struct pollfd item = {fd, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the deadline test, which alone decides
        // when to give up.
        if (poll(&item, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        const ssize_t got = read(fd, bytes + done, size - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
        }
    }
    return true;
}

// Owns the scratch directory, both ends of the pseudo-terminal and the daemon process. The
// constructor reports failure through Error(), which has to be checked before Master() is used;
// the destructor releases whatever had been set up by then, told by the -1 and empty initial
// values.
class Kiosk {
public:
    Kiosk() {
        char pattern[] = "/tmp/quorpel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            pvError = "mkdtemp failed";
            return;
        }
        pvDir = pattern;
        mkdir((pvDir + "/blanks").c_str(), 0755);
        close(open((pvDir + "/printer").c_str(), O_WRONLY | O_CREAT, 0644));
        char name[256] = {0};
        int slave = -1;
        if (openpty(&pvMaster, &slave, name, nullptr, nullptr) != 0) {
            pvError = "openpty failed";
            return;
        }
        // Keeping the slave open here prevents a hangup on the master while the daemon does not
        // have it open.
        pvSlave = slave;
        struct termios raw;
        tcgetattr(pvMaster, &raw);
        // Raw mode turns off echo, line buffering and signal characters. Without it the byte 0x03
        // in a request would be taken as Ctrl-C instead of reaching the daemon.
        cfmakeraw(&raw);
        tcsetattr(pvMaster, TCSANOW, &raw);
        // Another daemon owns the named pipe while it runs: wait for it.
        for (int tries = 0; access(kFifo, F_OK) == 0; ++tries) {
            // 600 waits of 100 ms make about one minute.
            if (tries == 600) {
                pvError = std::string(kFifo) + " exists: another quorpeld is running";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        pvStart(name);
    }

    ~Kiosk() {
        // The daemon is waited for before its directory is removed, so it no longer uses the files
        // there.
        if (pvPid > 0) {
            kill(pvPid, SIGINT);
            waitpid(pvPid, nullptr, 0);
        }
        if (pvMaster >= 0) {
            close(pvMaster);
        }
        if (pvSlave >= 0) {
            close(pvSlave);
        }
        if (!pvDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(pvDir, ignored);
        }
    }

    const std::string& Error() const { return pvError; }
    int Master() const { return pvMaster; }

private:
    void pvStart(const std::string& port) {
        std::vector<std::string> words = {
            QUORPELD_BINARY, "-c", port, "-p", pvDir + "/printer", "-s", pvDir + "/blanks"};
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        const std::string log = pvDir + "/log";
        // The argument vector and log path are built before the fork, leaving the child only
        // system calls to make before execv.
        pvPid = fork();
        if (pvPid == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            // Closes the inherited descriptors, among them the master side, which the daemon must
            // not hold open itself.
            for (int fd = 3; fd < 1024; ++fd) {
                close(fd);
            }
            execv(argv[0], argv.data());
            // _exit ends a child whose execv failed without running the parent's exit handlers or
            // flushing its copied buffers.
            _exit(127);
        }
        // Ready when a request is answered.
        const unsigned char request[4] = {0xFF, 0x03, 0x03, 0x05};
        unsigned char answer[3];
        // 50 tries of up to 200 ms each give the daemon about ten seconds to start.
        for (int tries = 0; tries < 50; ++tries) {
            if (WriteFrame(pvMaster, request, sizeof request) &&
                ReadFrame(pvMaster, answer, sizeof answer, 200)) {
                return;
            }
        }
        pvError = "the daemon did not answer; see " + log;
    }

    std::string pvDir;
    std::string pvError;
    int pvMaster = -1;
    int pvSlave = -1;
    pid_t pvPid = -1;
};

// samples must not be empty, as size() - 1 would wrap around. The index is rounded down: with 5000
// samples, 0.5 picks index 2499 and 0.99 picks index 4949. The copy taken by value is sorted, not
// the caller's vector.
double Percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

void BM_RequestRoundTrip(benchmark::State& state) {
    // Starting the daemon happens before the timed loop, and the destructor stops it on every
    // return path.
    Kiosk kiosk;
    if (!kiosk.Error().empty()) {
        state.SkipWithError(kiosk.Error().c_str());
        return;
    }
    // Page count of blank 5: a lookup, its log lines and the answer.
    const unsigned char request[4] = {0xFF, 0x01, 0x05, 0x05};
    unsigned char answer[3];
    std::vector<double> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!WriteFrame(kiosk.Master(), request, sizeof request) ||
            !ReadFrame(kiosk.Master(), answer, sizeof answer, 3000)) {
            state.SkipWithError("no answer");
            break;
        }
        // The time is taken before the bookkeeping below, so storing the sample does not count
        // towards it.
        const std::chrono::duration<double> spent = Clock::now() - start;
        state.SetIterationTime(spent.count());
        samples.push_back(spent.count() * 1e6);
    }
    if (!samples.empty()) {
        // Seven bytes of ten bits each (start, eight data, stop) at 9600 baud.
        const double lineTime = 7 * 10 * 1e6 / 9600.0;
        const double median = Percentile(samples, 0.5);
        const double p99 = Percentile(samples, 0.99);
        state.counters["median_us"] = median;
        state.counters["p99_us"] = p99;
        state.counters["line_9600_us"] = lineTime;
        // Shows the daemon's share next to the wire time of about 7291.7 us: a median of 729 us
        // would give roughly 0.1.
        state.counters["median_per_line"] = median / lineTime;
        state.counters["p99_per_line"] = p99 / lineTime;
    }
}
// The fixed count leaves about 50 samples above the 99th percentile, so a single outlier does not
// decide it.
BENCHMARK(BM_RequestRoundTrip)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
