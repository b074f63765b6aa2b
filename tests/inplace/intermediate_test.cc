/*
 * Checks two scope objects by what they leave behind: one creates a file and removes or keeps it,
 * the other blocks signals until its scope ends. Both change state that outlives them, the global
 * intermediate record or the signal mask, so the tests look again after the inner scope closes.
 */
#include "inplace/intermediate.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "tests/support/coding_harness.h"

namespace qirva {
namespace {

using IntermediateGuardTest = harness::CodingTest;

bool file_exists(const char* name) {
  return access(name, F_OK) == 0;
}

TEST_F(IntermediateGuardTest, KeepsTheFileOnlyWhileItHoldsTheOnlyCopy) {
  struct Case {
    bool only_copy;
    bool released_by_the_run;  // else by the guard's end
    bool kept;
    const char* why;
  };
  const Case cases[] = {
      {false, false, false, "a run that leaves early removes the file"},
      {true, false, true, "a run that leaves with the only copy keeps it"},
      {false, true, false, "a run that ends removes the file"},
      {true, true, true, "a failed encode pass keeps the only copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string name;
    {
      IntermediateGuard guard;
      ASSERT_EQ(guard.create(), 0);
      // Held outside the guard's scope, so that the file can still be looked up once the guard is
      // gone.
      name = intermediate.name;
      EXPECT_TRUE(file_exists(name.c_str()));
      set_only_copy(c.only_copy);
      if (c.released_by_the_run) {
        guard.release();
        guard.release();  // a second release does nothing
      }
    }
    EXPECT_EQ(file_exists(name.c_str()), c.kept);
    // The handler finds nothing to remove or to tell of.
    EXPECT_EQ(intermediate.exists, 0);
    EXPECT_EQ(intermediate.only_copy, 0);
    EXPECT_EQ(intermediate.fd, -1);
    // Clears away a kept file; in the other rows the call just fails.
    unlink(name.c_str());
  }
}

bool blocked_now(int signal_number) {
  sigset_t mask;
  // With a null set this changes nothing and only reads the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

TEST(FatalSignalsBlocked, RestoresTheMaskItFound) {
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  {
    const FatalSignalsBlocked outer;
    EXPECT_TRUE(blocked_now(SIGTERM));
    { const FatalSignalsBlocked inner; }
    EXPECT_TRUE(blocked_now(SIGTERM)) << "an inner block let the signals in";
    const FatalSignalsBlocked not_asked(false);
  }
  // Needs SIGTERM unblocked when the test starts. SIGUSR1, blocked beforehand, tells restoring the
  // old mask from unblocking everything.
  EXPECT_FALSE(blocked_now(SIGTERM));
  EXPECT_TRUE(blocked_now(SIGUSR1)) << "a signal the caller blocked came in";
  sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
}

}  // namespace
}  // namespace qirva
