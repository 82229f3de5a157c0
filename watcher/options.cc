/*
 * Turns the command line into WatchOptions, stopping at the first bad argument with the reason in
 * `error`. ParseOptions walks the arguments once, collecting nodes and options in any order, and
 * leaves the time values to ParseSeconds. Checks that concern the whole line come after the loop.
 * Callers have to look at `error` before using the options.
 */
#include "watcher/options.h"

#include <cmath>
#include <cstdlib>

#include "node/config.h"

namespace pel::watcher {
namespace {

constexpr Milliseconds kMostSeconds{3600 * 1000};

}  // namespace

std::optional<Milliseconds> ParseSeconds(const std::string& text, Milliseconds least) {
  // strtod alone would also accept "1e3", "0x10", "inf", "-1" and leading blanks; letting through
  // only digits and points rules these out.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The end check refuses "1.2.3", where strtod stops early, and "." alone; a string of digits too
  // long for a double becomes infinite and is refused too.
  if (end != text.c_str() + text.size() || !std::isfinite(seconds)) return std::nullopt;
  // Rounded before the range check: "0.25" gives 250 ms, and "0.0096" gives 10 ms and so passes a
  // least of 10.
  const Milliseconds ms{static_cast<long long>(std::llround(seconds * 1000))};
  if (ms < least || ms > kMostSeconds) return std::nullopt;
  return ms;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  WatchOptions& o = parsed.options;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only arguments starting with two dashes are options, so "-x" is tried as a node, as is
    // everything after "--".
    if (options_end || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      // A node as pellog takes it; a DEBUG run would only show a dump.
      const CommandParts parts = SplitCommandLine(UpperCommandLine(arg));
      if (parts.config_name.empty() || parts.node_text.empty()) {
        parsed.error = "'" + arg + "' is not CONFIGFILE/NODE";
        return parsed;
      }
      if (IsDebugRun(UpperCommandLine(arg))) {
        parsed.error = "'" + arg + "' ends in DEBUG: nothing would be recorded";
        return parsed;
      }
      o.nodes.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg, value;
    const size_t equals = arg.find('=');
    // Without "=" `equals` is npos and substr gives the whole argument, so one comparison serves
    // both spellings.
    const bool takes_value =
        name.substr(0, equals) == "--settle" || name.substr(0, equals) == "--poll" ||
        name.substr(0, equals) == "--retry" || name.substr(0, equals) == "--then";
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      // Split at the first "=" only: "--then=a=b" gives the value "a=b".
      value = arg.substr(equals + 1);
    } else if (takes_value) {
      if (i + 1 >= args.size()) {
        parsed.error = "option " + name + " needs a value";
        return parsed;
      }
      // The next argument is taken whatever it looks like, even if it starts with "--"; moving i
      // on keeps it from being read again.
      value = args[++i];
    }
    if (!takes_value && equals != std::string::npos) {
      parsed.error = "option " + name + " takes no value";
      return parsed;
    }
    if (name == "--settle" || name == "--poll" || name == "--retry") {
      // A settle time of 0 is allowed, while the two intervals must be at least 10 ms.
      const Milliseconds least{name == "--settle" ? 0 : 10};
      const std::optional<Milliseconds> ms = ParseSeconds(value, least);
      if (!ms) {
        parsed.error = "option " + name + " needs seconds from " +
                       (name == "--settle" ? std::string("0") : std::string("0.01")) +
                       " to 3600, not '" + value + "'";
        return parsed;
      }
      if (name == "--settle") o.settle = *ms;
      if (name == "--poll") o.poll = *ms;
      if (name == "--retry") o.retry = *ms;
    } else if (name == "--then") {
      if (value.find_first_not_of(" \t") == std::string::npos) {
        parsed.error = "option --then needs a command";
        return parsed;
      }
      o.then = value;
    } else if (name == "--then-shell") {
      o.then_shell = true;
    } else if (name == "--once") {
      o.once = true;
    } else {
      parsed.error = "unknown option " + name;
      return parsed;
    }
  }
  if (o.nodes.empty()) parsed.error = "no CONFIGFILE/NODE given";
  // Checked last, so this message replaces the one about missing nodes when both apply.
  if (o.then_shell && o.then.empty()) parsed.error = "--then-shell without --then";
  return parsed;
}

}  // namespace pel::watcher
