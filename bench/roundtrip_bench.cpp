// The daemon measured from outside, each figure without and with --metrics
// (argument 0 or 1) in the same run:
// - the round trip of one controller request: a request frame is written on
//   the master side of a pseudo-terminal whose slave the daemon serves, and
//   the clock stops when the 3-byte answer has been read back. A
//   pseudo-terminal has no baud-rate delay: on the kiosk's 9600-baud line the
//   seven bytes of request and answer alone take about 7.3 ms;
// - a print request of a 50 MB blank to a printer that is a regular file,
//   from the request to the answer, against `cat` of the same file, the two
//   taken by turns;
// - the processor time of the idle daemon over a minute, per hour.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "BenchSetup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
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

class Kiosk {
public:
    // metrics: with --metrics; blankBytes: a blank_000.prn of that many
    // random bytes (none when 0).
    explicit Kiosk(bool metrics, size_t blankBytes = 0) : pvMetrics(metrics) {
        char pattern[] = "/tmp/quorpel-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            pvError = "mkdtemp failed";
            return;
        }
        pvDir = pattern;
        mkdir((pvDir + "/blanks").c_str(), 0755);
        if (blankBytes > 0) {
            std::mt19937_64 random(20240501);
            std::vector<std::uint64_t> data(blankBytes / sizeof(std::uint64_t));
            std::generate(data.begin(), data.end(), random);
            std::ofstream out(Blank(), std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()),
                      static_cast<std::streamsize>(data.size() * sizeof(std::uint64_t)));
        }
        close(open((pvDir + "/printer").c_str(), O_WRONLY | O_CREAT, 0644));
        char name[256] = {0};
        int slave = -1;
        if (openpty(&pvMaster, &slave, name, nullptr, nullptr) != 0) {
            pvError = "openpty failed";
            return;
        }
        pvSlave = slave;
        struct termios raw;
        tcgetattr(pvMaster, &raw);
        cfmakeraw(&raw);
        tcsetattr(pvMaster, TCSANOW, &raw);
        // Another daemon owns the named pipe while it runs: wait for it.
        for (int tries = 0; access(kFifo, F_OK) == 0; ++tries) {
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
    pid_t Pid() const { return pvPid; }
    std::string Blank() const { return pvDir + "/blanks/blank_000.prn"; }
    std::string Printer() const { return pvDir + "/printer"; }
    std::string Scratch(const std::string& name) const { return pvDir + "/" + name; }

private:
    void pvStart(const std::string& port) {
        std::vector<std::string> words = {
            QUORPELD_BINARY, "-c", port, "-p", pvDir + "/printer", "-s", pvDir + "/blanks"};
        if (pvMetrics) {
            words.push_back("--metrics=" + pvDir + "/quorpeld.prom");
        }
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        const std::string log = pvDir + "/log";
        pvPid = fork();
        if (pvPid == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            for (int fd = 3; fd < 1024; ++fd) {
                close(fd);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Ready when a request is answered.
        const unsigned char request[4] = {0xFF, 0x03, 0x03, 0x05};
        unsigned char answer[3];
        for (int tries = 0; tries < 50; ++tries) {
            if (WriteFrame(pvMaster, request, sizeof request) &&
                ReadFrame(pvMaster, answer, sizeof answer, 200)) {
                return;
            }
        }
        pvError = "the daemon did not answer; see " + log;
    }

    bool pvMetrics;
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

// Sends request and waits up to timeoutMs for the answer; its result byte,
// or -1.
int Ask(int master, const unsigned char (&request)[4], int timeoutMs) {
    unsigned char answer[3];
    if (!WriteFrame(master, request, sizeof request) ||
        !ReadFrame(master, answer, sizeof answer, timeoutMs)) {
        return -1;
    }
    return answer[1];
}

// Processor time of process pid so far, in seconds, from its processor-time
// clock (nanoseconds; the clock ticks of /proc/PID/stat are too coarse for
// an idle minute).
double ProcessorSeconds(pid_t pid) {
    clockid_t clock;
    struct timespec spent = {};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &spent) != 0) {
        return 0;
    }
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

void BM_RequestRoundTrip(benchmark::State& state) {
    Kiosk kiosk(state.range(0) != 0);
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
        state.counters["median_per_line"] = median / lineTime;
        state.counters["p99_per_line"] = p99 / lineTime;
    }
}
BENCHMARK(BM_RequestRoundTrip)
    ->ArgName("metrics")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

void BM_PrintThroughDaemonAgainstCat(benchmark::State& state) {
    const size_t size = 50 * 1024 * 1024;
    Kiosk kiosk(state.range(0) != 0, size);
    if (!kiosk.Error().empty()) {
        state.SkipWithError(kiosk.Error().c_str());
        return;
    }
    // Print blank 0, and the mount notice that loaded it before.
    const unsigned char request[4] = {0xFF, 0x02, 0x00, 0x01};
    std::vector<double> printTimes;
    std::vector<double> catTimes;
    bool ok = true;
    const auto print = [&] { return Ask(kiosk.Master(), request, 30000) == 0; };
    const auto cat = [&] {
        return benchsetup::RunTo({"cat", kiosk.Blank()}, kiosk.Scratch("cat"));
    };
    for (auto _ : state) {
        double printed = 0;
        double catted = 0;
        if (printTimes.size() % 2 == 0) {
            printed = benchsetup::Seconds(print, ok);
            catted = benchsetup::Seconds(cat, ok);
        } else {
            catted = benchsetup::Seconds(cat, ok);
            printed = benchsetup::Seconds(print, ok);
        }
        printTimes.push_back(printed);
        catTimes.push_back(catted);
        state.SetIterationTime(printed);
    }
    if (!ok || std::filesystem::file_size(kiosk.Printer()) != size) {
        state.SkipWithError("a copy failed");
        return;
    }
    const double printMedian = benchsetup::Median(printTimes);
    const double catMedian = benchsetup::Median(catTimes);
    state.counters["print_median_ms"] = printMedian * 1000;
    state.counters["cat_median_ms"] = catMedian * 1000;
    state.counters["print_to_cat"] = printMedian / catMedian;
}
BENCHMARK(BM_PrintThroughDaemonAgainstCat)
    ->ArgName("metrics")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

void BM_IdleProcessorTime(benchmark::State& state) {
    Kiosk kiosk(state.range(0) != 0);
    if (!kiosk.Error().empty()) {
        state.SkipWithError(kiosk.Error().c_str());
        return;
    }
    const auto span = std::chrono::seconds(60);
    for (auto _ : state) {
        const double before = ProcessorSeconds(kiosk.Pid());
        std::this_thread::sleep_for(span);
        const double spent = ProcessorSeconds(kiosk.Pid()) - before;
        state.SetIterationTime(static_cast<double>(span.count()));
        state.counters["cpu_ms_per_hour"] = spent * 1000 * 3600 / static_cast<double>(span.count());
    }
}
BENCHMARK(BM_IdleProcessorTime)
    ->ArgName("metrics")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
