/*
 * Sorts the arguments into options and nodes, runs the checks on each node in turn and then on the
 * nodes together, and turns the shared list of findings into text and an exit status. Each step
 * appends to that one list, and printing waits until it is complete. A wrong command line returns
 * before any node is read.
 */
#include "checker/run.h"

#include "base/cli.h"
#include "base/errors.h"
#include "checker/checks.h"
#include "checker/findings.h"

namespace pel::checker {
namespace {

std::string Counted(size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// "pelcheck: 2 nodes checked: 1 error, 2 warnings".
std::string Summary(size_t nodes, const std::vector<Finding>& findings) {
  // Notes enter neither count, so a run whose only finding is a note still ends in "no errors, no
  // warnings".
  size_t errors = 0;
  size_t warnings = 0;
  for (const Finding& f : findings) {
    if (f.level == Level::kError) ++errors;
    if (f.level == Level::kWarning) ++warnings;
  }
  return "pelcheck: " + Counted(nodes, "node", "nodes") + " checked: " +
         (errors == 0 ? std::string("no errors") : Counted(errors, "error", "errors")) + ", " +
         (warnings == 0 ? std::string("no warnings") : Counted(warnings, "warning", "warnings")) +
         "\n";
}

}  // namespace

int RunChecker(const std::vector<std::string>& args, std::string* out) {
  bool json = false;
  bool options_end = false;
  std::vector<std::string> nodes_named;
  for (const std::string& arg : args) {
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg == "--json") {
      json = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here, because the test wants more than one character; it is taken
      // as a node.
      UsageHint("pelcheck", "unknown option '" + arg + "'");
      return 2;
    } else {
      nodes_named.push_back(arg);
    }
  }
  if (nodes_named.empty()) {
    UsageHint("pelcheck", "no CONFIGFILE/NODE given");
    return 2;
  }

  std::vector<Finding> found;
  std::vector<NodeSetup> nodes;
  nodes.reserve(nodes_named.size());
  for (const std::string& argument : nodes_named) {
    // Nodes that could not be read are stored too, so the summary counts them.
    nodes.push_back(ReadNode(argument, found));
    NodeFindings findings(nodes.back(), found);
    CheckReading(findings);
    // ReadNode has already recorded why the read failed, and the checks below need complete
    // values.
    if (!nodes.back().read) continue;
    for (const auto check : {CheckFiles, CheckHistories, CheckExclusions}) {
      // A failure the check did not foresee is a finding too, and the
      // other checks go on.
      try {
        check(findings);
      } catch (const PelError& e) {
        findings.Add(Level::kError, "unreadable", 0, e.what());
      }
    }
  }
  CheckNodesAgree(nodes, found);

  // Lines, summary and status all come from the reduced list, so they agree with each other.
  found = WithoutRepeats(found);
  for (const Finding& f : found) *out += json ? FindingJson(f) : FindingText(f);
  if (!json) *out += Summary(nodes.size(), found);
  return StatusFor(found);
}

}  // namespace pel::checker
