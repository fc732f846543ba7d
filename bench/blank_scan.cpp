// Start-up scan of a blank directory of 200 dense blanks of about 1 MB each:
// with no blanksInfo.txt (every blank analysed and the file written, as the
// daemon does at start-up), with a current blanksInfo.txt (checksums only),
// and a plain byte loop over the same files (an istreambuf_iterator loop as a
// program built with -O2 has it) for comparison. Prints the medians and their
// ratios to the byte loop. (cat is no reference: it copies files that the page
// cache holds at memory speed, without looking at a byte.)
//
// The blanks are a real manual (the PDF that the Debian package libtasn1-doc
// ships) rendered by Ghostscript: text and outlines drawn operator by
// operator, a few bytes each, as real forms are.
#include "BenchSetup.h"

#include "classes/CBlankSources.h"
#include "classes/Constants.h"
#include "sys/CLog.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int kBlanks = 200;
std::string gDirectory;

// A multi-page manual installed with its Debian documentation package.
const char* const MANUAL_PDF = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

bool MakeBlank(const std::string& path, const std::string& device, const std::string& pages) {
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device + " " + pages +
                                " -sOutputFile='" + path + "' '" + MANUAL_PDF + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && fs::exists(path);
}

// Four different blanks, copied round robin to blank_000.prn .. blank_199.prn.
bool MakeDirectory() {
    char tmpl[] = "/tmp/quorpel-bench-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        return false;
    }
    gDirectory = tmpl;
    std::vector<std::string> models;
    // The whole manual in black and white and in colour, and each without
    // its first pages.
    const char* const devices[] = {"pxlmono", "pxlcolor", "pxlmono", "pxlcolor"};
    const char* const pages[] = {"", "", "-dFirstPage=3", "-dFirstPage=5"};
    for (int i = 0; i < 4; ++i) {
        models.push_back(gDirectory + "/model" + std::to_string(i));
        if (!MakeBlank(models.back(), devices[i], pages[i])) {
            return false;
        }
    }
    for (int i = 0; i < kBlanks; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "blank_%03d.prn", i);
        fs::copy_file(models[i % 4], gDirectory + "/" + name);
    }
    for (const std::string& model : models) {
        fs::remove(model);
    }
    std::printf("%d blanks of %ju bytes (and %ju, %ju, %ju) in %s\n", kBlanks,
                fs::file_size(gDirectory + "/blank_000.prn"),
                fs::file_size(gDirectory + "/blank_001.prn"),
                fs::file_size(gDirectory + "/blank_002.prn"),
                fs::file_size(gDirectory + "/blank_003.prn"), gDirectory.c_str());
    // The cache file for the cached scan.
    classes::CBlankSources sources;
    std::vector<bool> analysed;
    sources.Survey(gDirectory, true, analysed);
    return fs::exists(gDirectory + "/" + SPECIFICATION_FILE);
}

// Surveys the blank directory as the daemon does, writing blanksInfo.txt when
// asked; the number of blanks that were analysed afresh.
int Scan(benchmark::State& state, bool writeCache) {
    classes::CBlankSources sources;
    std::vector<bool> analysed;
    const int count = sources.Survey(gDirectory, writeCache, analysed);
    int fresh = 0;
    for (const bool flag : analysed) {
        fresh += flag ? 1 : 0;
    }
    if (count != kBlanks) {
        state.SkipWithError("not every blank was found");
    }
    return fresh;
}

// The daemon's start-up on a medium without blanksInfo.txt: every blank is
// analysed and the file is written.
void BM_ScanUncached(benchmark::State& state) {
    const std::string info = gDirectory + "/" + SPECIFICATION_FILE;
    fs::rename(info, info + ".keep");
    for (auto _ : state) {
        if (Scan(state, true) != kBlanks || !fs::exists(info)) {
            state.SkipWithError("a blank was not analysed, or blanksInfo.txt not written");
        }
        state.PauseTiming();
        fs::remove(info);
        state.ResumeTiming();
    }
    fs::rename(info + ".keep", info);
}

void BM_ScanCached(benchmark::State& state) {
    for (auto _ : state) {
        if (Scan(state, false) != 0) {
            state.SkipWithError("a blank was analysed");
        }
    }
}

// Every byte of the file, one by one, through a buffered file stream.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O2")))
#endif
unsigned long
SumBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned long sum = 0;
    for (std::istreambuf_iterator<char> byte(in), end; byte != end; ++byte) {
        sum += static_cast<unsigned char>(*byte);
    }
    return sum;
}

void BM_ByteLoop(benchmark::State& state) {
    std::vector<std::string> paths;
    for (int i = 0; i < kBlanks; ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "blank_%03d.prn", i);
        paths.push_back(gDirectory + "/" + name);
    }
    for (auto _ : state) {
        unsigned long sum = 0;
        for (const std::string& path : paths) {
            sum += SumBytes(path);
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_ScanUncached)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_ScanCached)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(9);
BENCHMARK(BM_ByteLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// Keeps the median of every benchmark beside the usual console output.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(reports);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> defaults = {"--benchmark_enable_random_interleaving=true"};
    std::vector<char*> args = benchsetup::WithDefaults(argc, argv, defaults);
    benchsetup::StayOnThisCore();
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (!MakeDirectory()) {
        std::fprintf(stderr, "blank_scan: cannot make the blank directory\n");
        return 1;
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double loop = reporter.medians["BM_ByteLoop"];
    std::printf("\nmedians (ms): uncached scan %.1f, cached scan %.1f, byte loop %.1f\n",
                reporter.medians["BM_ScanUncached"], reporter.medians["BM_ScanCached"], loop);
    if (loop > 0) {
        std::printf("ratios to the byte loop: uncached %.2f, cached %.2f\n",
                    reporter.medians["BM_ScanUncached"] / loop,
                    reporter.medians["BM_ScanCached"] / loop);
    }
    fs::remove_all(gDirectory);
    benchmark::Shutdown();
    return 0;
}
