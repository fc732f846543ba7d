// Everything the descriptor multiplexer watches: a descriptor, the manager its
// commands go to, and what to do for each kind of readiness or failure.
#ifndef QUORPEL_CLASSES_ICOMMANDSOURCE_H
#define QUORPEL_CLASSES_ICOMMANDSOURCE_H

namespace classes {

class CCommandManager;

const int BADDISCRIPTOR = -1;

class ICommandSource {
public:
    ICommandSource() : ptCommandDescriptor(BADDISCRIPTOR), ptCommandManager(nullptr) {}
    virtual ~ICommandSource() {}
    ICommandSource(const ICommandSource&) = delete;
    ICommandSource& operator=(const ICommandSource&) = delete;

    // Opens the source's descriptor; returns it, or -1.
    virtual int OpenDescriptor() { return -1; }
    virtual void ReadNormalData() {}
    virtual void ReadPrioritData() {}
    virtual void ReadHightData() {}
    virtual void WriteNormalData() {}
    virtual void WritePrioritData() {}
    // Recovery after POLLERR, POLLHUP or POLLNVAL: the new descriptor, or -1 when
    // the source gives up. The multiplexer has already forgotten the old one.
    virtual int ReopenOnError() { return -1; }
    virtual int ReopenOnHangUp() { return -1; }
    virtual int ReopenOnInvalid() { return -1; }

    void SetCommandManager(CCommandManager* commandManager) { ptCommandManager = commandManager; }
    int GetDescriptor() const { return ptCommandDescriptor; }

protected:
    int ptCommandDescriptor;
    CCommandManager* ptCommandManager; // not owned
};

} // namespace classes

#endif
