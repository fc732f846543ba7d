// quorpel-blankset: a set built into a package with the daemon's analyser,
// refused with a refused blank, a stray file or a bad name; applied, rolled
// back and refused on a kiosk whose real daemon serves the set link; and an
// apply run again after it was cut at each of its steps.
#include "BlankTestSupport.h"
#include "PclFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using testsupport::BlankSpec;
using testsupport::FileExists;
using testsupport::MakeBlank;
using testsupport::NotABlank;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::TextBlank;
using testsupport::WriteFile;

using namespace std::chrono_literals;

namespace {

const std::string kTool = QUORPEL_BUILD_DIR "/quorpel-blankset";
const std::string kTestTool = QUORPEL_BUILD_DIR "/quorpel-blankset-testpaths";

// A blank of a set and the counts the daemon must answer for it.
struct SetBlank {
    int number;
    BlankSpec spec;
    int pages;
    int sheets;
};

const std::vector<SetBlank> kSet1 = {{1, TextBlank(1), 1, 1},
                                     {2, TextBlank(2, false, "pxlcolor"), 2, 2},
                                     {3, TextBlank(3, true), 3, 2}};
// Blank 1 changed, blank 2 kept, blank 3 removed, blank 4 added.
const std::vector<SetBlank> kSet2 = {{1, TextBlank(4), 4, 4},
                                     {2, TextBlank(2, false, "pxlcolor"), 2, 2},
                                     {4, TextBlank(2, true), 2, 1}};

std::string BlankName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "blank_%03d.prn", number);
    return name;
}

void MakeSet(const std::string& dir, const std::vector<SetBlank>& set) {
    for (const SetBlank& blank : set) {
        ASSERT_TRUE(MakeBlank(dir + "/" + BlankName(blank.number), blank.spec));
    }
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The records of a blanksInfo.txt, sorted: the file holds them in the order
// the scan listed the directory, which is the file system's.
std::vector<std::string> SortedRecords(const std::string& path) {
    std::vector<std::string> records;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        records.push_back(line);
    }
    std::sort(records.begin(), records.end());
    return records;
}

// Builds the set in source into out; the exit status.
int Build(const std::string& source, const std::string& name, const std::string& version,
          const std::string& out, std::string* err) {
    std::string output;
    return RunCommand(kTool + " build '" + source + "' --name '" + name + "' --version '" +
                          version + "' --output '" + out + "'",
                      &output, err);
}

// The package's copy of the set, as dpkg unpacks it, under root.
std::string Unpack(const std::string& deb, const std::string& root, const std::string& set) {
    std::string out;
    std::string err;
    EXPECT_EQ(RunCommand("dpkg-deb -x '" + deb + "' '" + root + "'", &out, &err), 0) << err;
    return root + "/usr/share/quorpel-blanks/" + set;
}

// The service manager's end of the daemon's notifications: the last STATUS=
// text is kept in a file, which the test build of the tool reads where the
// installed one asks systemd.
class StatusFile {
public:
    StatusFile() : pvSocket(pvDir.File("notify")), pvPath(pvDir.File("status")) {
        pvFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, pvSocket.c_str(), sizeof address.sun_path - 1);
        if (pvFd < 0 ||
            ::bind(pvFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind the notification socket");
        }
        ::setenv("NOTIFY_SOCKET", pvSocket.c_str(), 1);
        pvThread = std::thread(&StatusFile::pvReceive, this);
    }
    ~StatusFile() {
        ::unsetenv("NOTIFY_SOCKET");
        pvStop = true;
        pvThread.join();
        ::close(pvFd);
    }
    StatusFile(const StatusFile&) = delete;
    StatusFile& operator=(const StatusFile&) = delete;
    const std::string& Path() const { return pvPath; }

private:
    void pvReceive() {
        while (!pvStop) {
            pollfd entry{pvFd, POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::recv(pvFd, buffer, sizeof buffer, 0);
            const std::string message =
                got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
            const std::string::size_type status = message.find("STATUS=");
            if (status == std::string::npos) {
                continue;
            }
            const std::string text =
                message.substr(status + 7, message.find('\n', status) - (status + 7));
            WriteFile(pvPath + ".new", text + "\n");
            ::rename((pvPath + ".new").c_str(), pvPath.c_str());
        }
    }

    TempDir pvDir;
    std::string pvSocket;
    std::string pvPath;
    int pvFd = -1;
    std::atomic<bool> pvStop{false};
    std::thread pvThread;
};

// A kiosk state directory for the test build of the tool; the set is
// checked as the user nobody, who must be able to read it. The tool starts
// its check and the notifier from the directory the tests take the programs
// from (in a cross build, the launchers that run them under the emulator).
class SetKiosk {
public:
    explicit SetKiosk(const std::string& status = std::string()) : pvStatus(status) {
        ::chmod(pvDir.Path().c_str(), 0755);
        if (pvStatus.empty()) {
            pvStatus = pvDir.File("no-daemon");
        }
    }
    std::string State() const { return pvDir.File("state"); }
    std::string Live() const { return State() + "/blanks"; }
    std::string Sets() const { return State() + "/sets"; }
    std::string Metrics() const { return pvDir.File("quorpeld_blankset.prom"); }
    int Run(const std::string& args, std::string* out, std::string* err) const {
        return RunCommand("QUORPEL_BLANKSET_STATE='" + State() +
                              "' QUORPEL_BLANKSET_USER=nobody QUORPEL_BLANKSET_STATUS='" +
                              pvStatus + "' QUORPEL_BLANKSET_METRICS='" + Metrics() +
                              "' QUORPEL_BLANKSET_PROGRAMS='" QUORPEL_BUILD_DIR "' " + kTestTool +
                              " " + args,
                          out, err);
    }
    std::string LinkTarget() const {
        std::error_code error;
        return std::filesystem::read_symlink(Live(), error).string();
    }

private:
    TempDir pvDir;
    std::string pvStatus;
};

// Set packages built once for the whole program: set 1, set 2 and set 1
// with blanksInfo.txt changed by hand after the build (the analyser counts
// blank 2 differently than the file says).
class SetPackages {
public:
    SetPackages() {
        ::chmod(pvDir.Path().c_str(), 0755);
        Make("one", "1.0", kSet1);
        Make("two", "2.0", kSet2);
        const std::string forged =
            Unpack(pvDir.File("quorpel-blanks-one_1.0_all.deb"), pvDir.File("forged"), "one_1.0");
        const std::string renamed = pvDir.File("forged/usr/share/quorpel-blanks/one_1.1");
        std::filesystem::rename(forged, renamed);
        std::string info = ReadFile(renamed + "/blanksInfo.txt");
        const std::string::size_type line = info.find("blank_002.prn");
        const std::string::size_type counts = info.find(" 2 2", line);
        info.replace(counts, 4, " 7 7");
        WriteFile(renamed + "/blanksInfo.txt", info);
        pvForged = renamed;
    }
    std::string Deb(const std::string& set) const {
        return pvDir.File("quorpel-blanks-" + set + "_all.deb");
    }
    const std::string& Set(const std::string& set) const { return pvSets.at(set); }
    const std::string& Forged() const { return pvForged; }

private:
    void Make(const std::string& name, const std::string& version,
              const std::vector<SetBlank>& blanks) {
        const std::string source = pvDir.File("source-" + name);
        std::filesystem::create_directory(source);
        MakeSet(source, blanks);
        std::string err;
        EXPECT_EQ(Build(source, name, version, pvDir.Path(), &err), 0) << err;
        const std::string set = name + "_" + version;
        pvSets[set] = Unpack(Deb(set), pvDir.File("root-" + name), set);
    }

    TempDir pvDir;
    std::map<std::string, std::string> pvSets;
    std::string pvForged;
};

const SetPackages& Packages() {
    static const SetPackages packages;
    return packages;
}

} // namespace

TEST(quorpelBlankset, BuildsThePackageWithTheDaemonsBlanksInfo) {
    const std::string deb = Packages().Deb("one_1.0");
    std::string out;
    std::string err;
    ASSERT_EQ(RunCommand("dpkg-deb -f '" + deb + "'", &out, &err), 0) << err;
    for (const char* field : {"Package: quorpel-blanks-one\n", "Version: 1.0\n",
                              "Architecture: all\n", "Depends: quorpeld (>= 1.0.0)\n"}) {
        EXPECT_NE(out.find(field), std::string::npos) << field << " in\n" << out;
    }
    ASSERT_EQ(RunCommand("dpkg-deb -c '" + deb + "'", &out, &err), 0) << err;
    for (const char* file : {"./usr/share/quorpel-blanks/one_1.0/blank_001.prn",
                             "./usr/share/quorpel-blanks/one_1.0/blank_003.prn",
                             "./usr/share/quorpel-blanks/one_1.0/blanksInfo.txt",
                             "./usr/share/doc/quorpel-blanks-one/copyright"}) {
        EXPECT_NE(out.find(file), std::string::npos) << file << " in\n" << out;
    }
    ASSERT_EQ(RunCommand("dpkg-deb --info '" + deb + "' postinst", &out, &err), 0) << err;
    EXPECT_NE(out.find("quorpel-blankset apply /usr/share/quorpel-blanks/one_1.0\n"),
              std::string::npos)
        << out;

    // The file holds the records the daemon's scan writes for the same blanks.
    const std::string set = Packages().Set("one_1.0");
    TempDir copy;
    for (const SetBlank& blank : kSet1) {
        std::filesystem::copy_file(set + "/" + BlankName(blank.number),
                                   copy.File(BlankName(blank.number)));
    }
    ASSERT_EQ(
        RunCommand(QUORPEL_BUILD_DIR "/blankinfo --dir '" + copy.Path() + "' --write", &out, &err),
        0)
        << err;
    EXPECT_EQ(SortedRecords(set + "/blanksInfo.txt"), SortedRecords(copy.File("blanksInfo.txt")));
    EXPECT_EQ(SortedRecords(set + "/blanksInfo.txt").size(), kSet1.size());

    if (RunCommand("command -v lintian", &out, &err) == 0) {
        RunCommand("lintian '" + deb + "' 2>&1", &out, &err);
        EXPECT_EQ(out.find("E: "), std::string::npos) << out;
    }
}

TEST(quorpelBlankset, RefusesASetWithARefusedBlankOrAStrayFile) {
    struct Case {
        const char* what;
        void (*add)(const TempDir& source);
        const char* named;
    };
    const Case cases[] = {
        {"a refused blank",
         [](const TempDir& source) { WriteFile(source.File("blank_009.prn"), NotABlank('n')); },
         "blank_009.prn: refused: error "},
        {"a stray file", [](const TempDir& source) { WriteFile(source.File("notes.txt"), "x"); },
         "notes.txt: not a blank"},
        {"a name the daemon takes but no three digits",
         [](const TempDir& source) { WriteFile(source.File("blank_0a1.prn"), "x"); },
         "blank_0a1.prn: not a blank"},
        {"a link",
         [](const TempDir& source) {
             ::symlink(source.File("blank_001.prn").c_str(), source.File("blank_005.prn").c_str());
         },
         "blank_005.prn: not a blank"},
        {"a directory",
         [](const TempDir& source) { ::mkdir(source.File("blank_006.prn").c_str(), 0755); },
         "blank_006.prn: not a blank"},
    };
    for (const Case& test : cases) {
        TempDir source;
        TempDir out;
        ASSERT_TRUE(MakeBlank(source.File("blank_001.prn"), TextBlank(1)));
        test.add(source);
        std::string err;
        EXPECT_EQ(Build(source.Path(), "forms", "1.0", out.Path(), &err), 1) << test.what;
        EXPECT_NE(err.find(test.named), std::string::npos) << test.what << ":\n" << err;
        EXPECT_TRUE(Entries(out.Path()).empty()) << test.what << ": something left behind";
    }
}

TEST(quorpelBlankset, BuildsASetStraightFromDocuments) {
    // Relative paths, as a publisher types them in the folder of the forms:
    // Ghostscript works in a directory of its own, so none may be taken from
    // there.
    TempDir folder;
    WriteFile(folder.File("form.ps"), pclfixtures::PostScriptPages(3, 2, false));
    std::string out;
    std::string err;
    ASSERT_EQ(RunCommand("cd '" + folder.Path() + "' && ps2pdf form.ps form.pdf", &out, &err), 0)
        << err;
    ASSERT_EQ(::mkdir(folder.File("out").c_str(), 0755), 0);
    const std::string build = "cd '" + folder.Path() + "' && '" + kTool + "' build ";
    ASSERT_EQ(RunCommand(build + "form.pdf form.ps --duplex --name forms --version 2 --output out",
                         &out, &err),
              0)
        << out << err;
    EXPECT_NE(out.find("blank_002.prn: made from form.ps: 3 pages, 2 sheets"), std::string::npos)
        << out;
    EXPECT_EQ(Entries(folder.File("out")),
              std::vector<std::string>{"quorpel-blanks-forms_2_all.deb"});
    const std::string set =
        Unpack(folder.File("out/quorpel-blanks-forms_2_all.deb"), folder.File("root"), "forms_2");
    const std::string info = ReadFile(set + "/blanksInfo.txt");
    for (const char* blank : {"blank_001.prn", "blank_002.prn"}) {
        const std::string::size_type line = info.find(blank);
        ASSERT_NE(line, std::string::npos) << info;
        EXPECT_EQ(info.substr(info.find(' ', info.find(' ', line) + 1), 5), " 3 2\n") << info;
    }

    // A document that is no document refuses the set: no package, nothing left.
    WriteFile(folder.File("broken.pdf"), "%PDF-1.4\nnot really\n");
    ASSERT_EQ(::mkdir(folder.File("out2").c_str(), 0755), 0);
    EXPECT_EQ(RunCommand(build + "form.pdf broken.pdf --name forms --version 3 --output out2", &out,
                         &err),
              1);
    EXPECT_NE(err.find("broken.pdf: refused"), std::string::npos) << err;
    EXPECT_NE(err.find("no package made"), std::string::npos) << err;
    EXPECT_TRUE(Entries(folder.File("out2")).empty());
}

TEST(quorpelBlankset, WarnsOfCountsTheControllerCannotRead) {
    TempDir source;
    TempDir out;
    ASSERT_TRUE(MakeBlank(source.File("blank_001.prn"), TextBlank(256)));
    std::string err;
    EXPECT_EQ(Build(source.Path(), "long", "1", out.Path(), &err), 0) << err;
    EXPECT_NE(err.find("blank_001.prn: WARNING: 256 pages and 256 sheets"), std::string::npos)
        << err;
}

TEST(quorpelBlankset, RefusesBadNamesAndVersions) {
    TempDir source;
    ASSERT_TRUE(MakeBlank(source.File("blank_001.prn"), TextBlank(1)));
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"", "1.0"},       {"../x", "1.0"}, {"Forms", "1.0"}, {"a_b", "1.0"},
        {"a/b", "1.0"},    {".a", "1.0"},   {"a..b", "1.0"},  {std::string(41, 'a'), "1.0"},
        {"forms", ""},     {"forms", "x1"}, {"forms", "1:2"}, {"forms", "1/2"},
        {"forms", "1..2"}, {"forms", "1-"}, {"forms", "1_2"}, {"forms", "1 2"}};
    for (const auto& pair : bad) {
        TempDir out;
        std::string err;
        EXPECT_EQ(Build(source.Path(), pair.first, pair.second, out.Path(), &err), 1)
            << pair.first << " " << pair.second;
        EXPECT_NE(err.find("invalid set"), std::string::npos) << err;
        EXPECT_TRUE(Entries(out.Path()).empty()) << pair.first << " " << pair.second;
    }
}

namespace {

// Every count the daemon answers on line equals set's, and the blanks that
// set does not hold answer 0.
void ExpectServes(int line, const std::vector<SetBlank>& set, const char* which) {
    for (int number = 1; number <= 5; ++number) {
        int pages = 0;
        int sheets = 0;
        for (const SetBlank& blank : set) {
            if (blank.number == number) {
                pages = blank.pages;
                sheets = blank.sheets;
            }
        }
        EXPECT_EQ(testsupport::Ask(line, 1, static_cast<unsigned char>(number)), pages)
            << which << ": pages of blank " << number;
        EXPECT_EQ(testsupport::Ask(line, 4, static_cast<unsigned char>(number)), sheets)
            << which << ": sheets of blank " << number;
    }
}

} // namespace

TEST(quorpelBlankset, AppliesSetsToTheRunningDaemonAndRollsBack) {
    const SetPackages& packages = Packages();
    testsupport::FifoGuard fifo;
    StatusFile status;
    SetKiosk kiosk(status.Path());
    std::string out;
    std::string err;
    // The daemon serves the link from the start, before any set is there.
    testsupport::PtyPair pty;
    TempDir files;
    testsupport::WriteFile(files.File("printer"), "");
    testsupport::Daemon daemon;
    daemon.Start({"-c", pty.SlaveName(), "-p", files.File("printer"), "-s", kiosk.Live()});
    ASSERT_TRUE(
        daemon.WaitFor("The port " + pty.SlaveName() + " of controller has been opened.\n", 60s))
        << daemon.Output();

    ASSERT_EQ(kiosk.Run("apply '" + packages.Set("one_1.0") + "'", &out, &err), 0) << err;
    EXPECT_EQ(kiosk.LinkTarget(), "sets/one_1.0");
    ExpectServes(pty.Master(), kSet1, "set 1");
    const std::string metrics = ReadFile(kiosk.Metrics());
    EXPECT_NE(metrics.find("# TYPE quorpeld_blank_set_info gauge\n"
                           "quorpeld_blank_set_info{name=\"one\",version=\"1.0\"} 1\n"),
              std::string::npos)
        << metrics;

    ASSERT_EQ(kiosk.Run("apply '" + packages.Set("two_2.0") + "'", &out, &err), 0) << err;
    EXPECT_EQ(kiosk.LinkTarget(), "sets/two_2.0");
    ExpectServes(pty.Master(), kSet2, "set 2");
    ASSERT_EQ(kiosk.Run("status", &out, &err), 0) << err;
    EXPECT_EQ(out, "live: two 2.0, 3 blanks\nprevious: one 1.0, 3 blanks\n");

    ASSERT_EQ(kiosk.Run("rollback", &out, &err), 0) << err;
    EXPECT_EQ(kiosk.LinkTarget(), "sets/one_1.0");
    ExpectServes(pty.Master(), kSet1, "rolled back to set 1");
    ASSERT_EQ(kiosk.Run("status", &out, &err), 0) << err;
    EXPECT_EQ(out, "live: one 1.0, 3 blanks\nprevious: two 2.0, 3 blanks\n");

    // A set whose blanksInfo.txt is not what the analyser counts is refused,
    // naming the blank, and set 1 goes on serving.
    EXPECT_EQ(kiosk.Run("apply '" + packages.Forged() + "'", &out, &err), 1);
    EXPECT_NE(err.find("blank_002.prn: the analyser counts 2 pages, 2 sheets"), std::string::npos)
        << err;
    EXPECT_EQ(kiosk.LinkTarget(), "sets/one_1.0");
    ExpectServes(pty.Master(), kSet1, "after the refused set");
    std::vector<std::string> sets = Entries(kiosk.Sets());
    EXPECT_EQ(sets, (std::vector<std::string>{"one_1.0", "two_2.0"}));
    EXPECT_EQ(daemon.Stop(), 0) << daemon.Output();
}

TEST(quorpelBlankset, KeepsTheLiveAndThePreviousSetOnly) {
    const SetPackages& packages = Packages();
    SetKiosk kiosk;
    std::string out;
    std::string err;
    for (const char* set : {"one_1.0", "two_2.0", "one_1.0", "two_2.0"}) {
        ASSERT_EQ(kiosk.Run("apply '" + packages.Set(set) + "'", &out, &err), 0) << set << err;
    }
    // Applied again, the live set stays as it is.
    ASSERT_EQ(kiosk.Run("apply '" + packages.Set("two_2.0") + "'", &out, &err), 0) << err;
    EXPECT_EQ(kiosk.LinkTarget(), "sets/two_2.0");
    EXPECT_EQ(Entries(kiosk.Sets()), (std::vector<std::string>{"one_1.0", "two_2.0"}));
    ASSERT_EQ(kiosk.Run("status", &out, &err), 0) << err;
    EXPECT_EQ(out, "live: two 2.0, 3 blanks\nprevious: one 1.0, 3 blanks\n");
}

// Each case leaves the state an apply of set 2 over set 1 leaves when it is
// cut after one of its steps; the apply run again (as dpkg --configure -a
// runs it) completes, and the link names the whole set 2.
TEST(quorpelBlankset, AnApplyCutAfterAnyStepCompletesWhenRunAgain) {
    struct Cut {
        const char* step;
        void (*leave)(const SetKiosk& kiosk, const std::string& set2);
    };
    const Cut cuts[] = {
        {"during the copy",
         [](const SetKiosk& kiosk, const std::string& set2) {
             const std::string incoming = kiosk.Sets() + "/.incoming-two_2.0";
             std::filesystem::create_directory(incoming);
             WriteFile(incoming + "/blank_001.prn",
                       ReadFile(set2 + "/blank_001.prn").substr(0, 100));
         }},
        {"after the copy was renamed into sets",
         [](const SetKiosk& kiosk, const std::string& set2) {
             std::filesystem::copy(set2, kiosk.Sets() + "/two_2.0");
         }},
        {"after the previous link",
         [](const SetKiosk& kiosk, const std::string& set2) {
             std::filesystem::copy(set2, kiosk.Sets() + "/two_2.0");
             std::filesystem::create_symlink("sets/one_1.0", kiosk.State() + "/previous");
         }},
        {"while the new link was made",
         [](const SetKiosk& kiosk, const std::string& set2) {
             std::filesystem::copy(set2, kiosk.Sets() + "/two_2.0");
             std::filesystem::create_symlink("sets/one_1.0", kiosk.State() + "/previous");
             std::filesystem::create_symlink("sets/two_2.0", kiosk.Live() + ".new");
         }},
        {"after the switch, before the older sets were removed",
         [](const SetKiosk& kiosk, const std::string& set2) {
             std::filesystem::copy(set2, kiosk.Sets() + "/two_2.0");
             std::filesystem::create_directory(kiosk.Sets() + "/zero_0.9");
             std::filesystem::create_symlink("sets/one_1.0", kiosk.State() + "/previous");
             std::filesystem::remove(kiosk.Live());
             std::filesystem::create_symlink("sets/two_2.0", kiosk.Live());
         }},
    };
    const SetPackages& packages = Packages();
    for (const Cut& cut : cuts) {
        SetKiosk kiosk;
        std::string out;
        std::string err;
        ASSERT_EQ(kiosk.Run("apply '" + packages.Set("one_1.0") + "'", &out, &err), 0) << err;
        cut.leave(kiosk, packages.Set("two_2.0"));
        ASSERT_EQ(kiosk.Run("apply '" + packages.Set("two_2.0") + "'", &out, &err), 0)
            << cut.step << ": " << err;
        EXPECT_EQ(kiosk.LinkTarget(), "sets/two_2.0") << cut.step;
        EXPECT_EQ(kiosk.Run("check '" + kiosk.Live() + "'", &out, &err), 0)
            << cut.step << ": " << out;
        EXPECT_EQ(Entries(kiosk.Sets()), (std::vector<std::string>{"one_1.0", "two_2.0"}))
            << cut.step;
        EXPECT_EQ(std::filesystem::read_symlink(kiosk.State() + "/previous").string(),
                  "sets/one_1.0")
            << cut.step;
        EXPECT_FALSE(FileExists(kiosk.Live() + ".new")) << cut.step;
    }
}
