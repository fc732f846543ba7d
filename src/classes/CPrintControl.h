// The controller board's serial line: request frames in, response frames out.
#ifndef QUORPEL_CLASSES_CPRINTCONTROL_H
#define QUORPEL_CLASSES_CPRINTCONTROL_H

#include "classes/ICommandSource.h"
#include "sys/CClassName.h"
#include "sys/CCommandLine.h"

#include <termios.h>

#include <string>

static const sys::COption gControllerOption("controller", 'c', 1, "/dev/ttyS2",
                                            "set controller device.");

namespace classes {

class CPrintControl : public sys::CClassName<CPrintControl>, public ICommandSource {
public:
    CPrintControl();
    // Puts back the line settings saved at the first open and closes the port.
    ~CPrintControl() override;

    // Fixes the port path; the port is opened when the link is registered.
    bool Initialize(const sys::CCommandLinePtr& commandLine);
    const std::string& GetPortPath() const { return pvPortPath; }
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
};

} // namespace classes

#endif
