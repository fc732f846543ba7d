// Signal guards: the handler is in force while the guard lives, and the previous
// disposition and signal mask come back when it ends.
#include "sys/CSignalGuard.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>

namespace {

// Checks that a signal guard installs its handler and blocks its listed signals while it lives,
// and puts back the earlier action and mask when it ends. The helpers read the current action and
// mask without changing them and compare them signal by signal. The fixture first gives SIGUSR1
// and SIGUSR2 a known action that differs from what a guard installs, so that both replacement and
// restoration show. The last test does without the fixture and covers the block on the stop
// signals and the mask used for waiting. Handlers report through this variable, whose type may be
// written from a signal handler.
volatile sig_atomic_t gCaught = 0;

void Catch(int number) {
    gCaught = number;
}

// Does nothing, but its address differs from SIG_DFL and from Catch, so a restored action can be
// recognised by it.
void Previous(int) {}

bool SameAction(const struct sigaction& a, const struct sigaction& b) {
    if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags) {
        return false;
    }
    // The sets are compared by membership because sigset_t is opaque and its bytes need not be
    // equal for equal sets. Signal numbers start at 1.
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&a.sa_mask, number) != sigismember(&b.sa_mask, number)) {
            return false;
        }
    }
    return true;
}

struct sigaction CurrentAction(int number) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // A null new action makes this a pure query.
    sigaction(number, nullptr, &action);
    return action;
}

sigset_t CurrentMask() {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    return mask;
}

bool SameMask(const sigset_t& a, const sigset_t& b) {
    for (int number = 1; number < NSIG; ++number) {
        if (sigismember(&a, number) != sigismember(&b, number)) {
            return false;
        }
    }
    return true;
}

// Puts a known disposition on the signals used here and the old ones back after.
class SignalGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        pvOldMask = CurrentMask();
        for (int number : {SIGUSR1, SIGUSR2}) {
            struct sigaction action;
            std::memset(&action, 0, sizeof action);
            action.sa_handler = &Previous;
            // SA_RESTART here and SIGTERM in the mask below are the opposite of what the first
            // test expects from the guard, so leftovers of the old action would be noticed.
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaddset(&action.sa_mask, SIGTERM);
            sigaction(number, &action, &pvOld[number == SIGUSR1 ? 0 : 1]);
        }
        gCaught = 0;
    }
    void TearDown() override {
        sigaction(SIGUSR1, &pvOld[0], nullptr);
        sigaction(SIGUSR2, &pvOld[1], nullptr);
        sigprocmask(SIG_SETMASK, &pvOldMask, nullptr);
    }

private:
    struct sigaction pvOld[2];
    sigset_t pvOldMask;
};

TEST_F(SignalGuardTest, InstallsTheHandlerWithoutRestartAndRestoresTheOldActionAndMask) {
    const struct sigaction before = CurrentAction(SIGUSR1);
    const sigset_t maskBefore = CurrentMask();
    // If SIGUSR2 were blocked already, finding it blocked during the guard would prove nothing.
    ASSERT_FALSE(sigismember(&maskBefore, SIGUSR2));
    {
        // The signals to block are listed after the handler, and a 0 ends the list.
        sys::CSignalGuard<SIGUSR1> guard(&Catch, SIGUSR2, 0);
        const struct sigaction during = CurrentAction(SIGUSR1);
        EXPECT_EQ(&Catch, during.sa_handler);
        EXPECT_EQ(0, during.sa_flags & SA_RESTART);
        EXPECT_TRUE(sigismember(&during.sa_mask, SIGUSR2));
        EXPECT_FALSE(sigismember(&during.sa_mask, SIGTERM));
        // The listed signal is blocked while the guard lives.
        const sigset_t maskDuring = CurrentMask();
        EXPECT_TRUE(sigismember(&maskDuring, SIGUSR2));

        // SIGUSR1 is not blocked, so its handler has run by the time raise returns and gCaught can
        // be read at once.
        raise(SIGUSR1);
        EXPECT_EQ(SIGUSR1, gCaught);
    }
    EXPECT_TRUE(SameAction(before, CurrentAction(SIGUSR1)));
    EXPECT_TRUE(SameMask(maskBefore, CurrentMask()));
}

TEST_F(SignalGuardTest, NestedGuardsAsTheProgramEntryUsesThemUnwindInOrder) {
    const struct sigaction before1 = CurrentAction(SIGUSR1);
    const struct sigaction before2 = CurrentAction(SIGUSR2);
    const sigset_t maskBefore = CurrentMask();
    {
        // The guards are destroyed in reverse order, second before first.
        sys::CSignalGuard<SIGUSR1> first(&Catch, 0);
        sys::CSignalGuard<SIGUSR2> second(&Catch, 0);
        // An empty list changes no mask.
        EXPECT_TRUE(SameMask(maskBefore, CurrentMask()));
        EXPECT_EQ(&Catch, CurrentAction(SIGUSR1).sa_handler);
        EXPECT_EQ(&Catch, CurrentAction(SIGUSR2).sa_handler);
        raise(SIGUSR2);
        EXPECT_EQ(SIGUSR2, gCaught);
    }
    EXPECT_TRUE(SameAction(before1, CurrentAction(SIGUSR1)));
    EXPECT_TRUE(SameAction(before2, CurrentAction(SIGUSR2)));
    EXPECT_TRUE(SameMask(maskBefore, CurrentMask()));
}

TEST_F(SignalGuardTest, ASignalThatCannotBeCaughtRaisesTheSystemErrorAndLeavesTheMask) {
    const sigset_t maskBefore = CurrentMask();
    try {
        // The system refuses a handler for SIGKILL with EINVAL. As the constructor throws, no
        // destructor of the guard runs, so the mask with SIGUSR2 must already be back when the
        // exception leaves it.
        sys::CSignalGuard<SIGKILL> guard(&Catch, SIGUSR2, 0);
        FAIL() << "a handler for SIGKILL was accepted";
    } catch (const sys::CSignalException& error) {
        EXPECT_STREQ(std::strerror(EINVAL), error.what());
    }
    EXPECT_TRUE(SameMask(maskBefore, CurrentMask()));
    EXPECT_EQ(SIG_DFL, CurrentAction(SIGKILL).sa_handler);
}

// The stop signals are held back while the block lives and let through by
// the wait mask, which leaves every other signal of the mask as it was.
TEST(StopSignalBlock, HoldsTheStopSignalsBackAndTheWaitMaskLetsThemThrough) {
    sigset_t before;
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &before));
    {
        // Blocks a signal that is not a stop signal, to show that the wait mask releases the stop
        // signals and still keeps this one.
        sys::CSignalGuard<SIGUSR2> holdUsr2(&Previous, SIGUSR2, 0);
        sys::CStopSignalBlock block;
        sigset_t during;
        ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &during));
        // Taken while both objects live, since the result is expected to reflect the mask in force
        // at this moment.
        const sigset_t wait = sys::WaitMask();
        for (const int number : {SIGINT, SIGQUIT, SIGTERM}) {
            EXPECT_EQ(1, sigismember(&during, number)) << number;
            EXPECT_EQ(0, sigismember(&wait, number)) << number;
        }
        EXPECT_EQ(1, sigismember(&during, SIGUSR2));
        EXPECT_EQ(1, sigismember(&wait, SIGUSR2));
        EXPECT_EQ(0, sigismember(&during, SIGHUP));
    }
    sigset_t after;
    ASSERT_EQ(0, sigprocmask(SIG_BLOCK, nullptr, &after));
    // Checking each signal separately names the one that differs in the failure message.
    for (int number = 1; number < NSIG; ++number) {
        EXPECT_EQ(sigismember(&before, number), sigismember(&after, number)) << number;
    }
}

} // namespace
