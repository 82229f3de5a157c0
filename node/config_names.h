// The file names a node's configuration holds, checked before a run writes
// anything: a name the system cannot take as it is written ends the run.
#ifndef PEL_NODE_CONFIG_NAMES_H_
#define PEL_NODE_CONFIG_NAMES_H_

#include "node/config.h"

namespace pel {

// Raises 64, with the item, for the first of CallerFile, HeaderFile,
// FooterFile, WorkPath and BulletinFile that holds a NUL byte (the system
// would end the name there).
void RequireUsableNames(const ConfigValues& config);

}  // namespace pel

#endif  // PEL_NODE_CONFIG_NAMES_H_
