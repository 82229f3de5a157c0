// A BBS of several nodes running the real programs at the same time against
// one WorkPath: each node logs its own unique calls one after another
// (pellog hands over to pelmerge, which builds the bulletin and trims), while
// packs, editor holds, killed bulletin runs and killed loggers come in
// between. A logger run that was killed or failed is run again with the same
// call, as a BBS would; at the end every node runs once more. An event may
// fire twice (a second run of the node's logger for the same call, started
// a few milliseconds after the first), and the nodes may run under accounts
// of their own (umask 022, a set-group-ID group folder), the packs under an
// operator's account.
//
// Afterwards every call is counted in its node's history and in peltemp.all.
// peltemp.all starts with `fillers` records and keeps `how_many_daily`; with
// how_many_daily at least the number of calls, a trim never reaches a call,
// so each call must be found exactly once in both. A sampler watches all the
// while that peltemp.all is never missing nor torn and that the bulletin,
// once written, is always whole.
#ifndef PEL_TESTS_SUPPORT_FARM_H_
#define PEL_TESTS_SUPPORT_FARM_H_

#include <string>
#include <vector>

namespace pel::test {

struct FarmOptions {
  int nodes = 8;
  int calls = 25;               // per node
  int fillers = 250;            // every tenth blanked, for the packs
  int how_many_daily = 250;     // at least nodes * calls
  int wait_ms = 10;             // PEL_WAIT_MS: 50 refusals give up after 50 times this
  int pack_pause_ms = 40;       // between packs; 0: no packs
  double kill_logger = 0;       // chance that a logger run is killed at a random moment
  int kill_window_ms = 40;      // the moment is within this many ms of the start
  double kill_pack = 0;         // chance that a pack is killed
  int merge_kill_pause_ms = 0;  // between bulletin runs killed at random; 0: none
  int hold_pause_ms = 0;        // between editor holds of the history; 0: none
  int hold_ms = 200;            // how long each hold lasts
  double double_fire = 0;       // chance that a call's event fires twice (0 to 10 ms apart)
  bool accounts = false;        // nodes and packs under accounts of their own (needs root)
  unsigned seed = 1;
  bool verbose = false;  // a progress line now and then on stderr
};

struct FarmResult {
  int calls = 0;    // calls made
  int found = 0;    // calls found exactly once in both histories
  int lost = 0;     // missing from its node's history or from peltemp.all
  int doubled = 0;  // more than once in either
  int torn = 0;     // records that are no known record, broken tails
  int logger_runs = 0, logger_kills = 0, logger_failures = 0, double_fires = 0;
  int packs = 0, pack_kills = 0, merge_kills = 0, holds = 0;
  std::vector<std::string> problems;  // the sampler's and the nodes' findings
};

// Lays out the BBS in the empty directory `dir` and runs it. Throws
// std::runtime_error when how_many_daily is below the number of calls.
FarmResult RunFarm(const std::string& dir, const FarmOptions& options);

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_FARM_H_
