// Command-line defaults shared by the benchmark programs. Every figure is the
// median of repetitions, and the repetitions of all benchmarks of a program run
// interleaved in random order: a busy spell of the shared machine then falls on
// a figure and on the reference it is compared with alike, instead of on all
// repetitions of one of them.
#ifndef QUORPEL_BENCH_BENCHARGS_H
#define QUORPEL_BENCH_BENCHARGS_H

#include <cstring>
#include <string>
#include <vector>

namespace benchargs {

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

} // namespace benchargs

#endif
