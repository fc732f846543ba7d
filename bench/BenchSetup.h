// Set-up shared by the benchmark programs that compare a figure with a
// reference measured in the same process. Every figure is the median of
// repetitions, and the repetitions of all benchmarks of a program run
// interleaved in random order: a busy spell of the shared machine then falls on
// a figure and on the reference it is compared with alike, instead of on all
// repetitions of one of them. The program and the children it starts stay on
// one core, as the cores of a shared machine differ in speed from moment to
// moment (by up to 1.7x on the development machine).
#ifndef QUORPEL_BENCH_BENCHSETUP_H
#define QUORPEL_BENCH_BENCHSETUP_H

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace benchsetup {

// Keeps the program, and the children it starts from now on, on the core it
// runs on; nothing changes where that cannot be told or set.
inline void StayOnThisCore() {
    const int core = ::sched_getcpu();
    if (core < 0) {
        return;
    }
    cpu_set_t cores;
    CPU_ZERO(&cores);
    CPU_SET(core, &cores);
    ::sched_setaffinity(0, sizeof(cores), &cores);
}

// The program's arguments followed by each of defaults ("--name=value") whose
// name the command line does not give. defaults must outlive the result.
inline std::vector<char*> WithDefaults(int argc, char** argv, std::vector<std::string>& defaults) {
    std::vector<char*> args(argv, argv + argc);
    for (std::string& option : defaults) {
        const std::string name = option.substr(0, option.find('='));
        bool given = false;
        for (int i = 1; i < argc; ++i) {
            given = given || std::strncmp(argv[i], name.c_str(), name.size()) == 0;
        }
        if (!given) {
            args.push_back(&option[0]);
        }
    }
    return args;
}

// Helpers of the programs that time one of their own against a command run
// alternately with it.

// Runs the program words[0] (looked up in PATH) with the arguments that
// follow, its standard output to output (created or emptied); true when it
// exited with 0.
inline bool RunTo(std::vector<std::string> words, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The seconds that action takes; ok is cleared when it returns false.
template <class Action>
double Seconds(Action action, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = action() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace benchsetup

#endif
