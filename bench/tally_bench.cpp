// quorpel-tally over a year of one kiosk's journal: a million print records,
// against journalctl reading the same records (MESSAGE_ID match, their
// messages to /dev/null) from the same file. The two run alternately; the
// counters give the median of each and their ratio.
//
// The journal is made once, outside the source tree, by systemd-journal-remote
// from records in the journal's export format, into a directory of ten files
// of 100 000 records each (journal-remote would start a new file every 80 MB
// or so anyway): QUORPEL_BENCH_JOURNAL names the directory, by default
// /var/tmp/quorpel-bench/tally-year. It is kept for later runs.
#include "BenchSetup.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

const char kPrintId[] = "1c18747b69064251b89c1175789b6175";
const long kRecords = 1000000;
const long kRecordsPerFile = 100000;
const int kDays = 365;
const int kBlanks = 30;

std::string JournalPath() {
    const char* path = std::getenv("QUORPEL_BENCH_JOURNAL");
    return path != nullptr ? path : "/var/tmp/quorpel-bench/tally-year";
}

std::string JournalRemote() {
    for (const char* place :
         {"/lib/systemd/systemd-journal-remote", "/usr/lib/systemd/systemd-journal-remote"}) {
        if (::access(place, X_OK) == 0) {
            return place;
        }
    }
    return "";
}

// Writes kRecords print records of one kiosk, spread over kDays days, as the
// daemon sends them: mostly prints, some refusals, missing blanks and other
// failures, a few changed blanks.
bool MakeJournal(const std::string& path) {
    const std::string remote = JournalRemote();
    if (remote.empty()) {
        return false;
    }
    const std::string partial = path + ".partial";
    std::filesystem::remove_all(partial);
    std::filesystem::create_directories(partial);
    FILE* out = nullptr;
    std::mt19937 random(20261216);
    const unsigned long long start = 1767225600ULL * 1000000ULL; // 2026-01-01 UTC
    const unsigned long long step = kDays * 86400ULL * 1000000ULL / kRecords;
    for (long i = 0; i < kRecords; ++i) {
        if (i % kRecordsPerFile == 0) {
            if (out != nullptr && ::pclose(out) != 0) {
                return false;
            }
            const std::string command = remote + " --output='" + partial + "/part-" +
                                        std::to_string(i / kRecordsPerFile) +
                                        ".journal' - >/dev/null 2>&1";
            out = ::popen(command.c_str(), "w");
            if (out == nullptr) {
                return false;
            }
        }
        const int number = static_cast<int>(random() % kBlanks) + 1;
        const unsigned roll = random() % 1000;
        const char* result = roll < 920   ? "printed"
                             : roll < 960 ? "refused"
                             : roll < 990 ? "no-blank"
                             : roll < 995 ? "write-failed"
                                          : "blank-not-opened";
        const int pages = number % 7 + 1;
        const int sheets = (pages + 1) / 2;
        std::fprintf(out,
                     "__REALTIME_TIMESTAMP=%llu\n__MONOTONIC_TIMESTAMP=%llu\n"
                     "_BOOT_ID=0123456789abcdef0123456789abcdef\n"
                     "_MACHINE_ID=aaaa0000000000000000000000000001\n_HOSTNAME=kiosk\n"
                     "_TRANSPORT=journal\n_PID=412\n_UID=102\n_GID=102\n_COMM=quorpeld\n"
                     "_SYSTEMD_UNIT=quorpeld.service\nSYSLOG_IDENTIFIER=quorpeld\nPRIORITY=6\n"
                     "MESSAGE_ID=%s\nMESSAGE=Printed blank_%03d.prn: %d pages on %d sheets.\n"
                     "QUORPEL_NUMBER=%d\nQUORPEL_BLANK=blank_%03d.prn\nQUORPEL_RESULT=%s\n"
                     "QUORPEL_PRINTER=/dev/lp0\nQUORPEL_PRINTER_STATE=ready\n"
                     "QUORPEL_DURATION_USEC=%u\nQUORPEL_PAGES=%d\nQUORPEL_SHEETS=%d\n"
                     "QUORPEL_PAGES_ANSWERED=%d\nQUORPEL_SHEETS_ANSWERED=%d\n"
                     "QUORPEL_CRC_STORED=0x%08x\nQUORPEL_CRC_COPIED=0x%08x\n"
                     "QUORPEL_CHECKSUM=%s\nQUORPEL_BLANK_BYTES=%d\nQUORPEL_BYTES_COPIED=%d\n\n",
                     start + i * step, 1000ULL + i, kPrintId, number, pages, sheets, number, number,
                     result, static_cast<unsigned>(random() % 9000000 + 1000000), pages, sheets,
                     pages, sheets, number * 7919u, number * 7919u + (roll == 0 ? 1 : 0),
                     roll == 0 ? "mismatch" : "match", number * 40000, number * 40000);
    }
    if (::pclose(out) != 0) {
        return false;
    }
    std::filesystem::rename(partial, path);
    return true;
}

// Runs words with standard output to /dev/null; true when it exited 0.
bool Run(const std::vector<std::string>& words) {
    return benchsetup::RunTo(words, "/dev/null");
}

void BM_TallyAgainstJournalctl(benchmark::State& state) {
    const std::string journal = JournalPath();
    if (!std::filesystem::exists(journal) && !MakeJournal(journal)) {
        state.SkipWithError("no journal (systemd-journal-remote missing?)");
        return;
    }
    const std::string tally =
        std::filesystem::path(QUORPELD_BINARY).parent_path().string() + "/quorpel-tally";
    const std::vector<std::string> tallyArgs = {tally, "--utc", "--directory", journal};
    const std::vector<std::string> referenceArgs = {"journalctl", "--directory", journal,
                                                    "--output=cat",
                                                    std::string("MESSAGE_ID=") + kPrintId};
    std::vector<double> tallyTimes;
    std::vector<double> referenceTimes;
    bool ok = true;
    for (auto _ : state) {
        double own = 0;
        double reference = 0;
        if (tallyTimes.size() % 2 == 0) {
            own = benchsetup::Seconds([&] { return Run(tallyArgs); }, ok);
            reference = benchsetup::Seconds([&] { return Run(referenceArgs); }, ok);
        } else {
            reference = benchsetup::Seconds([&] { return Run(referenceArgs); }, ok);
            own = benchsetup::Seconds([&] { return Run(tallyArgs); }, ok);
        }
        tallyTimes.push_back(own);
        referenceTimes.push_back(reference);
        state.SetIterationTime(own);
    }
    if (!ok) {
        state.SkipWithError("a run failed");
        return;
    }
    double size = 0;
    for (const auto& file : std::filesystem::directory_iterator(journal)) {
        size += static_cast<double>(file.file_size());
    }
    state.counters["records"] = static_cast<double>(kRecords);
    state.counters["journal_bytes_per_record"] = size / kRecords;
    state.counters["tally_median_s"] = benchsetup::Median(tallyTimes);
    state.counters["journalctl_median_s"] = benchsetup::Median(referenceTimes);
    state.counters["tally_to_journalctl"] =
        benchsetup::Median(tallyTimes) / benchsetup::Median(referenceTimes);
}

BENCHMARK(BM_TallyAgainstJournalctl)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
