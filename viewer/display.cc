/*
 * Splits a byte stream into cells, line ends and clears with a small state machine. Each byte
 * either continues the pending start of a code or CR LF, or first releases that start as ordinary
 * cells and is then looked at afresh. The pending bytes and the attribute survive between feeds,
 * so Finish must follow the last one to release what is left.
 */
#include "viewer/display.h"

namespace pel::viewer {
namespace {

constexpr uint8_t kEndOfFile = 26;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void DisplayDecoder::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (ended_) return;
    ++consumed_;
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte == kEndOfFile) {
      ShowPending();
      ended_ = true;
      return;
    }
    Take(byte);
  }
}

void DisplayDecoder::Finish() { ShowPending(); }

void DisplayDecoder::Take(uint8_t byte) {
  if (pending_size_ > 0) {
    if (Continue(byte)) return;
    ShowPending();  // then `byte` starts afresh: it may begin a code itself
  }
  switch (byte) {
    case '@':
    case '\r':
      pending_[0] = byte;
      pending_size_ = 1;
      break;
    case '\n': sink_.LineEnd(); break;
    default: sink_.Cell(byte, attr_); break;
  }
}

// On false the pending bytes are untouched, so that Take can show them.
bool DisplayDecoder::Continue(uint8_t byte) {
  const uint8_t first = pending_[0];
  if (first == '\r') {
    if (byte != '\n') return false;
    pending_size_ = 0;
    sink_.LineEnd();
    return true;
  }
  // A code: "@X" hex hex, or "@CLS@".
  const std::string_view so_far(reinterpret_cast<const char*>(pending_.data()), pending_size_);
  bool continues = false;
  if (so_far == "@") {
    continues = byte == 'X' || byte == 'C';
  } else if (so_far[1] == 'X') {
    continues = HexValue(byte) >= 0;
    if (continues && pending_size_ == 3) {
      // "@X1F" gives 1 * 16 + 15 = 31. The sink is not told; later cells and clears carry the new
      // value.
      attr_ = static_cast<uint8_t>(HexValue(pending_[2]) * 16 + HexValue(byte));
      pending_size_ = 0;
      return true;
    }
  } else {
    static constexpr std::string_view kClear = "@CLS@";
    continues = byte == static_cast<uint8_t>(kClear[pending_size_]);
    if (continues && pending_size_ + 1 == kClear.size()) {
      pending_size_ = 0;
      sink_.Clear(attr_);
      return true;
    }
  }
  // Four bytes suffice: the longest start kept is "@CLS", and the byte after it either completes
  // the code or is refused.
  if (continues) pending_[pending_size_++] = byte;
  return continues;
}

void DisplayDecoder::ShowPending() {
  for (size_t i = 0; i < pending_size_; ++i) sink_.Cell(pending_[i], attr_);
  pending_size_ = 0;
}

}  // namespace pel::viewer
