/*
 * Starts a browser as a child process and exchanges NUL-ended JSON messages with it over two
 * pipes. The constructor sets up the pipes, environment and process. Open must come before
 * Evaluate, because it creates the page and stores the session that later commands name. Both go
 * through Call, which writes a command and reads with Receive until the reply with its number
 * arrives, keeping events for Open to search. Errors end in Fail, which throws with the tail of
 * the browser's log.
 */
#include "tests/support/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace pel::test {
namespace {

constexpr int kReplyTimeoutMs = 60000;  // a cold start on a busy machine is slow

bool IsExecutable(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The descriptor moved to a number of at least 10, so that 3 and 4 are free.
int Above(int fd) {
  // Takes the lowest free number from 10 up, closed on exec. Were a pipe end already 3 or 4, the
  // dup2 calls in the child could overwrite it, or leave it marked close-on-exec when source and
  // target are the same.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

std::string Tail(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

}  // namespace

std::optional<std::string> FindChromium() {
  // A set but unusable PEL_CHROMIUM gives none rather than falling back to PATH; an empty value
  // counts as unset.
  if (const char* set = std::getenv("PEL_CHROMIUM"); set != nullptr && *set != '\0') {
    return IsExecutable(set) ? std::optional<std::string>(set) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The name is the outer loop, so "chromium" in the last folder of PATH still wins over
  // "chromium-browser" in the first.
  for (const char* name : {"chromium", "chromium-browser"}) {
    size_t start = 0;
    // Equality is allowed so that an empty last entry is seen: "/a:" yields "/a", then start is 3,
    // the length, and yields "", which stands for the current folder.
    while (start <= dirs.size()) {
      size_t colon = dirs.find(':', start);
      if (colon == std::string::npos) colon = dirs.size();
      const std::string dir = dirs.substr(start, colon - start);
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (IsExecutable(candidate)) return candidate;
      start = colon + 1;
    }
  }
  return std::nullopt;
}

HeadlessBrowser::HeadlessBrowser(const std::string& program) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the parent's pipe ends out of the browser. If it inherited the write end
  // of its own command pipe, closing ours would never give it end of file.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error("browser: pipe failed");
  }
  const int child_in = Above(to_child[0]);
  const int child_out = Above(from_child[1]);
  to_browser_ = to_child[1];
  from_browser_ = from_child[0];

  std::vector<std::string> args = {program,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--hide-scrollbars",
                                   "--user-data-dir=" + (home_ / "profile"),
                                   "--remote-debugging-pipe"};
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The inherited values are dropped before the scratch ones are added, so that each name
    // appears once and the user's own profile and cache are not used.
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
        entry.rfind("XDG_CACHE_HOME=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("HOME=" + home_.path());
  env.push_back("XDG_CONFIG_HOME=" + (home_ / "config"));
  env.push_back("XDG_CACHE_HOME=" + (home_ / "cache"));

  // These arrays point into the strings of `args` and `env`, which must not grow or change from
  // here on. They are built before the fork so that the child needs only system calls before exec.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = home_ / "browser.log";

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("browser: fork failed");
  if (pid_ == 0) {
    ::setpgid(0, 0);
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_in < 0 || log_fd < 0) _exit(126);
    ::dup2(null_in, 0);
    ::dup2(log_fd, 1);
    ::dup2(log_fd, 2);
    ::dup2(child_in, 3);  // the protocol: commands in on 3, replies out on 4
    ::dup2(child_out, 4);
    ::execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the parent's exit handlers and buffered output, which the child has copies of.
    // Status 127 means exec failed, 126 that a file could not be opened.
    _exit(127);
  }
  ::setpgid(pid_, pid_);  // either of the two calls wins the race
  ::close(child_in);
  ::close(child_out);
}

// Asks the browser to close, then shuts the pipes so that it also sees end of file, and polls for
// up to 10 seconds before killing the whole group. Reaping the child here leaves no zombie.
HeadlessBrowser::~HeadlessBrowser() {
  if (pid_ <= 0) return;
  if (to_browser_ >= 0) {
    const std::string close =
        "{\"id\":" + std::to_string(next_id_++) + ",\"method\":\"Browser.close\"}";
    (void)!::write(to_browser_, close.c_str(), close.size() + 1);  // with its NUL
  }
  if (to_browser_ >= 0) ::close(to_browser_);
  if (from_browser_ >= 0) ::close(from_browser_);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(-pid_, SIGKILL);  // any helper process the browser left behind
}

void HeadlessBrowser::Fail(const std::string& what) {
  throw std::runtime_error("browser: " + what + "\n--- browser output (end) ---\n" +
                           Tail(ReadFile(home_ / "browser.log"), 3000));
}

// One read may bring part of a message or several, so bytes gather in `pending_` and are cut at
// each NUL. Whole messages already there are returned before the deadline is looked at or the pipe
// polled.
JsonValue HeadlessBrowser::Receive() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
  for (;;) {
    const size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      const std::string message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return ParseJson(message);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) Fail("no reply within " + std::to_string(kReplyTimeoutMs) + " ms");
    struct pollfd p = {from_browser_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout or poll error goes round again, where the deadline check decides whether to give
    // up.
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(from_browser_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("the browser ended or closed its pipe");
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// Numbers each command and waits for the reply with the same number. Messages without an id are
// events and are queued, since they may arrive ahead of the reply; replies to other numbers are
// dropped.
JsonValue HeadlessBrowser::Call(const std::string& method, const std::string& params_json,
                                bool session) {
  const int id = next_id_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonQuoted(method) +
                        ",\"params\":" + params_json;
  if (session) message += ",\"sessionId\":" + JsonQuoted(session_);
  message += "}";
  message += '\0';
  // A pipe may take only part of a long message, so writing resumes at `done` until the closing
  // NUL has gone too.
  for (size_t done = 0; done < message.size();) {
    const ssize_t n = ::write(to_browser_, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot send " + method);
    done += static_cast<size_t>(n);
  }
  for (;;) {
    JsonValue reply = Receive();
    if (!reply.has("id")) {
      events_.push_back(std::move(reply));
      continue;
    }
    if (static_cast<int>(reply["id"].number()) != id) continue;
    if (reply.has("error")) Fail(method + " failed: " + reply["error"]["message"].string());
    return reply["result"];
  }
}

void HeadlessBrowser::Open(const std::string& path, int width, int height, bool mobile) {
  const std::string size =
      ",\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height);
  const JsonValue target = Call("Target.createTarget", "{\"url\":\"about:blank\"}");
  const JsonValue attached =
      Call("Target.attachToTarget",
           "{\"targetId\":" + JsonQuoted(target["targetId"].string()) + ",\"flatten\":true}");
  // With "flatten" the page's commands travel over this same pipe, told apart by the session id
  // that Call adds.
  session_ = attached["sessionId"].string();
  Call("Emulation.setDeviceMetricsOverride",
       "{\"deviceScaleFactor\":1,\"mobile\":" + std::string(mobile ? "true" : "false") + size + "}",
       true);
  Call("Page.enable", "{}", true);
  // Events from the blank page are dropped before navigating, or its load event could pass for
  // that of `path`.
  events_.clear();
  Call("Page.navigate", "{\"url\":" + JsonQuoted("file://" + path) + "}", true);
  auto loaded = [&] {
    for (const JsonValue& event : events_) {
      if (event.has("method") && event["method"].string() == "Page.loadEventFired" &&
          event.has("sessionId") && event["sessionId"].string() == session_) {
        return true;
      }
    }
    return false;
  };
  // The load event may already have been queued while Call waited for the navigate reply, so the
  // queue is searched before Receive blocks.
  while (!loaded()) {
    JsonValue message = Receive();
    if (!message.has("id")) events_.push_back(std::move(message));
  }
}

JsonValue HeadlessBrowser::Evaluate(const std::string& expression) {
  const JsonValue result = Call("Runtime.evaluate",
                                "{\"expression\":" + JsonQuoted(expression) +
                                    ",\"awaitPromise\":true,\"returnByValue\":true}",
                                true);
  if (result.has("exceptionDetails")) {
    const JsonValue& details = result["exceptionDetails"];
    Fail("the expression failed: " +
         (details.has("exception") && details["exception"].has("description")
              ? details["exception"]["description"].string()
              : details["text"].string()));
  }
  // An expression that gives undefined has no "value" member, so a default JsonValue is returned
  // for it.
  return result["result"].has("value") ? result["result"]["value"] : JsonValue();
}

}  // namespace pel::test
