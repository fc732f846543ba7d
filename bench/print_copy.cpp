// The copy of a 50 MB blank to a printer that is a regular file, against
// `cat blank > printer` on the same file. The two run alternately in every
// iteration; the counters give the median of each and their ratio.
#include "BenchSetup.h"
#include "classes/CBlank.h"
#include "classes/CPrintSpool.h"
#include "sys/CCommandLine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// This is 52,428,800 bytes, a multiple of eight, so the random words below fill the file exactly
// and its size can be compared with this constant.
const size_t kBlankSize = 50 * 1024 * 1024;
const char kBlankName[] = "blank_000.prn";

// mkdtemp replaces the X characters in place, so the pattern has to be a writable array. The
// result is empty on failure, and otherwise the caller has to remove the directory.
std::string MakeScratchDirectory() {
    char pattern[] = "/tmp/quorpel-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made == nullptr ? std::string() : std::string(made);
}

// The fixed seed gives the same bytes in every run, so runs copy identical content.
void WriteRandomBlank(const std::string& path) {
    std::mt19937_64 random(20240501);
    std::vector<std::uint64_t> data(kBlankSize / sizeof(std::uint64_t));
    std::generate(data.begin(), data.end(), random);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size() * sizeof(std::uint64_t)));
}

// Runs `cat source > target`; true when cat succeeded.
bool Cat(const std::string& source, const std::string& target) {
    // The time measured for this includes starting the process and waiting for its exit, not the
    // copying alone.
    return benchsetup::RunTo({"cat", source}, target);
}

void BM_PrintAgainstCat(benchmark::State& state) {
    const std::string directory = MakeScratchDirectory();
    if (directory.empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string blank = directory + "/" + kBlankName;
    const std::string printer = directory + "/printer";
    const std::string catTarget = directory + "/cat-output";
    WriteRandomBlank(blank);
    // The spool opens its printer, never creates it.
    std::ofstream(printer).close();

    std::string program = "bench", option = "-p", value = printer;
    char* argv[] = {&program[0], &option[0], &value[0], nullptr};
    sys::CCommandLinePtr commandLine(new sys::CCommandLine());
    classes::CPrintSpool spool;
    if (!commandLine->Parse(3, argv, &gPrinterOption, static_cast<const sys::COption*>(nullptr)) ||
        !spool.Initialize(commandLine)) {
        state.SkipWithError("printer not initialised");
        std::filesystem::remove_all(directory);
        return;
    }
    const classes::CBlank form(kBlankName);

    std::vector<double> printTimes;
    std::vector<double> catTimes;
    bool ok = true;
    for (auto _ : state) {
        // Alternate which one goes first, so neither always finds a warmer cache.
        double print = 0;
        double cat = 0;
        if (printTimes.size() % 2 == 0) {
            print = benchsetup::Seconds([&] { return spool.Print(directory, form); }, ok);
            cat = benchsetup::Seconds([&] { return Cat(blank, catTarget); }, ok);
        } else {
            cat = benchsetup::Seconds([&] { return Cat(blank, catTarget); }, ok);
            print = benchsetup::Seconds([&] { return spool.Print(directory, form); }, ok);
        }
        printTimes.push_back(print);
        catTimes.push_back(cat);
        state.SetIterationTime(print);
    }
    if (!ok || std::filesystem::file_size(printer) != kBlankSize) {
        state.SkipWithError("a copy failed");
    } else {
        const double printMedian = benchsetup::Median(printTimes);
        const double catMedian = benchsetup::Median(catTimes);
        state.counters["print_median_ms"] = printMedian * 1000;
        state.counters["cat_median_ms"] = catMedian * 1000;
        state.counters["print_to_cat"] = printMedian / catMedian;
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlankSize));
    }
    std::filesystem::remove_all(directory);
}

// Manual time makes the library use SetIterationTime instead of timing the whole loop body, which
// also contains cat.
BENCHMARK(BM_PrintAgainstCat)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
