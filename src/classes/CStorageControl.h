// The named pipe through which an outside program announces that the blank
// medium was mounted or unmounted.
#ifndef QUORPEL_CLASSES_CSTORAGECONTROL_H
#define QUORPEL_CLASSES_CSTORAGECONTROL_H

#include "classes/ICommandSource.h"
#include "sys/CClassName.h"

#include <string>

namespace classes {

// Reads what the pipe at descriptor holds as one notice, in reads of 256 bytes
// while they come full: only the bytes of the last read count. False when
// that read fails (nothing more to read after full ones included).
bool ReadNotice(int descriptor, std::string& text);
// The command a notice asks for: COMMAND_MOUNT for exactly "mount\n",
// COMMAND_UMOUNT for exactly "umount\n", 0 for any other text.
unsigned int NoticeCommand(const std::string& text);

class CStorageControl : public sys::CClassName<CStorageControl>, public ICommandSource {
public:
    CStorageControl();
    ~CStorageControl() override;

    // Creates the pipe. A path left over by an earlier run (a pipe that
    // nobody reads, or anything else that is not a pipe being read) is
    // replaced by a fresh pipe with a WARNING line; false when another daemon
    // reads the pipe at the path, or when no pipe can be made there.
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
