// The controller board's serial line: request frames in, response frames out.
#ifndef QUORPEL_CLASSES_CPRINTCONTROL_H
#define QUORPEL_CLASSES_CPRINTCONTROL_H

#include "classes/ICommandSource.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <sys/types.h>
#include <termios.h>

#include <string>

static const sys::COption gControllerOption("controller", 'c', 1, "/dev/ttyS2",
                                            "set controller device.");

namespace classes {

// Where request frames are read from: the serial line, or a test's sequence of
// reads.
class IFrameSource {
public:
    virtual ~IFrameSource() {}
    // Reads one byte as read(2) does: 1 with the byte, 0 at the end, -1 with
    // errno set (EAGAIN when no byte is there yet).
    virtual ssize_t ReadByte(unsigned char& byte) = 0;
    // Waits a byte's time for more to read; false when nothing came.
    virtual bool WaitForByte() = 0;
};

enum RecvResult {
    RECV_FRAME,   // a frame with a correct checksum
    RECV_BAD,     // a read error, an incomplete frame or a wrong checksum
    RECV_NOTHING, // the line fell silent before a start byte
};

// Reads up to and through the next request frame: skips bytes up to a start
// byte, then takes the command, argument and checksum bytes, each of which
// may follow after a pause of up to a byte's time. Logs what it finds.
RecvResult ScanFrame(IFrameSource& source, unsigned char& command, unsigned char& argument);

class CPrintControl : public sys::CClassName<CPrintControl>, public ICommandSource {
public:
    CPrintControl();
    // Puts back the line settings saved at the first open and closes the port.
    ~CPrintControl() override;

    // Fixes the port path; the port is opened when the link is registered.
    bool Initialize(const sys::CCommandLinePtr& commandLine);
    const std::string& GetPortPath() const { return pvPortPath; }
    // Frames read from the line and not answered for a fault of their own (a
    // wrong checksum, an incomplete frame, a read error), since the start.
    unsigned long long GetRejectedFrames() const { return pvRejectedFrames; }
    int OpenDescriptor() override;
    // Reads one request frame and answers it.
    void ReadNormalData() override;
    void ReadPrioritData() override {}
    void ReadHightData() override {}
    void WriteNormalData() override {}
    void WritePrioritData() override {}
    int ReopenOnError() override;
    int ReopenOnHangUp() override;
    int ReopenOnInvalid() override;

private:
    // Opens (or reopens) and configures the port; saves its previous settings
    // into saved when given. Returns the descriptor, or -1.
    int pvOpenPort(struct termios* saved);
    int pvReopen();
    void pvCloseDescriptors();

    bool pvIsSettingsSaved;
    std::string pvPortPath;
    struct termios pvSavedSettings;
    // The descriptor whose last answer could not be written; still open and
    // still watched until the port is reopened.
    int pvFailedDescriptor;
    unsigned long long pvRejectedFrames = 0;
};

} // namespace classes

#endif
