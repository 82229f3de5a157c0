// Runs of a program killed (SIGKILL) at random instants, and what each kill
// left behind.
//
// One policy for every crash test: a whole run first leaves the new state
// (and says how long a run takes here); then each kill must leave either the
// old state or the new one, never anything else, and over the rounds both
// must have been seen at least once, so that the kills are known to have
// fallen both before and after the moment the new state takes the old one's
// place. The kill instants are drawn evenly from 0 to 1.5 times the whole
// run; when one outcome has not been seen after `rounds` rounds, rounds go
// on (up to four times as many) until it has. Failures are reported through
// the test framework (EXPECT/ADD_FAILURE); the counts are recorded as the
// test's properties kill_rounds, kill_old and kill_new.
#ifndef PEL_TESTS_SUPPORT_KILL_H_
#define PEL_TESTS_SUPPORT_KILL_H_

#include <functional>
#include <string>

#include "tests/support/support.h"

namespace pel::test {

// What a run left behind.
enum class Left { kOld, kNew, kNeither };

struct KillPlan {
  std::string program;
  RunOptions options;
  // Puts the old state in place before each run.
  std::function<void()> prepare;
  // Looks at the files after a run.
  std::function<Left()> judge;
  int rounds = 20;
  unsigned seed = 1;
};

struct KillCounts {
  int rounds = 0;
  int old_seen = 0;
  int new_seen = 0;
};

KillCounts KillAtRandom(const KillPlan& plan);

// A plan whose state is the one file at `path`: `old_bytes` are put there
// before each run; the file holding them is the old state, holding
// `new_bytes` the new one, anything else (or no file) neither. Program and
// options are left to the caller.
KillPlan FileKillPlan(const std::string& path, const std::string& old_bytes,
                      const std::string& new_bytes);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_KILL_H_
