// Where a program's keys come from: the bytes of a descriptor (a terminal in
// raw mode, or a pipe whose bytes are the keys) or of a string (tests),
// decoded by the KeyDecoder.
#ifndef PEL_SCREEN_KEY_INPUT_H_
#define PEL_SCREEN_KEY_INPUT_H_

#include <memory>
#include <optional>
#include <string>

#include "screen/keys.h"

namespace pel {

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  // The next key, waiting up to `timeout_ms` (-1: as long as it takes). None
  // when no key came in time, when a signal cut the wait short, or when
  // input has ended (ended() then says so).
  virtual std::optional<Key> Next(int timeout_ms) = 0;
  virtual bool ended() const = 0;
};

// Reads descriptor `fd`. A terminal is read as it sends: a lone Escape is
// told from the start of a sequence by a short wait, typed UTF-8 characters
// become their CP437 bytes. From anything else the bytes are the keys, read
// one at a time, so a program started after this one finds the keys left
// for it. A byte on `wake_fd` (when not -1; see SignalWakeFd) ends a wait
// early, as a signal does.
std::unique_ptr<KeyInput> DescriptorInput(int fd, bool terminal, int wake_fd = -1);

// The keys of `bytes`, as a pipe would give them; then the end of input.
std::unique_ptr<KeyInput> StringInput(std::string bytes);

}  // namespace pel

#endif  // PEL_SCREEN_KEY_INPUT_H_
