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
    ~CPrintControl() override;

    bool Initialize(const sys::CCommandLinePtr& commandLine);
    int OpenDescriptor() override;
    void ReadNormalData() override;
    int ReopenOnError() override;
    int ReopenOnHangUp() override;
    int ReopenOnInvalid() override;

private:
    bool pvIsSettingsSaved;
    std::string pvPortPath;
    struct termios pvSavedSettings;
};

} // namespace classes

#endif
