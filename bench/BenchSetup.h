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

#include <sched.h>

#include <cstring>
#include <string>
#include <vector>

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

} // namespace benchsetup

#endif
