// Processor time of the idle daemon per hour with the printer asked every
// 30 s while idle (--status-interval=30, the default) and never
// (--status-interval=0), a minute of each, measured on the thread that runs
// the daemon's manager. The printer is a regular file whose one status
// request is replaced by an answer "ready", so that the file counts as a
// printer that reports its state: every question opens and closes it as
// with a real printer. The log is left in memory (no console).
#include "classes/CBlankSources.h"
#include "classes/CJournalRecord.h"
#include "classes/CManager.h"
#include "classes/CMetrics.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"
#include "sys/CCommandLine.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pthread.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<long> gAsked{0};

bool Ready(int, int& status) {
    ++gAsked;
    status = 0x18;
    return true;
}

int Dropped(const struct iovec*, int) {
    return 0;
}

double ThreadSeconds(pthread_t thread) {
    clockid_t clock;
    struct timespec spent = {};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &spent) != 0) {
        return 0;
    }
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

void BM_IdleWithStatusInterval(benchmark::State& state) {
    if (access("/tmp/quorpeld", F_OK) == 0) {
        state.SkipWithError("/tmp/quorpeld exists: another quorpeld is running");
        return;
    }
    char pattern[] = "/tmp/quorpel-bench-XXXXXX";
    const std::string directory = mkdtemp(pattern) != nullptr ? pattern : "";
    int master = -1;
    int slave = -1;
    char port[256] = {0};
    if (directory.empty() || openpty(&master, &slave, port, nullptr, nullptr) != 0) {
        state.SkipWithError("no scratch directory or pseudo-terminal");
        return;
    }
    close(open((directory + "/printer").c_str(), O_WRONLY | O_CREAT, 0644));
    classes::gAskPrinterStatus = &Ready;
    classes::gJournalSend = &Dropped;
    std::vector<std::string> words = {"quorpeld",
                                      "-c",
                                      port,
                                      "-p",
                                      directory + "/printer",
                                      "-s",
                                      directory + "/blanks",
                                      "--status-interval=" + std::to_string(state.range(0))};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    sys::CCommandLinePtr commandLine(new sys::CCommandLine());
    const auto span = std::chrono::seconds(60);
    {
        classes::CManager manager;
        if (!commandLine->Parse(static_cast<int>(words.size()), argv.data(), &gPrinterOption,
                                &gControllerOption, &gSourcesOption, &gStatusIntervalOption,
                                &gMetricsOption, static_cast<const sys::COption*>(nullptr)) ||
            !manager.Inicialize(commandLine)) {
            state.SkipWithError("the manager did not start");
        } else {
            bool running = true;
            std::thread loop([&] { manager.Run(running); });
            for (auto _ : state) {
                const long asked = gAsked;
                const double before = ThreadSeconds(loop.native_handle());
                std::this_thread::sleep_for(span);
                const double spent = ThreadSeconds(loop.native_handle()) - before;
                state.SetIterationTime(static_cast<double>(span.count()));
                state.counters["cpu_ms_per_hour"] =
                    spent * 1000 * 3600 / static_cast<double>(span.count());
                state.counters["questions"] = static_cast<double>(gAsked - asked);
            }
            *static_cast<volatile bool*>(&running) = false;
            loop.join();
        }
    }
    close(master);
    close(slave);
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_IdleWithStatusInterval)
    ->ArgName("interval")
    ->Arg(0)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
