// The named pipe through which an outside program announces that the blank
// medium was mounted or unmounted.
#ifndef QUORPEL_CLASSES_CSTORAGECONTROL_H
#define QUORPEL_CLASSES_CSTORAGECONTROL_H

#include "classes/ICommandSource.h"
#include "sys/CClassName.h"

namespace classes {

class CStorageControl : public sys::CClassName<CStorageControl>, public ICommandSource {
public:
    CStorageControl();
    ~CStorageControl() override;

    bool Initialize();
    int OpenDescriptor() override;
    void ReadNormalData() override;
    int ReopenOnError() override;
    int ReopenOnHangUp() override;
    int ReopenOnInvalid() override;

private:
    // Opens a fresh read end of the pipe; the descriptor, or -1.
    int pvFIFOOpen();

    // False when the path belongs to another running daemon: it is then left
    // in place at destruction.
    bool pvRemovePath = true;
};

} // namespace classes

#endif
