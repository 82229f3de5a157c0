/*
 * Keeps one state record per node and drives them all from a single poll loop, with no threads. A
 * change, seen through inotify or by comparing stat results, only marks a node as pending and
 * restarts its quiet time. Each round starts the logger for nodes that are due, then waits for
 * signals, watch events or child output. SIGCHLD, read from a signalfd, leads to reaping the
 * child, which reports the run and sets either a back-off or the follow-up command. Stopping only
 * sets a flag, and the loop returns once no child is left.
 */
#include "watcher/watcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "base/child_process.h"
#include "base/cli.h"
#include "base/errors.h"
#include "base/strings.h"
#include "base/unique_fd.h"
#include "files/names.h"
#include "watcher/file_system.h"

namespace pel::watcher {
namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Also the interval for a node that falls back from inotify to polling without --poll.
constexpr Milliseconds kDefaultPoll{1000};
constexpr Milliseconds kMostRetry{10 * 60 * 1000};
constexpr size_t kMostLine = 4096;  // a longer line is passed on in pieces
constexpr size_t kCallsNamed = 5;   // calls named in a run's line, then "and N more"
// One mask serves folders and files alike. Adding a watch for something already watched replaces
// its mask, so differing masks would let one node narrow what another one sees.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

void WriteLine(std::string line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
}

void Say(const std::string& node_text, const std::string& message) {
  WriteLine(ErrorLineText("pelwatch", node_text, message));
}

// %g drops trailing zeros: 1500 ms gives "1.5 s" and 600000 ms gives "600 s".
std::string Seconds(Milliseconds ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000.0);
  return text;
}

// What a log looks like from outside, for polling.
struct LogStat {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  // Two missing logs compare equal, since the other fields then keep their defaults. The change
  // time also catches a rewrite of the same size whose modification time was set back.
  bool operator==(const LogStat& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// stat follows links, so the identity is that of the file the name leads to. Any failure, not just
// a missing file, counts as "does not exist".
LogStat StatLog(const std::string& path) {
  LogStat s;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return s;
  s.exists = true;
  s.device = st.st_dev;
  s.inode = st.st_ino;
  s.size = st.st_size;
  s.modified = st.st_mtim;
  s.changed = st.st_ctim;
  return s;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// 143 gives "status 143 (ended by signal 15)"; 128 itself gets no note.
std::string StatusText(int status) {
  std::string text = "status " + std::to_string(status);
  if (status == 2) text += " (failed)";
  if (status > 128) text += " (ended by signal " + std::to_string(status - 128) + ")";
  return text;
}

// With 7 new calls the first five are named, then ", and 2 more" follows.
std::string RecordedText(const std::vector<CallerRecord>& added) {
  if (added.empty()) return "nothing new";
  std::string text =
      "recorded " + std::to_string(added.size()) + (added.size() == 1 ? " call (" : " calls (");
  for (size_t i = 0; i < added.size() && i < kCallsNamed; ++i) {
    text += (i > 0 ? ", " : "") + CallText(added[i]);
  }
  if (added.size() > kCallsNamed) {
    text += ", and " + std::to_string(added.size() - kCallsNamed) + " more";
  }
  return text + ")";
}

// Watches shared by nodes: inotify gives one watch per file or folder, so
// each is counted and removed when the last node lets go of it.
class Watches {
 public:
  void Open() {
    fd_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    // The reason is kept because Add on an invalid descriptor returns -1 without setting one of
    // its own.
    if (!fd_.valid()) error_ = std::strerror(errno);
  }
  int fd() const { return fd_.get(); }
  const std::string& error() const { return error_; }
  // The watch of `path`, or -1 (error() says why).
  int Add(const std::string& path) {
    if (!fd_.valid()) return -1;
    const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kWatchMask);
    if (wd < 0) {
      error_ = std::strerror(errno);
      return -1;
    }
    // The kernel hands back the same number for a path watched already. Two nodes with logs in one
    // folder bring the count to 2, and the first Drop leaves the watch in place for the other.
    ++counts_[wd];
    return wd;
  }
  void Drop(int wd) {
    if (wd < 0) return;
    auto it = counts_.find(wd);
    // A watch the kernel has ended was erased by Gone already, so a second node letting go of it
    // does nothing here.
    if (it == counts_.end()) return;
    if (--it->second == 0) {
      ::inotify_rm_watch(fd_.get(), wd);
      counts_.erase(it);
    }
  }
  // The kernel ended the watch (its file is gone).
  void Gone(int wd) { counts_.erase(wd); }

 private:
  UniqueFd fd_;
  std::map<int, int> counts_;
  std::string error_;
};

// A child in progress, either the logger or the --then command. Both use the same slot in Node, so
// a node has at most one child at a time.
struct ActiveRun {
  bool then = false;  // the --then command, not pellog
  pid_t pid = -1;
  UniqueFd output;
  // Output read but not yet ended by a newline.
  std::string partial;
  TimePoint started;
  // Where the history stood before the logger started. It is not set for a --then command.
  HistoryMark before;
};

struct Node {
  NodeSetup setup;
  bool polled = false;
  Milliseconds poll_every = kDefaultPoll;
  // -1 means no watch. The file watch is used only when the log's name is a link.
  int dir_wd = -1, file_wd = -1;
  LogStat seen;
  TimePoint next_poll;
  // When and why the next run is due.
  bool pending = true;
  std::string why = "at start";
  TimePoint quiet_from;  // the last change seen
  TimePoint not_before;  // the back-off after failures
  // Failures in a row; a successful logger run or a reload sets it back to 0.
  int failures = 0;
  // Set at the first attempt to start the logger, even if that fails, so that --once can finish.
  bool ran = false;
  std::optional<ActiveRun> run;
};

class Loop {
 public:
  Loop(const WatchOptions& options, std::string pellog, std::vector<NodeSetup> setups)
      : options_(options), pellog_(std::move(pellog)) {
    const TimePoint now = SteadyClock::now();
    for (NodeSetup& setup : setups) {
      Node node;
      node.setup = std::move(setup);
      // Setting the last change back by the settle time makes DueAt equal to now, so the first run
      // does not wait.
      node.quiet_from = now - options_.settle;
      node.not_before = now;
      nodes_.push_back(std::move(node));
    }
  }

  int Run() {
    if (!OpenSignals()) return kExitError;
    if (!options_.once) {
      watches_.Open();
      // Watches are in place before the first run starts, so a change made during that run is not
      // missed.
      for (Node& node : nodes_) Arm(node, SteadyClock::now());
    }
    for (;;) {
      TimePoint now = SteadyClock::now();
      // Neither way out is taken while a child still runs, be it a logger or a --then command.
      if (Running() == 0) {
        if (stopping_) return kExitNormal;
        if (options_.once &&
            std::all_of(nodes_.begin(), nodes_.end(), [](const Node& n) { return n.ran; })) {
          return failed_ ? kExitError : kExitNormal;
        }
      }
      if (!stopping_) StartDue(now);
      PollLogs(now);

      // The order matters below: signals at 0, then the watch descriptor if it is open, then the
      // outputs in the order of `owners`.
      std::vector<pollfd> fds = {{signals_.get(), POLLIN, 0}};
      if (watches_.fd() >= 0) fds.push_back({watches_.fd(), POLLIN, 0});
      std::vector<size_t> owners;  // node index of each output in fds
      for (size_t i = 0; i < nodes_.size(); ++i) {
        if (nodes_[i].run && nodes_[i].run->output.valid()) {
          fds.push_back({nodes_[i].run->output.get(), POLLIN, 0});
          owners.push_back(i);
        }
      }
      const int ready = ::poll(fds.data(), fds.size(), Timeout(SteadyClock::now()));
      if (ready < 0 && errno != EINTR) {
        Say("", std::string("poll: ") + std::strerror(errno));
        return kExitError;
      }
      // A timeout or an interrupted wait goes back to the top, where due runs and polls are
      // handled.
      if (ready <= 0) continue;
      if (fds[0].revents != 0) {
        if (std::optional<int> status = OnSignals()) return *status;
      }
      size_t at = 1;
      // `at` moves past the watch descriptor only when that was added, so that it points at the
      // first output either way.
      if (watches_.fd() >= 0 && fds[at++].revents != 0) OnWatchEvents();
      for (size_t k = 0; k < owners.size(); ++k, ++at) {
        Node& node = nodes_[owners[k]];
        // OnSignals may have ended this run or put a --then command in its place since poll
        // returned, so the descriptor is compared again before reading.
        if (fds[at].revents != 0 && node.run && node.run->output.get() == fds[at].fd) {
          ReadOutput(node);
        }
      }
    }
  }

 private:
  // The signals must be blocked before they can be read from the descriptor; otherwise their usual
  // action would still apply, and SIGTERM would end the program at once.
  bool OpenSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&set, sig);
    if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return false;
    signals_ = UniqueFd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals_.valid()) Say("", std::string("signalfd: ") + std::strerror(errno));
    return signals_.valid();
  }

  size_t Running() const {
    return static_cast<size_t>(std::count_if(nodes_.begin(), nodes_.end(),
                                             [](const Node& n) { return n.run.has_value(); }));
  }

  // --- watching --------------------------------------------------------------

  void Arm(Node& node, TimePoint now) {
    const std::string folder = FolderOf(node.setup.log_path);
    const FileSystemKind kind = KindOfFolder(folder);
    // inotify does not report changes made by other hosts on a remote file system, so such logs
    // are polled.
    node.polled = options_.poll.has_value() || kind.remote;
    node.poll_every = options_.poll.value_or(kDefaultPoll);
    if (!node.polled) {
      node.dir_wd = watches_.Add(folder);
      if (node.dir_wd < 0) {
        Say(node.setup.node_text,
            "cannot watch " + folder + " (" + watches_.error() + "): polling instead");
        node.polled = true;
      } else if (IsLink(node.setup.log_path)) {
        // Writing to a file through a link raises no event in the link's own folder, so the file
        // it leads to needs a watch of its own.
        node.file_wd = watches_.Add(node.setup.log_path);
      }
    }
    // The state later polls are compared with. It is taken for inotify nodes too, although only
    // polling uses it.
    node.seen = StatLog(node.setup.log_path);
    node.next_poll = now + node.poll_every;
    Say(node.setup.node_text,
        "watching " + node.setup.log_path + " (" + kind.name + ": " +
            (node.polled ? "polled every " + Seconds(node.poll_every) : std::string("inotify")) +
            "; settle " + Seconds(options_.settle) + ")");
  }

  void Disarm(Node& node) {
    watches_.Drop(node.dir_wd);
    watches_.Drop(node.file_wd);
    node.dir_wd = node.file_wd = -1;
  }

  // The log's name may lead to another file now: resolved again, and a link
  // watched where it leads.
  void Follow(Node& node) {
    try {
      node.setup.log_path = ResolveLog(node.setup);
    } catch (const PelError&) {
      // Its folder has gone: the name stays; pellog reports it.
    }
    // The old watch is dropped even if the name leads to the same file. The number is then -1 or
    // that of the new watch, and later events for an old one match no node.
    if (!node.polled) {
      watches_.Drop(node.file_wd);
      node.file_wd = IsLink(node.setup.log_path) ? watches_.Add(node.setup.log_path) : -1;
    }
  }

  // The log changed: a run is due once it has been quiet for the settle
  // time (a run already due keeps its reason).
  void Changed(Node& node, TimePoint now) {
    // Every change restarts the settle time, so a log written to without a pause is not run until
    // the writing stops.
    node.quiet_from = now;
    if (!node.pending) node.why = "after a change";
    node.pending = true;
  }

  void OnWatchEvents() {
    // The buffer is read in place as inotify_event records, hence the alignment.
    alignas(inotify_event) char buffer[16384];
    const TimePoint now = SteadyClock::now();
    for (;;) {
      const ssize_t n = ::read(watches_.fd(), buffer, sizeof buffer);
      if (n <= 0) return;
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        // Records vary in length: `len` counts the name with its padding and is 0 when there is no
        // name.
        p += sizeof(inotify_event) + event->len;
        OnWatchEvent(*event, now);
      }
    }
  }

  void OnWatchEvent(const inotify_event& event, TimePoint now) {
    // This must come before the comparisons below: an overflow event carries watch number -1,
    // which is also the mark of a node without a watch.
    if (event.mask & IN_Q_OVERFLOW) {
      // Events were lost: anything may have happened to any log.
      for (Node& node : nodes_) {
        if (!node.polled) {
          Follow(node);
          Changed(node, now);
        }
      }
      return;
    }
    const std::string_view name = event.len > 0 ? std::string_view(event.name) : "";
    // No early exit here, as several nodes may share one watch and each has to hear of the event.
    for (Node& node : nodes_) {
      if (node.polled) continue;
      if (event.wd == node.file_wd) {
        // The kernel has removed the watch already. Forgetting the number first keeps Follow from
        // dropping it again.
        if (event.mask & IN_IGNORED) {
          watches_.Gone(event.wd);
          node.file_wd = -1;
        }
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) Follow(node);
        Changed(node, now);
      } else if (event.wd == node.dir_wd) {
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
          // The folder itself went away or moved: only looking at the name
          // can tell what happens next.
          if (event.mask & IN_IGNORED) watches_.Gone(event.wd);
          node.dir_wd = -1;
          // The node stays polled until a reload arms it afresh.
          node.polled = true;
          node.seen = StatLog(node.setup.log_path);
          node.next_poll = now + node.poll_every;
          Say(node.setup.node_text,
              "the folder of " + node.setup.log_path + " is no longer watched: polling instead");
          Changed(node, now);
        } else if (!name.empty() && SameIgnoringCase(name, BaseName(node.setup.log_path))) {
          // Only these events can change what the name leads to; a plain write needs no new look
          // at it.
          if (event.mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE)) Follow(node);
          Changed(node, now);
        }
      }
    }
  }

  void PollLogs(TimePoint now) {
    for (Node& node : nodes_) {
      if (node.polled && !options_.once && now >= node.next_poll) Looked(node, now);
    }
  }

  // Looks at a polled log; true when it changed.
  bool Looked(Node& node, TimePoint now) {
    // Counted from this look and not from the planned time, so a late round is not followed by a
    // burst of polls.
    node.next_poll = now + node.poll_every;
    LogStat seen = StatLog(node.setup.log_path);
    // The log may have been replaced under a name that resolves differently, so it is resolved and
    // looked at once more before its absence counts as a change.
    if (!seen.exists) {
      Follow(node);
      seen = StatLog(node.setup.log_path);
    }
    if (seen == node.seen) return false;
    node.seen = seen;
    Changed(node, now);
    return true;
  }

  // --- runs ------------------------------------------------------------------

  TimePoint DueAt(const Node& node) const {
    // A change during a back-off does not shorten it: with the last change at 10 s, a settle time
    // of 2 s and a back-off until 40 s, the run is due at 40 s.
    return std::max(node.quiet_from + options_.settle, node.not_before);
  }

  // Counts the node's own child too, and --then commands as well as loggers.
  bool HistoryBusy(const Node& node) const {
    return std::any_of(nodes_.begin(), nodes_.end(), [&](const Node& other) {
      return other.run && other.setup.history_path == node.setup.history_path;
    });
  }

  void StartDue(TimePoint now) {
    for (Node& node : nodes_) {
      // A node held back here stays pending and is tried again in the next round.
      if (node.run || !node.pending || now < DueAt(node) || HistoryBusy(node)) continue;
      // Reload marks nodes as pending even with --once; this keeps each to a single logger run.
      if (options_.once && node.ran) continue;
      // A polled log is looked at once more: a change since the last poll
      // means it has not been quiet after all.
      if (node.polled && !options_.once && Looked(node, now)) continue;
      StartLogger(node, now);
    }
  }

  // The wait for poll in milliseconds: -1 for no limit, 0 when something is due already.
  int Timeout(TimePoint now) const {
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
      if (!next || t < *next) next = t;
    };
    for (const Node& node : nodes_) {
      if (node.polled && !options_.once) consider(node.next_poll);
      // Nodes that wait for a child to end are left out, because SIGCHLD wakes the loop then.
      // Counting their past due time would give a timeout of 0 and a busy loop.
      if (stopping_ || node.run || !node.pending || HistoryBusy(node)) continue;
      if (!(options_.once && node.ran)) consider(DueAt(node));
    }
    if (!next) return -1;
    if (*next <= now) return 0;
    // Rounded up, since rounding down would wake the loop just before the due time and make it
    // spin with timeouts of 0.
    const auto wait = std::chrono::ceil<Milliseconds>(*next - now).count();
    // At most one day, 86,400,000 ms, which fits in an int; the loop then simply waits again.
    return static_cast<int>(std::min<int64_t>(wait, 24 * 3600 * 1000));
  }

  // With --once a failure is only noted and reported. Otherwise the node becomes pending again,
  // with a back-off that grows with each failure in a row.
  void Failed(Node& node, TimePoint now, std::string line) {
    failed_ = true;
    if (options_.once) {
      Say(node.setup.node_text, line);
      return;
    }
    ++node.failures;
    const Milliseconds wait = RetryWait(options_.retry, node.failures);
    node.not_before = now + wait;
    node.pending = true;
    node.why = "retry";
    Say(node.setup.node_text, line + "; next try in " + Seconds(wait));
  }

  void StartLogger(Node& node, TimePoint now) {
    // Cleared before the child starts, so that a change during the run sets it again and leads to
    // another run.
    node.pending = false;
    node.ran = true;
    ActiveRun run;
    run.started = now;
    // Must be taken before the child starts. HistoryBusy keeps other nodes with this history from
    // running meanwhile, so what is added after the mark is not theirs.
    run.before = MarkHistory(node.setup.history_path);
    ChildOptions child;
    child.program = pellog_;
    child.args = {"--catch-up", node.setup.argument};
    try {
      const Child started = StartChild(child);
      run.pid = started.pid;
      run.output = UniqueFd(started.output);
    } catch (const PelError& e) {
      Failed(node, now, node.why + ": " + e.what());
      return;
    }
    node.run = std::move(run);
  }

  void StartThen(Node& node) {
    const std::vector<std::string> words = ThenWords(options_.then, options_.then_shell);
    ChildOptions child;
    child.program = words.front();
    child.args.assign(words.begin() + 1, words.end());
    child.search_path = true;
    child.stdout_to_pipe = true;
    // The words of the command are the same for all nodes, so the environment tells it which node
    // it runs for.
    child.environment = {{"PEL_NODE", node.setup.node_text},
                         {"PEL_CONFIG", node.setup.config_path},
                         {"PEL_BULLETIN", node.setup.bulletin_path}};
    ActiveRun run;
    run.then = true;
    run.started = SteadyClock::now();
    try {
      const Child started = StartChild(child);
      run.pid = started.pid;
      run.output = UniqueFd(started.output);
    } catch (const PelError& e) {
      // Not tried again by itself: the logger's run succeeded, so the command's next chance comes
      // after the next successful run.
      failed_ = true;
      Say(node.setup.node_text, std::string("--then: ") + e.what());
      return;
    }
    node.run = std::move(run);
  }

  // Passes on the complete lines a child has written so far; at its end
  // (`all`) the rest too.
  void ReadOutput(Node& node, bool all = false) {
    ActiveRun& run = *node.run;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(run.output.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Closing takes the pipe out of the next poll set. Left in, it would be reported as ready
        // in every round.
        if (n == 0) run.output.Close();  // every writer has gone
        break;
      }
      run.partial.append(buffer, static_cast<size_t>(n));
      size_t end;
      // 5000 bytes without a newline give one piece of 4096 and leave 904 waiting for more.
      while ((end = run.partial.find('\n')) != std::string::npos ||
             run.partial.size() >= kMostLine) {
        const size_t cut = end == std::string::npos ? kMostLine : end;
        WriteLine(PassedOnLine(node.setup.node_text, std::string_view(run.partial).substr(0, cut)));
        // A newline is removed along with its line, whereas a cut at the limit removes only the
        // bytes passed on.
        run.partial.erase(0, end == std::string::npos ? cut : cut + 1);
      }
    }
    if (all && !run.partial.empty()) {
      WriteLine(PassedOnLine(node.setup.node_text, run.partial));
      run.partial.clear();
    }
  }

  void Ended(Node& node, int status) {
    // The child's last lines are passed on before the summary, even one without a newline.
    if (node.run->output.valid()) ReadOutput(node, true);
    ActiveRun run = std::move(*node.run);
    // The slot is emptied before StartThen below may fill it with the next child.
    node.run.reset();
    const TimePoint now = SteadyClock::now();
    if (run.then) {
      if (status != 0) {
        failed_ = true;
        Say(node.setup.node_text, "--then command ended with " + StatusText(status));
      }
      return;
    }
    char took[32];
    std::snprintf(took, sizeof took, "%.3f s",
                  std::chrono::duration<double>(now - run.started).count());
    // Put together before Failed is called, which replaces `why` with "retry".
    const std::string line = node.why + ": " +
                             RecordedText(RecordsAdded(node.setup.history_path, run.before)) +
                             "; " + StatusText(status) + "; " + took;
    if (status != 0) {
      Failed(node, now, line);
      return;
    }
    node.failures = 0;
    Say(node.setup.node_text, line);
    // Runs after each successful logger run, even one that recorded nothing new, but not once a
    // stop has been asked for.
    if (!options_.then.empty() && !stopping_) StartThen(node);
  }

  void Reap() {
    for (;;) {
      int wait_status = 0;
      // Several children ending close together may raise just one SIGCHLD, so this goes on until
      // no ended child is left.
      const pid_t pid = ::waitpid(-1, &wait_status, WNOHANG);
      if (pid <= 0) return;
      for (Node& node : nodes_) {
        if (node.run && node.run->pid == pid) {
          Ended(node, ExitStatusOf(wait_status));
          break;
        }
      }
    }
  }

  void Reload() {
    const TimePoint now = SteadyClock::now();
    for (Node& node : nodes_) {
      try {
        // Loaded before the old watches are dropped, so a configuration that cannot be read leaves
        // both setup and watches as they were.
        NodeSetup setup = LoadNode(node.setup.argument);
        if (!options_.once) Disarm(node);
        node.setup = std::move(setup);
        if (!options_.once) Arm(node, now);
      } catch (const PelError& e) {
        Say(node.setup.node_text, std::string(e.what()) + "; the configuration read before stays");
      }
      node.pending = true;
      node.why = "after reload";
      // As at start, this makes the run due at once. A node whose child still runs waits for that
      // to end.
      node.quiet_from = now - options_.settle;
      node.not_before = now;
      node.failures = 0;
    }
  }

  // Returns the exit status when the program must end now.
  std::optional<int> OnSignals() {
    signalfd_siginfo info{};
    while (::read(signals_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      const int sig = static_cast<int>(info.ssi_signo);
      if (sig == SIGCHLD) {
        Reap();
      } else if (sig == SIGHUP) {
        if (!stopping_) Reload();
      } else if (stopping_) {
        Say("", std::string("ending at once on ") + ::strsignal(sig) + "; " +
                    std::to_string(Running()) + " run(s) killed");
        // A second SIGINT gives 130, a second SIGTERM 143.
        return 128 + sig;
      } else {
        // The loop returns at the top of a round once no child runs; until then output and signals
        // are still handled.
        stopping_ = true;
        if (Running() > 0) {
          Say("", std::string(::strsignal(sig)) + ": ending once the " + std::to_string(Running()) +
                      " running run(s) have finished");
        }
      }
    }
    return std::nullopt;
  }

  WatchOptions options_;
  std::string pellog_;
  // Filled by the constructor and not resized afterwards, so references and indexes into it stay
  // valid while the loop runs.
  std::vector<Node> nodes_;
  UniqueFd signals_;
  Watches watches_;
  bool stopping_ = false;
  // Stays set once a run has failed; it decides the exit status only with --once.
  bool failed_ = false;
};

}  // namespace

Milliseconds RetryWait(Milliseconds first, int failures) {
  Milliseconds wait = first;
  // With a first wait of 30 s the waits are 30, 60, 120, 240 and 480 s; the sixth would be 960 s
  // and is cut to 600. Doubling stops at the limit, so a long row of failures cannot overflow.
  for (int i = 1; i < failures && wait < kMostRetry; ++i) wait *= 2;
  return std::min(wait, kMostRetry);
}

std::string PassedOnLine(const std::string& node_text, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  for (const char* program : {"pellog", "pelmerge"}) {
    const std::string own = std::string(program) + ": node " + node_text + ": ";
    // For node "1", "pelmerge: node 1: done" keeps its own prefix, while a line naming another
    // node or none gets pelwatch's.
    if (line.substr(0, own.size()) == own) return ControlsAsQuestionMarks(line) + "\n";
  }
  return ErrorLineText("pelwatch", node_text, line);
}

std::vector<std::string> ThenWords(const std::string& command, bool shell) {
  if (shell) return {"/bin/sh", "-c", command};
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = command.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = command.find_first_of(" \t", at);
    // Blanks in a row give no empty words, and quotes stay part of the words. After the last word
    // `end` is npos, which takes the rest of the text and ends the loop at its next search.
    words.push_back(command.substr(at, end - at));
    at = end;
  }
  return words;
}

int Watch(const WatchOptions& options, const std::string& pellog, std::vector<NodeSetup> nodes) {
  Loop loop(options, pellog, std::move(nodes));
  return loop.Run();
}

}  // namespace pel::watcher
