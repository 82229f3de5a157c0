// The history trim: keeps the all-nodes history WorkPath + "peltemp.all" to
// its newest HowManyDaily records, in their stored order, byte for byte.
//
// TrimHistory (called after the bulletin, when its record count was greater
// than HowManyDaily) writes "  Running Maintenance, Please Wait . . ." at the
// cursor, opens WorkPath + "temppel.all" refusing others everything and cuts
// it to length 0 once held (a copy left by an interrupted run contributes
// nothing, and a copy another node is still writing is never emptied), then
// opens the history denying others write access and shows the total and
// counts at rows 22-23. The newest HowManyDaily records of the total found
// now (records appended since the bulletin included) are copied in large
// blocks, every write checked, each record shown at row 6 (Node, CallDate,
// Name as stored). The copy is then flushed, given the history's mode and
// renamed over it while the old history is still held against writers, so
// there is never a moment without a history and a node waiting to append
// finds the new file. A history that shrank to HowManyDaily records or fewer
// meanwhile is left as it is. Any failure raises PelError with the old
// history in place.
#ifndef PEL_BULLETIN_TRIM_H_
#define PEL_BULLETIN_TRIM_H_

#include "common/config.h"
#include "common/console.h"

namespace pel::bulletin {

void TrimHistory(const ConfigValues& config, float record_count, Console& console);

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_TRIM_H_
