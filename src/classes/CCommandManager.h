// Receiver of the commands that the controller and the storage pipe produce.
#ifndef QUORPEL_CLASSES_CCOMMANDMANAGER_H
#define QUORPEL_CLASSES_CCOMMANDMANAGER_H

namespace classes {

// Command codes of the controller protocol and the storage notices.
enum {
    COMMAND_PAGE_COUNT = 1,
    COMMAND_PRINT = 2,
    COMMAND_REQUEST = 3,
    COMMAND_SHEET_COUNT = 4,
    COMMAND_MOUNT = 5,
    COMMAND_UMOUNT = 6,
};

// Sub-codes of COMMAND_REQUEST.
enum {
    REQUEST_PRINTER_STATUS = 1,
    REQUEST_SYSTEM_GOOD = 2,
    REQUEST_CLEAR_QUEUE = 3,
};

class CCommandManager {
public:
    virtual ~CCommandManager() {}
    // Executes one command; the low 8 bits of the result answer the controller.
    virtual int CommandProcess(const unsigned int& command, const int& argument) = 0;
};

} // namespace classes

#endif
