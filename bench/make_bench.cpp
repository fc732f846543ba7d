// quorpel-blankset make on a 10-page PDF (the first ten pages of the manual
// that the Debian package libtasn1-doc ships), against Ghostscript alone with
// the same options making the same blank. The two run alternately in every
// iteration; the counters give the median of each, their ratio, and the
// ratio of the processor time that each takes (make runs a second
// Ghostscript, which counts the pages, beside the conversion, and reads the
// blank back with the analyser). The program is not kept on one core: the
// command's two runs of Ghostscript overlap as they do for its user.
//
//   make_bench [benchmark options]
#include "BenchSetup.h"
#include "MakeBlanks.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const MANUAL_PDF = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

std::string MakeScratchDirectory() {
    char pattern[] = "/tmp/quorpel-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made == nullptr ? std::string() : std::string(made);
}

// Processor seconds of the children that have ended so far.
double ChildSeconds() {
    struct rusage usage;
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double OwnSeconds() {
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_MakeAgainstGhostscript(benchmark::State& state, bool duplex) {
    const std::string directory = MakeScratchDirectory();
    if (directory.empty()) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string document = directory + "/form.pdf";
    const std::string output = directory + "/set";
    const std::string alone = directory + "/alone.prn";
    // The manual's outline points past page 10: Ghostscript says so, and
    // drops those links.
    const std::string extract = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dFirstPage=1 "
                                "-dLastPage=10 -sOutputFile='" +
                                document + "' " + MANUAL_PDF + " >/dev/null 2>&1";
    if (std::system(extract.c_str()) != 0) {
        state.SkipWithError("no 10-page PDF (is libtasn1-doc installed?)");
        std::filesystem::remove_all(directory);
        return;
    }
    // The options that make gives the PCL XL device for this document.
    std::vector<std::string> ghostscript = {"gs",
                                            "-q",
                                            "-dSAFER",
                                            "-dBATCH",
                                            "-dNOPAUSE",
                                            "-dNOINTERACTIVE",
                                            "-dPDFSTOPONERROR",
                                            "-sDEVICE=pxlmono",
                                            "-dNumCopies=1"};
    std::vector<std::string> make = {document, "--output", output, "--force"};
    if (duplex) {
        ghostscript.insert(ghostscript.end(), {"-dDuplex=true", "-dTumble=false"});
        make.push_back("--duplex");
    }
    ghostscript.insert(ghostscript.end(), {"-sOutputFile=" + alone, "-f" + document});

    std::vector<double> makeTimes;
    std::vector<double> aloneTimes;
    std::vector<double> makeProcessor;
    std::vector<double> aloneProcessor;
    bool ok = true;
    const auto runMake = [&] {
        std::ostringstream out;
        std::ostringstream err;
        const double before = ChildSeconds() + OwnSeconds();
        const double seconds =
            benchsetup::Seconds([&] { return blankset::RunMake(make, out, err) == 0; }, ok);
        makeProcessor.push_back(ChildSeconds() + OwnSeconds() - before);
        makeTimes.push_back(seconds);
        return seconds;
    };
    const auto runAlone = [&] {
        const double before = ChildSeconds();
        const double seconds =
            benchsetup::Seconds([&] { return benchsetup::RunTo(ghostscript, "/dev/null"); }, ok);
        aloneProcessor.push_back(ChildSeconds() - before);
        aloneTimes.push_back(seconds);
    };
    for (auto _ : state) {
        // Alternate which one goes first, so neither always finds a warmer cache.
        double seconds = 0;
        if (makeTimes.size() % 2 == 0) {
            seconds = runMake();
            runAlone();
        } else {
            runAlone();
            seconds = runMake();
        }
        state.SetIterationTime(seconds);
    }
    if (!ok) {
        state.SkipWithError("a conversion failed");
    } else {
        const double makeMedian = benchsetup::Median(makeTimes);
        const double aloneMedian = benchsetup::Median(aloneTimes);
        state.counters["make_median_ms"] = makeMedian * 1000;
        state.counters["gs_median_ms"] = aloneMedian * 1000;
        state.counters["make_to_gs"] = makeMedian / aloneMedian;
        state.counters["cpu_make_to_gs"] =
            benchsetup::Median(makeProcessor) / benchsetup::Median(aloneProcessor);
    }
    std::filesystem::remove_all(directory);
}

BENCHMARK_CAPTURE(BM_MakeAgainstGhostscript, pdf_10_pages, false)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakeAgainstGhostscript, pdf_10_pages_duplex, true)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
