// quorpel-blankset: blank sets published through apt.
//
//   quorpel-blankset build DIR --name NAME --version VERSION [--output OUTDIR]
//                                  the publisher's package of a set
//   quorpel-blankset build DOCUMENT... --name NAME --version VERSION [make's options]
//                                  the same, from documents made into blanks first
//   quorpel-blankset make DOCUMENT... --output DIR [options]
//                                  blanks from PDF and PostScript documents
//   quorpel-blankset apply DIR     the set package's postinst: make it live
//   quorpel-blankset check DIR     the set checked as the kiosk checks it
//   quorpel-blankset status [--metrics]
//   quorpel-blankset rollback      the previous set made live again
#include "ApplySet.h"
#include "BuildSet.h"
#include "MakeBlanks.h"
#include "sys/CLog.h"

#include <getopt.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

void PrintUsage(std::FILE* stream) {
    std::fputs(
        "Usage: quorpel-blankset build DIR --name NAME --version VERSION [--output OUTDIR]\n"
        "                                  [--maintainer \"NAME <MAIL>\"]\n"
        "       quorpel-blankset build DOCUMENT... --name NAME --version VERSION\n"
        "                                  [--output OUTDIR] [--maintainer \"NAME <MAIL>\"]\n"
        "                                  [make's options but --output and --force]\n"
        "       quorpel-blankset make DOCUMENT... --output DIR [--first N] [--duplex [--tumble]]\n"
        "                                  [--colour] [--paper NAME] [--force]\n"
        "                                  [--time-limit SECONDS]\n"
        "       quorpel-blankset apply DIR\n"
        "       quorpel-blankset check DIR\n"
        "       quorpel-blankset status [--metrics]\n"
        "       quorpel-blankset rollback\n"
        "\n"
        "  build     Analyse every blank_NNN.prn of DIR as quorpeld does and make\n"
        "            OUTDIR/quorpel-blanks-NAME_VERSION_all.deb with the blanks and\n"
        "            their blanksInfo.txt. A refused blank or any other file refuses\n"
        "            the set: exit status 1 and no package. Given documents (PDF or\n"
        "            PostScript) instead of DIR, makes them into blanks first, as make\n"
        "            does; a document that is refused refuses the set.\n"
        "  make      Make DIR/blank_NNN.prn from each document with Ghostscript and\n"
        "            check it with the kiosk's analyser.\n"
        "  apply     As root, from the set package's postinst: copy the set DIR into\n"
        "            /var/lib/quorpeld/sets, check it as the daemon's user and make it\n"
        "            the one the daemon serves (/var/lib/quorpeld/blanks).\n"
        "  check     Check the set DIR as apply does, as the calling user.\n"
        "  status    The live set and the previous one; with --metrics also write\n"
        "            the set's metrics file.\n"
        "  rollback  Make the previous set live again, as apply does.\n"
        "  -h, --help  Show this text.\n",
        stream);
}

// Builds the set from documents: made into blanks in a scratch directory of
// the output directory first, with make's options; the scratch directory goes
// whatever the outcome.
int BuildFromDocuments(blankset::CBuildRequest request, const std::vector<std::string>& documents,
                       const std::vector<std::string>& makeOptions) {
    std::string scratch = request.output + "/.quorpel-build-XXXXXX";
    if (::mkdtemp(&scratch[0]) == nullptr) {
        std::fprintf(stderr, "quorpel-blankset: %s: no scratch directory can be made: %s\n",
                     request.output.c_str(), std::strerror(errno));
        return 1;
    }
    std::vector<std::string> arguments(documents);
    arguments.insert(arguments.end(), makeOptions.begin(), makeOptions.end());
    arguments.push_back("--output");
    arguments.push_back(scratch);
    int status = blankset::RunMake(arguments, std::cout, std::cerr);
    std::cout.flush();
    if (status == 0) {
        request.source = scratch;
        status = blankset::BuildSet(request);
    } else if (status == 1) {
        std::fprintf(stderr, "quorpel-blankset: the set is refused: not every document became a "
                             "blank; no package made\n");
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return status;
}

int Build(int argc, char** argv) {
    // Options of make that build passes on when it is given documents.
    static const struct option options[] = {{"name", required_argument, nullptr, 'n'},
                                            {"version", required_argument, nullptr, 'v'},
                                            {"output", required_argument, nullptr, 'o'},
                                            {"maintainer", required_argument, nullptr, 'm'},
                                            {"first", required_argument, nullptr, 'F'},
                                            {"duplex", no_argument, nullptr, 'D'},
                                            {"tumble", no_argument, nullptr, 'T'},
                                            {"colour", no_argument, nullptr, 'C'},
                                            {"paper", required_argument, nullptr, 'P'},
                                            {"time-limit", required_argument, nullptr, 'L'},
                                            {"help", no_argument, nullptr, 'h'},
                                            {nullptr, 0, nullptr, 0}};
    blankset::CBuildRequest request;
    bool named = false;
    bool versioned = false;
    std::vector<std::string> makeOptions;
    for (;;) {
        int index = 0;
        const int option = getopt_long(argc, argv, "n:v:o:m:h", options, &index);
        if (option == -1) {
            break;
        }
        switch (option) {
        case 'n':
            request.name = optarg;
            named = true;
            break;
        case 'v':
            request.version = optarg;
            versioned = true;
            break;
        case 'o':
            request.output = optarg;
            break;
        case 'm':
            request.maintainer = optarg;
            break;
        case 'F':
        case 'D':
        case 'T':
        case 'C':
        case 'P':
        case 'L':
            makeOptions.push_back(std::string("--") + options[index].name);
            if (optarg != nullptr) {
                makeOptions.push_back(optarg);
            }
            break;
        case 'h':
            PrintUsage(stdout);
            return 0;
        default:
            PrintUsage(stderr);
            return 2;
        }
    }
    if (!named || !versioned || optind >= argc) {
        PrintUsage(stderr);
        return 2;
    }
    const std::vector<std::string> sources(argv + optind, argv + argc);
    struct stat status = {};
    if (sources.size() == 1 && ::stat(sources[0].c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
        if (!makeOptions.empty()) {
            std::fprintf(stderr,
                         "quorpel-blankset build: %s is a directory of blanks; make's "
                         "options go with documents\n",
                         sources[0].c_str());
            return 2;
        }
        request.source = sources[0];
        return blankset::BuildSet(request);
    }
    return BuildFromDocuments(request, sources, makeOptions);
}

} // namespace

int main(int argc, char** argv) {
    // Only errors of the blank classes, on standard error: the tool says
    // itself what it found.
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_ERR);
    log->SetLogConsole(1024);

    if (argc < 2 || std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        PrintUsage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    const std::vector<std::string> rest(argv + 2, argv + argc);
    if (command == "build") {
        return Build(argc - 1, argv + 1);
    }
    if (command == "make") {
        return blankset::RunMake(rest, std::cout, std::cerr);
    }
    if ((command == "apply" || command == "check") && rest.size() == 1 && rest[0] != "--") {
        return command == "apply" ? blankset::ApplySet(rest[0])
                                  : blankset::CheckSetCommand(rest[0]);
    }
    if (command == "status" && (rest.empty() || (rest.size() == 1 && rest[0] == "--metrics"))) {
        return blankset::ShowStatus(!rest.empty());
    }
    if (command == "rollback" && rest.empty()) {
        return blankset::Rollback();
    }
    PrintUsage(stderr);
    return 2;
}
