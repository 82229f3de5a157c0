// A real browser for the tests: headless Chromium driven over its
// remote-debugging pipe, to load a page from a file and read what it
// renders (text, computed colours, positions) by evaluating an expression
// in the page. The page itself needs no script.
//
// The browser is the `chromium` on PATH, or the program PEL_CHROMIUM names.
// It runs in its own process group with a fresh empty profile, HOME and
// cache in a scratch folder, no network services, and --no-sandbox only when
// the tests run as root (the sandbox refuses root). Destruction closes it
// (killing its process group if it does not end in time).
//
// Failures (no browser, a crash, a timeout, a protocol error) throw
// std::runtime_error with a message that says what happened and, when the
// browser wrote any, the end of its error output.
#ifndef PEL_TESTS_SUPPORT_BROWSER_H_
#define PEL_TESTS_SUPPORT_BROWSER_H_

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/json.h"
#include "tests/support/support.h"

namespace pel::test {

// The browser program: PEL_CHROMIUM when set, else `chromium` (or
// `chromium-browser`) found on PATH; none when there is none.
std::optional<std::string> FindChromium();

class HeadlessBrowser {
 public:
  explicit HeadlessBrowser(const std::string& program);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // Opens `path` (an absolute file name) in a new page of `width` x
  // `height` CSS pixels and waits until it has loaded. `mobile` emulates a
  // phone: the page's viewport meta tag counts, text may be autosized and
  // scroll bars overlay the page.
  void Open(const std::string& path, int width, int height, bool mobile = false);

  // The value of a JavaScript expression in the open page, after any
  // promise it gives has settled.
  JsonValue Evaluate(const std::string& expression);

 private:
  // Sends a command (of the page's session when `session` is set) and
  // returns its result; events met meanwhile are kept in `events_`.
  JsonValue Call(const std::string& method, const std::string& params_json, bool session = false);
  // The next message, waiting at most until the deadline.
  JsonValue Receive();
  [[noreturn]] void Fail(const std::string& what);

  ScratchDir home_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string pending_;  // bytes received after the last whole message
  int next_id_ = 1;
  std::string session_;
  std::vector<JsonValue> events_;
};

}  // namespace pel::test

#endif  // PEL_TESTS_SUPPORT_BROWSER_H_
