// Tells a service manager (systemd, through sd_notify) how the daemon stands:
// ready to serve, stopping, and a short status line. Without NOTIFY_SOCKET in
// the environment every call does nothing and returns false.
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

private:
    // True when a manager got the message.
    static bool pvSend(const char* state);
};

} // namespace sys

#endif
