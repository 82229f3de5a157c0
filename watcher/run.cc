/*
 * Takes the program from its arguments to the watch loop: the options are parsed, the logger
 * beside it is checked, each node is loaded, and Watch gets the result. Whatever fails on the way
 * ends the start with an exit status before Watch is called.
 */
#include "watcher/run.h"

#include "base/cli.h"
#include "base/errors.h"
#include "base/platform.h"
#include "node/config.h"
#include "watcher/node.h"
#include "watcher/options.h"
#include "watcher/watcher.h"

namespace pel::watcher {

int RunWatcher(const std::vector<std::string>& args) {
  const ParsedOptions parsed = ParseOptions(args);
  if (!parsed.error.empty()) {
    UsageHint("pelwatch", parsed.error);
    return kExitUsage;
  }
  // The logger installed beside this program, never one from the current
  // folder or the PATH.
  const std::string pellog = OwnFolder() + "/pellog";
  std::vector<NodeSetup> nodes;
  try {
    CheckExecutable(pellog);
    for (const std::string& argument : parsed.options.nodes) {
      // Caught per node so that the message can carry the node's text; the first node that fails
      // ends the start.
      try {
        nodes.push_back(LoadNode(argument));
      } catch (const PelError& e) {
        const CommandParts parts = SplitCommandLine(UpperCommandLine(argument));
        ErrorLine("pelwatch", parts.node_text, e.what());
        return kExitError;
      }
    }
  } catch (const PelError& e) {
    ErrorLine("pelwatch", "", e.what());
    return kExitError;
  }
  return Watch(parsed.options, pellog, std::move(nodes));
}

}  // namespace pel::watcher
