// The history trim: keeps the all-nodes history WorkPath + "peltemp.all" to
// its newest records, in their stored order, byte for byte.
//
// TrimHistory (called after the bulletin, when its record count was greater
// than HowManyDaily) writes "  Running Maintenance, Please Wait . . ." at the
// cursor and replaces the history through RewriteHistory (rewrite.h, copy
// WorkPath + "temppel.all"): once the history is held it shows the total and
// counts at rows 22-23, then copies the newest records of the total found
// now (records appended since the bulletin included): HowManyDaily rounded
// once to a whole number of them (none for 0 or less), always ending with
// the last record, each shown at row 6 (Node, CallDate, Name as stored). A
// history that holds that many records or fewer by then is left as it is.
#ifndef PEL_BULLETIN_TRIM_H_
#define PEL_BULLETIN_TRIM_H_

#include "node/config.h"
#include "screen/console.h"

namespace pel::bulletin {

void TrimHistory(const ConfigValues& config, float record_count, Console& console);

}  // namespace pel::bulletin

#endif  // PEL_BULLETIN_TRIM_H_
