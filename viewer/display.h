// Reads a display file (the bulletin, a header, any text the BBS sends to a
// caller) as a caller's terminal takes it: bytes become character cells in
// the current PC attribute, line ends and clear-screens, in file order.
//
// Codes: "@X" and two hexadecimal digits (either case) set the attribute
// (high digit background and blink bit, low digit foreground); "@CLS@"
// clears the screen. Any other "@", and "@X" or "@CLS" not completed, is
// text as it stands. CR LF and a lone LF end a line; every other byte, a
// lone CR, TAB and the other control bytes included, is a cell showing its
// glyph. A byte 26 ends the text (DOS end of file).
//
// The decoder is pure: bytes in, calls on a DisplaySink out. A code split
// over two Feed calls is recognised.
#ifndef PEL_VIEWER_DISPLAY_H_
#define PEL_VIEWER_DISPLAY_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace pel::viewer {

// Light grey on black: the colours of a terminal before any code.
inline constexpr uint8_t kDefaultAttribute = 0x07;

// What a display file asks of the terminal, in order.
class DisplaySink {
 public:
  virtual ~DisplaySink() = default;
  virtual void Cell(uint8_t byte, uint8_t attr) = 0;
  virtual void LineEnd() = 0;
  // "@CLS@"; `attr` is the attribute current at the clear.
  virtual void Clear(uint8_t attr) = 0;
};

class DisplayDecoder {
 public:
  // `attr` is the attribute before the first byte: kDefaultAttribute at the
  // start of a file, the attribute of the clear when resuming after one.
  explicit DisplayDecoder(DisplaySink& sink, uint8_t attr = kDefaultAttribute)
      : sink_(sink), attr_(attr) {}

  // The next bytes of the file. After a byte 26 the rest is ignored.
  void Feed(std::string_view bytes);
  // The file has ended: the start of a code still pending is shown as text.
  void Finish();

  // A byte 26 was met: nothing after it is text.
  bool ended() const { return ended_; }
  uint8_t attr() const { return attr_; }
  // Bytes taken so far (the 26 included), counted from the first Feed.
  uint64_t consumed() const { return consumed_; }

 private:
  void Take(uint8_t byte);
  // A byte that may continue the pending code; false when it does not.
  bool Continue(uint8_t byte);
  void ShowPending();

  DisplaySink& sink_;  // the caller's, which outlives the decoder
  uint8_t attr_;
  bool ended_ = false;
  uint64_t consumed_ = 0;
  // The start of a code ("@", "@X", "@X1", "@C", "@CL", "@CLS") or a CR
  // that may begin CR LF.
  std::array<uint8_t, 4> pending_{};
  size_t pending_size_ = 0;
};

}  // namespace pel::viewer

#endif  // PEL_VIEWER_DISPLAY_H_
