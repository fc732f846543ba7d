#include "TestSupport.h"

#include "classes/CBlankSources.h"
#include "classes/CMetrics.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/quorpel-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    pvPath = made;
}

TempDir::~TempDir() {
    // The error_code overloads keep the clean-up from throwing out of a destructor.
    std::error_code ec;
    // Make everything removable again: tests take rights away from directories.
    for (auto it = fs::recursive_directory_iterator(pvPath, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        // The rights are added before the iterator moves on, because it opens a directory when it
        // is incremented; without them the descent into a locked directory would fail.
        if (it->is_directory(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    ::system(("chattr -R -i '" + pvPath + "' >/dev/null 2>&1").c_str());
    // Removal comes last, once directory rights and file attributes no longer stand in its way.
    fs::remove_all(pvPath, ec);
}

// A file that cannot be opened gives an empty string, the same as an empty file. Daemon output can
// therefore be polled before the child has created its files.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsFifo(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

std::string PostScriptDocument(const BlankSpec& spec) {
    static const char* const fonts[] = {"Helvetica", "Times-Roman", "Courier", "Helvetica-Bold",
                                        "Times-Italic"};
    std::ostringstream ps;
    ps << "%!PS-Adobe-3.0\n";
    for (int page = 1; page <= spec.pages; ++page) {
        for (int line = 0; line < spec.textLines; ++line) {
            ps << "/" << fonts[line % 5] << " findfont " << 10 + 2 * (line % 4)
               << " scalefont setfont\n"
               << 60 << " " << 740 - 22 * line << " moveto (Form " << page << " line " << line
               << ": The quick brown fox jumps over the lazy dog) show\n";
        }
        // Curves, dashed lines and a filled shape.
        ps << "gsave [6 3] 0 setdash 2 setlinewidth 60 500 moveto 300 560 400 420 540 500 "
              "curveto stroke grestore\n"
           << "gsave 0.5 setgray 300 300 60 0 360 arc fill grestore\n"
           << "gsave [2 2] 1 setdash 60 300 moveto 250 300 lineto 250 200 lineto closepath "
              "stroke grestore\n";
        // The procedure fills one string of 4096 = 64 * 64 samples, each (column + row + page * 7)
        // modulo 256. On page 2, sample 130 is column 2, row 2 and gets 2 + 2 + 14 = 18. The page
        // term makes the image differ from one page to the next.
        if (spec.image) {
            // A small gradient image, 64 x 64, 8 bits per sample.
            ps << "gsave 60 60 translate 160 160 scale\n"
               << "64 64 8 [64 0 0 -64 0 64] { 4096 string 0 1 4095 { dup 64 mod 1 index 64 "
                  "idiv add "
               << page * 7 << " add 255 and 2 index 3 1 roll put } for } image grestore\n";
        }
        ps << "showpage\n";
    }
    return ps.str();
}

bool MakeBlank(const std::string& path, const BlankSpec& spec) {
    const std::string psPath = path + ".ps";
    WriteFile(psPath, PostScriptDocument(spec));
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=" + spec.device +
                                " -sOutputFile='" + path + "' '" + psPath + "' >/dev/null 2>&1";
    const int rc = ::system(command.c_str());
    // The PostScript source lies beside the blank, so it is removed before the result is checked;
    // neither outcome leaves it in the blank directory.
    std::remove(psPath.c_str());
    if (rc != 0 || !FileExists(path)) {
        ADD_FAILURE() << "Ghostscript did not make " << path << " (status " << rc << ")";
        return false;
    }
    // The command goes in right behind the first newline: with that newline at offset 20, it
    // starts at offset 21. ReadFile and WriteFile work in binary mode, so the stream after it
    // keeps its bytes.
    if (spec.duplex) {
        std::string data = ReadFile(path);
        const size_t eol = data.find('\n');
        if (eol == std::string::npos) {
            ADD_FAILURE() << "no first line in " << path;
            return false;
        }
        data.insert(eol + 1, "@PJL SET DUPLEX=ON\n");
        WriteFile(path, data);
    }
    return true;
}

PtyPair::PtyPair() {
    char name[256] = {0};
    if (::openpty(&pvMaster, &pvSlave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    }
    pvSlaveName = name;
    // The controller side is raw as well: no echo, no line editing.
    struct termios tio;
    // With echo on, the line would send request bytes back to the master, where ReadBytes would
    // take them for the daemon's answer.
    if (::tcgetattr(pvMaster, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(pvMaster, TCSANOW, &tio);
    }
}

PtyPair::~PtyPair() {
    CloseSlave();
    if (pvMaster >= 0) {
        ::close(pvMaster);
    }
}

// The -1 marks the descriptor as closed, so the destructor can call this again without closing a
// number that has since been given to something else.
void PtyPair::CloseSlave() {
    if (pvSlave >= 0) {
        ::close(pvSlave);
        pvSlave = -1;
    }
}

// The last byte is the low byte of the sum of the other three. Command 0x01 with argument 0x02
// gives 0xFF + 0x01 + 0x02 = 0x102, so 0x02 is sent.
std::vector<unsigned char> RequestFrame(unsigned char command, unsigned char argument) {
    return {0xFF, command, argument, static_cast<unsigned char>(0xFF + command + argument)};
}

// A write may take just part of the bytes, so done marks where the next one resumes. An
// interrupted call is repeated at once, and a full line is polled for room for up to 100 ms per
// round.
bool WriteAll(int fd, const std::vector<unsigned char>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                struct pollfd p = {fd, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<unsigned char> ReadBytes(int fd, size_t count, std::chrono::milliseconds timeout) {
    std::vector<unsigned char> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count) {
        // The time left is worked out anew in each round, so bytes that trickle in do not extend
        // the overall timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r <= 0) {
            if (r < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        // poll returns at once on a hang-up, so without the pause this loop would spin until the
        // deadline.
        if ((p.revents & POLLIN) == 0) {
            // A hang-up of the other side: wait a moment for it to reopen.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        unsigned char buffer[256];
        // The read is capped at the bytes still wanted, which leaves the start of a following
        // answer on the line for the next call.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return out;
}

int Ask(int fd, unsigned char command, unsigned char argument, std::chrono::milliseconds timeout) {
    if (!WriteAll(fd, RequestFrame(command, argument))) {
        return -1;
    }
    const std::vector<unsigned char> answer = ReadBytes(fd, 3, timeout);
    // The answer is 0xFF, the result, and the low byte of their sum: result 0x05 needs 0x04 as
    // third byte. Bytes left over from earlier traffic would be read as the start of the answer,
    // so Drain belongs before Ask when some may be waiting.
    if (answer.size() != 3 || answer[0] != 0xFF ||
        static_cast<unsigned char>(0xFF + answer[1]) != answer[2]) {
        return -1;
    }
    return answer[1];
}

// The zero timeout means that bytes arriving after the last poll stay on the line.
void Drain(int fd) {
    unsigned char buffer[4096];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
            return;
        }
        if (::read(fd, buffer, sizeof buffer) <= 0) {
            return;
        }
    }
}

FifoGuard::FifoGuard() {
    ::unlink(kFifoPath);
}
FifoGuard::~FifoGuard() {
    ::unlink(kFifoPath);
}

// This body runs before pvDir is destroyed, so the process has ended before its output files are
// removed.
Daemon::~Daemon() {
    if (pvPid > 0) {
        Stop(SIGINT, std::chrono::seconds(20));
    }
}

void Daemon::Start(const std::vector<std::string>& args) {
    const std::string out = pvDir.File("stdout");
    const std::string err = pvDir.File("stderr");
    std::vector<std::string> all;
    all.push_back(QUORPELD_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    // The vector is built before the fork, so the child need not allocate memory between fork and
    // execv. It points into all, which stays unchanged until then.
    std::vector<char*> argv = Argv(all);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::setsid();
        // O_TRUNC empties the files, so a second Start on the same object does not show output of
        // the first run.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int n = ::open("/dev/null", O_RDONLY);
        ::dup2(n, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // Descriptors of the test, such as the pty ends, would otherwise stay open in the daemon,
        // keep the line from hanging up and distort OpenDescriptors().
        for (int fd = 3; fd < 1024; ++fd) {
            ::close(fd);
        }
        // Start with default dispositions and an empty mask, as from a shell.
        sigset_t none;
        // The signal mask and ignored signals survive execv, so both have to be reset here.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        // A test that writes into pipes ignores SIGPIPE; the daemon must not
        // inherit that.
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pvPid = pid;
    pvStatus = -1;
}

// waitpid hands out the status of a child once, so it is stored in pvStatus on the spot. A child
// killed by signal 9 gives 128 + 9 = 137. Setting pvPid to -1 keeps later calls from signalling a
// process that has been given the same number.
bool Daemon::Running() {
    if (pvPid <= 0) {
        return false;
    }
    int status = 0;
    const pid_t r = ::waitpid(pvPid, &status, WNOHANG);
    if (r == pvPid) {
        pvStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pvPid = -1;
        return false;
    }
    return true;
}

int Daemon::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        // SIGKILL cannot be caught, so the blocking waitpid that follows it reaps the child and
        // leaves no zombie.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pvPid, SIGKILL);
            ::waitpid(pvPid, nullptr, 0);
            pvPid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pvStatus;
}

// For a process already reaped no signal is sent, and Wait returns the stored status at once.
int Daemon::Stop(int sig, std::chrono::milliseconds timeout) {
    if (pvPid > 0) {
        ::kill(pvPid, sig);
    }
    return Wait(timeout);
}

std::string Daemon::Stdout() const {
    return ReadFile(pvDir.File("stdout"));
}
std::string Daemon::Stderr() const {
    return ReadFile(pvDir.File("stderr"));
}

bool Daemon::WaitFor(const std::string& text, std::chrono::milliseconds timeout, int count) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The output is read from its beginning in every round, so text written before this call
        // counts towards count as well.
        if (CountOccurrences(Output(), text) >= count) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || !Running()) {
            // The process may have written the text and ended after the check above, so the output
            // is read once more.
            return CountOccurrences(Output(), text) >= count;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int Daemon::OpenDescriptors() const {
    return OpenDescriptorCount(pvPid);
}

// For this process the count includes the descriptor that the directory iterator itself holds, so
// compare two counts rather than rely on one. A directory that cannot be opened, such as
// /proc/-1/fd after the daemon was reaped, gives 0.
int OpenDescriptorCount(pid_t pid) {
    int count = 0;
    const std::string dir =
        pid == 0 ? std::string("/proc/self/fd") : "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::end(it); it.increment(ec)) {
        ++count;
    }
    return count;
}

// argv ends up one longer than words because of the closing null pointer, so argc must be taken
// from words.
std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    return argv;
}

sys::CCommandLinePtr DaemonCommandLine(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"quorpeld"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv = Argv(all);
    sys::CCommandLinePtr commandLine(new sys::CCommandLine());
    if (!commandLine->Parse(static_cast<int>(all.size()), argv.data(), &gPrinterOption,
                            &gControllerOption, &gSourcesOption, &gStatusIntervalOption,
                            &gMetricsOption, static_cast<const sys::COption*>(nullptr))) {
        commandLine.reset();
    }
    return commandLine;
}

KioskFiles::KioskFiles() {
    WriteFile(Printer(), "");
    ::mkdir(Blanks().c_str(), 0755);
}

void KioskFiles::AddBlank(int number, const BlankSpec& spec) const {
    char name[32];
    // The number is padded to at least three digits: 7 gives /blank_007.prn and 1234 gives
    // /blank_1234.prn.
    std::snprintf(name, sizeof(name), "/blank_%03d.prn", number);
    MakeBlank(Blanks() + name, spec);
}

std::vector<std::string> KioskFiles::Args() const {
    return {"-c", pty.SlaveName(), "-p", Printer(), "-s", Blanks()};
}

int CountOccurrences(const std::string& haystack, const std::string& needle) {
    // An empty needle is found at every position and would not move pos forward, so the loop would
    // not end.
    if (needle.empty()) {
        return 0;
    }
    int count = 0;
    // The search resumes behind each match, so overlapping ones are not counted: "aa" occurs twice
    // in "aaaa" and once in "aaa".
    for (size_t pos = haystack.find(needle); pos != std::string::npos;
         pos = haystack.find(needle, pos + needle.size())) {
        ++count;
    }
    return count;
}

} // namespace testsupport
