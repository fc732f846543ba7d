// Tells a service manager (systemd, through sd_notify) how the daemon stands:
// ready to serve, stopping, a short status line, and that it is still alive
// (the watchdog's keep-alive). Without NOTIFY_SOCKET in the environment every
// call does nothing and returns false.
#ifndef QUORPEL_SYS_CSERVICENOTIFY_H
#define QUORPEL_SYS_CSERVICENOTIFY_H

namespace sys {

class CServiceNotify {
public:
    // Start-up has succeeded (controller line open, pipe made): READY=1 with
    // the status "serving N blanks".
    static bool Ready(int blanks);
    // STATUS=serving N blanks, after a mount notice.
    static bool Serving(int blanks);
    // STATUS=medium unmounted, after an unmount notice.
    static bool Unmounted();
    // STOPPING=1: the orderly stop begins.
    static bool Stopping();
    // WATCHDOG=1 when the manager watches the daemon (WATCHDOG_USEC, for this
    // process) and a quarter of its period has passed since the last one.
    // Every wait and every long piece of work calls it at least once a second,
    // so the manager hears from the daemon at least twice per period. Without
    // a watchdog it costs one test; with one, a reading of the clock.
    static bool Alive();
    // Whether the manager watches the daemon.
    static bool IsWatched();

private:
    // True when a manager got the message.
    static bool pvSend(const char* state);
};

} // namespace sys

#endif
