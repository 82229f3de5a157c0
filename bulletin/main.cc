// PELMERGE, the bulletin builder: rewrites the last-callers bulletin from the
// all-nodes history and trims the history.
#include "bulletin/run.h"
#include "common/config.h"
#include "common/console.h"

int main(int argc, char** argv) {
  pel::Console console("pelmerge");
  return pel::bulletin::RunPelMerge(console, pel::UpperCommandLine(pel::CommandTail(argc, argv)));
}
