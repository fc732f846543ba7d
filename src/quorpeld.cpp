// quorpeld: answers the kiosk controller's requests for blank page counts,
// sheet counts, prints and status over its serial line.
#include "classes/CBlankSources.h"
#include "classes/CManager.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"
#include "sys/CCommandLine.h"
#include "sys/CFunctionTrace.h"
#include "sys/CLog.h"
#include "sys/CSignalGuard.h"

#include <csignal>
#include <cstdio>
#include <exception>

// Cleared by SIGINT or SIGQUIT; the main loop reads it before every pass.
volatile bool gRunning = true;

namespace {

void StopRunning(int) {
    gRunning = false;
}

int RunDaemon(int argc, char** argv) {
    sys::CSignalGuard<SIGINT> interruptGuard(&StopRunning, 0);
    sys::CSignalGuard<SIGQUIT> quitGuard(&StopRunning, 0);

    int status = 0;
    {
        sys::CLogPtr log = sys::CLog::GetInstance();
        log->SetLevel(LOG_DEBUG);
        log->SetLogConsole(1024);
        sys::CFunctionTrace trace("quorpeld", "main");
        sys::CCommandLinePtr commandLine(new sys::CCommandLine());
        if (!commandLine->Parse(argc, argv, &gPrinterOption, &gControllerOption, &gSourcesOption,
                                static_cast<const sys::COption*>(nullptr))) {
            status = 1;
        } else {
            classes::CManager manager;
            if (manager.Inicialize(commandLine)) {
                manager.Run(const_cast<const bool&>(gRunning));
            }
        }
        commandLine.reset();
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Under a service manager standard output is a pipe: deliver every log line
    // as it is written rather than when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return RunDaemon(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorpeld: %s\n", error.what());
        return 1;
    }
}
