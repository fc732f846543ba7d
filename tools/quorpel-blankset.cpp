// quorpel-blankset: blank sets published through apt.
//
//   quorpel-blankset build DIR --name NAME --version VERSION [--output OUTDIR]
//                                  the publisher's package of a set
//   quorpel-blankset apply DIR     the set package's postinst: make it live
//   quorpel-blankset check DIR     the set checked as the kiosk checks it
//   quorpel-blankset status [--metrics]
//   quorpel-blankset rollback      the previous set made live again
#include "ApplySet.h"
#include "BuildSet.h"
#include "sys/CLog.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void PrintUsage(std::FILE* stream) {
    std::fputs("Usage: quorpel-blankset build DIR --name NAME --version VERSION [--output OUTDIR]\n"
               "                                  [--maintainer \"NAME <MAIL>\"]\n"
               "       quorpel-blankset apply DIR\n"
               "       quorpel-blankset check DIR\n"
               "       quorpel-blankset status [--metrics]\n"
               "       quorpel-blankset rollback\n"
               "\n"
               "  build     Analyse every blank_NNN.prn of DIR as quorpeld does and make\n"
               "            OUTDIR/quorpel-blanks-NAME_VERSION_all.deb with the blanks and\n"
               "            their blanksInfo.txt. A refused blank or any other file refuses\n"
               "            the set: exit status 1 and no package.\n"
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

int Build(int argc, char** argv) {
    static const struct option options[] = {{"name", required_argument, nullptr, 'n'},
                                            {"version", required_argument, nullptr, 'v'},
                                            {"output", required_argument, nullptr, 'o'},
                                            {"maintainer", required_argument, nullptr, 'm'},
                                            {nullptr, 0, nullptr, 0}};
    blankset::CBuildRequest request;
    bool named = false;
    bool versioned = false;
    for (;;) {
        const int option = getopt_long(argc, argv, "n:v:o:m:", options, nullptr);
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
        default:
            PrintUsage(stderr);
            return 2;
        }
    }
    if (!named || !versioned || optind + 1 != argc) {
        PrintUsage(stderr);
        return 2;
    }
    request.source = argv[optind];
    return blankset::BuildSet(request);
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
