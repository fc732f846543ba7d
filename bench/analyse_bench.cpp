// Analysis throughput on real blanks made by Ghostscript, side by side with a
// plain byte loop over the same file through the same kinds of buffered
// stream, and the peak memory of analysing each blank.
//
// The blanks: a text form whose glyphs Ghostscript downloads as bitmaps (most
// of its bytes are embedded data stepped over in bulk), a page of colour
// images, and a real multi-page manual (the PDF that the Debian package
// libtasn1-doc ships) in black and white and in colour. The manual's blanks
// are dense: outlines and text drawn operator by operator, a few bytes each.
//
//   analyse_bench [benchmark options]
//
// Prints Google Benchmark's table (medians of 5 repetitions unless told
// otherwise), then a summary of MB/s, the ratio of analysis to the byte loops
// and the peak memory of one analysis in a fresh process.
#include "BenchSetup.h"
#include "ResidentMemory.h"

#include "pcl6/CByteCursor.h"
#include "pcl6/CReadObserver.h"
#include "pcl6/Disassemble.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Blank {
    std::string name;
    std::string path;
    double megabytes = 0;
    double bytesPerOperator = 0;
};

// A multi-page manual installed with its Debian documentation package.
const char* const MANUAL_PDF = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

std::string gDirectory;
std::vector<Blank> gBlanks;

std::string TextDocument(int pages) {
    static const char* const fonts[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold",
                                        "Times-Italic"};
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n";
    for (int page = 1; page <= pages; ++page) {
        for (int line = 0; line < 50; ++line) {
            ps << "/" << fonts[line % 5] << " findfont " << 9 + line % 3 << " scalefont setfont 40 "
               << 770 - 14 * line << " moveto (Form " << page << " line " << line
               << ": The quick brown fox jumps over the lazy dog) show\n";
        }
        ps << "gsave [6 3] 0 setdash 60 60 moveto 300 120 400 20 540 60 curveto stroke "
              "grestore\nshowpage\n";
    }
    return ps.str();
}

// Colour images of noise, which no compression makes small, and a heading.
std::string ImageDocument(int pages) {
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n1 srand\n";
    for (int page = 1; page <= pages; ++page) {
        ps << "/Helvetica findfont 14 scalefont setfont 40 770 moveto (Image page " << page
           << ") show\n"
           << "gsave 36 36 translate 540 700 scale\n"
           << "600 800 8 [600 0 0 -800 0 800] { 1800 string 0 1 1799 { rand -7 bitshift 255 "
              "and 2 index 3 1 roll put } for } false 3 colorimage grestore\nshowpage\n";
    }
    return ps.str();
}

// Counts the PCL XL operators of a blank as the analyser reads it.
class COperatorCount : public pcl6::CReadObserver {
public:
    std::size_t operators = 0;

    void Tag(std::uint64_t, pcl6::TTagKind, std::uint8_t) override {}
    void Value(const pcl6::CValueReport&) override {}
    void Attribute(std::uint32_t, bool) override {}
    void Operator(std::uint8_t, bool accepted) override { operators += accepted ? 1 : 0; }
    void EmbedData(std::uint8_t, std::uint32_t) override {}
    void Line(int, const std::string&) override {}
    void Fault(const pcl6::CFaultReport&) override {}
};

// Renders source (a PostScript or PDF file) with the device into name.prn.
bool Render(const std::string& name, const std::string& device, const std::string& source) {
    const std::string base = gDirectory + "/" + name;
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + device +
                                " -sOutputFile='" + base + ".prn' '" + source + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "Ghostscript failed for %s\n", name.c_str());
        return false;
    }
    std::ifstream in(base + ".prn", std::ios::binary | std::ios::ate);
    Blank blank;
    blank.name = name;
    blank.path = base + ".prn";
    blank.megabytes = static_cast<double>(in.tellg()) / 1e6;
    COperatorCount count;
    if (!pcl6::Disassemble(blank.path.c_str(), nullptr, nullptr, &count) || count.operators == 0) {
        std::fprintf(stderr, "%s is no blank: %s\n", name.c_str(),
                     pcl6::GetErrorMessage(pcl6::gLastError));
        return false;
    }
    blank.bytesPerOperator = blank.megabytes * 1e6 / static_cast<double>(count.operators);
    pcl6::EndDisassemble();
    gBlanks.push_back(blank);
    return true;
}

bool MakeBlank(const std::string& name, const std::string& device, const std::string& ps) {
    const std::string source = gDirectory + "/" + name + ".ps";
    std::ofstream(source) << ps;
    const bool made = Render(name, device, source);
    std::remove(source.c_str());
    return made;
}

std::uint64_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<std::uint64_t>(in.tellg());
}

// The plain byte loop through a file stream buffer, as a reader of std::filebuf
// would write it.
void BM_ByteLoopFilebuf(benchmark::State& state, const Blank* blank) {
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        std::filebuf file;
        file.open(blank->path, std::ios::in | std::ios::binary);
        unsigned long sum = 0;
        for (int c = file.sgetc(); c != std::char_traits<char>::eof(); c = file.snextc()) {
            sum += static_cast<unsigned long>(c);
            ++bytes;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The plain byte loop through the analyser's own cursor over a file stream.
void BM_ByteLoopCursor(benchmark::State& state, const Blank* blank) {
    std::uint64_t bytes = 0;
    const std::uint64_t size = FileSize(blank->path);
    for (auto _ : state) {
        std::filebuf file;
        file.open(blank->path, std::ios::in | std::ios::binary);
        pcl6::CByteCursor cursor(file, size);
        unsigned long sum = 0;
        while (!cursor.AtEnd()) {
            sum += cursor.Peek();
            cursor.Advance();
            ++bytes;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// What the daemon does per blank: analyse and count.
void BM_Analyse(benchmark::State& state, const Blank* blank) {
    const std::uint64_t size = FileSize(blank->path);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        if (!pcl6::Disassemble(blank->path.c_str(), nullptr, nullptr)) {
            state.SkipWithError(pcl6::GetErrorMessage(pcl6::gLastError));
            break;
        }
        std::pair<std::uint32_t, std::uint32_t> result;
        benchmark::DoNotOptimize(pcl6::CountPages(result));
        bytes += size;
    }
    pcl6::EndDisassemble();
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Keeps the median bytes per second of every benchmark for the summary.
class CSummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) {
                continue;
            }
            const std::string name = run.benchmark_name();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                pvMedian[run.run_name.function_name] = it->second.value;
            } else if (run.run_type == Run::RT_Iteration &&
                       pvMedian.count(run.run_name.function_name) == 0) {
                pvSingle[run.run_name.function_name] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Median over the repetitions, or the single run without repetitions.
    double BytesPerSecond(const std::string& name) const {
        const auto median = pvMedian.find(name);
        if (median != pvMedian.end()) {
            return median->second;
        }
        const auto single = pvSingle.find(name);
        return single == pvSingle.end() ? 0 : single->second;
    }

private:
    std::map<std::string, double> pvMedian;
    std::map<std::string, double> pvSingle;
};

// In a fresh process: resident memory before, and the peak after, one analysis.
int PeakMemoryChild(const char* path) {
    const long before = testsupport::StatusKilobytes("VmRSS:");
    const bool analysed = pcl6::Disassemble(path, nullptr, nullptr);
    const long peak = testsupport::StatusKilobytes("VmHWM:");
    std::printf("%ld %ld %d\n", before, peak, analysed ? 1 : 0);
    return 0;
}

bool PeakMemory(const std::string& self, const Blank& blank, long& before, long& peak) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::execl(self.c_str(), self.c_str(), "--peak-memory", blank.path.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[128] = {0};
    const ssize_t got = ::read(fds[0], buffer, sizeof(buffer) - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    int analysed = 0;
    return got > 0 && std::sscanf(buffer, "%ld %ld %d", &before, &peak, &analysed) == 3 &&
           analysed == 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--peak-memory") == 0) {
        return PeakMemoryChild(argv[2]);
    }
    char directory[] = "/tmp/quorpel_bench_XXXXXX";
    if (::mkdtemp(directory) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    gDirectory = directory;
    if (!MakeBlank("text", "pxlmono", TextDocument(16)) ||
        !MakeBlank("image", "pxlcolor", ImageDocument(12)) ||
        !Render("manual-mono", "pxlmono", MANUAL_PDF) ||
        !Render("manual-color", "pxlcolor", MANUAL_PDF)) {
        return 1;
    }
    for (const Blank& blank : gBlanks) {
        benchmark::RegisterBenchmark(("ByteLoopFilebuf/" + blank.name).c_str(), BM_ByteLoopFilebuf,
                                     &blank)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("ByteLoopCursor/" + blank.name).c_str(), BM_ByteLoopCursor,
                                     &blank)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Analyse/" + blank.name).c_str(), BM_Analyse, &blank)
            ->Unit(benchmark::kMillisecond);
    }

    // Medians of five interleaved repetitions unless the command line says
    // otherwise.
    std::vector<std::string> defaults = {"--benchmark_repetitions=5",
                                         "--benchmark_report_aggregates_only=true",
                                         "--benchmark_enable_random_interleaving=true"};
    std::vector<char*> args = benchsetup::WithDefaults(argc, argv, defaults);
    benchsetup::StayOnThisCore();
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    CSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-12s %8s %7s %13s %12s %12s %10s %10s %16s %7s\n", "blank", "size MB", "B/op",
                "filebuf MB/s", "cursor MB/s", "analyse MB/s", "vs filebuf", "vs cursor",
                "peak RSS MB", "x size");
    for (const Blank& blank : gBlanks) {
        const double filebuf = reporter.BytesPerSecond("ByteLoopFilebuf/" + blank.name) / 1e6;
        const double cursor = reporter.BytesPerSecond("ByteLoopCursor/" + blank.name) / 1e6;
        const double analyse = reporter.BytesPerSecond("Analyse/" + blank.name) / 1e6;
        long before = 0;
        long peak = 0;
        const bool measured = PeakMemory("/proc/self/exe", blank, before, peak);
        const double peakMb = static_cast<double>(peak) / 1024.0;
        const double usedMb = static_cast<double>(peak - before) / 1024.0;
        std::printf("%-12s %8.2f %7.1f %13.1f %12.1f %12.1f %10.3f %10.3f %7.1f (+%5.1f) %7.2f\n",
                    blank.name.c_str(), blank.megabytes, blank.bytesPerOperator, filebuf, cursor,
                    analyse, filebuf > 0 ? analyse / filebuf : 0, cursor > 0 ? analyse / cursor : 0,
                    measured ? peakMb : -1, measured ? usedMb : -1,
                    measured ? usedMb * 1.048576 / blank.megabytes : -1);
    }
    std::printf("B/op: file bytes per PCL XL operator; peak RSS: whole process after one "
                "analysis in a fresh process (+ the part above its resident size before the "
                "analysis); x size: that part / file size\n");
    std::system(("rm -rf '" + gDirectory + "'").c_str());
    return 0;
}
