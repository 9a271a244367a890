#include "tools/stop_signals.h"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/wait_for.h"

namespace norvane {
namespace {

TEST(SignalNotifier, DeliversStopSignalsInTheEventLoopAndRestoresTheHandlers) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before[2]{};
  ::sigaction(SIGTERM, &ignore, &before[0]);
  ::sigaction(SIGINT, &ignore, &before[1]);
  {
    SignalNotifier notifier;
    std::vector<int> received;
    QObject::connect(&notifier, &SignalNotifier::received,
                     [&received](int signalNumber) { received.push_back(signalNumber); });
    ::raise(SIGTERM);
    ::raise(SIGINT);
    ::raise(SIGTERM);
    ASSERT_TRUE(test::WaitFor([&received] { return received.size() == 3; }));
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGTERM}));
    EXPECT_THROW(SignalNotifier second, std::logic_error);
    EXPECT_THROW(SignalNotifier overlapping({SIGHUP, SIGINT}), std::logic_error);
    // Another signal may have a notifier of its own beside it.
    SignalNotifier reload({SIGHUP});
    std::vector<int> reloads;
    QObject::connect(&reload, &SignalNotifier::received, [&reloads](int signalNumber) { reloads.push_back(signalNumber); });
    ::raise(SIGHUP);
    ASSERT_TRUE(test::WaitFor([&reloads] { return reloads.size() == 1; }));
    EXPECT_EQ(reloads, std::vector<int>{SIGHUP});
    EXPECT_EQ(received.size(), 3u);
  }
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    struct sigaction now {};
    ::sigaction(signalNumber, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN) << signalNumber;
  }
  // A new notifier can take over once the first is gone.
  EXPECT_NO_THROW(SignalNotifier again);
  ::sigaction(SIGTERM, &before[0], nullptr);
  ::sigaction(SIGINT, &before[1], nullptr);
}

// A signal that comes before its notifier exists is received once the notifier is there.
TEST(SignalNotifier, ASignalHeldBeforeItsNotifierIsReceivedOnceItIsThere) {
  struct sigaction before {};
  ::sigaction(SIGUSR1, nullptr, &before);
  HoldSignals({SIGUSR1});
  ::raise(SIGUSR1);  // without the hold, the end of this test program
  ::raise(SIGUSR1);
  {
    SignalNotifier notifier({SIGUSR1});
    std::vector<int> received;
    QObject::connect(&notifier, &SignalNotifier::received,
                     [&received](int signalNumber) { received.push_back(signalNumber); });
    ASSERT_TRUE(test::WaitFor([&received] { return !received.empty(); }));
    EXPECT_EQ(received, std::vector<int>{SIGUSR1}) << "a held signal is received once";
    ::raise(SIGUSR1);
    ASSERT_TRUE(test::WaitFor([&received] { return received.size() == 2; }));
  }
  ::raise(SIGUSR1);  // held again for a later notifier
  {
    SignalNotifier later({SIGUSR1});
    bool received = false;
    QObject::connect(&later, &SignalNotifier::received, [&received](int) { received = true; });
    EXPECT_TRUE(test::WaitFor([&received] { return received; }));
  }
  ::sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace
}  // namespace norvane
