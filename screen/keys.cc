/*
 * Decodes keyboard bytes with a state machine that takes one byte at a time and keeps its state
 * between calls, so a sequence split over several reads gives the same keys as one that comes
 * whole. Byte picks the step by state: Ground takes a byte outside any sequence, and
 * FinishSequence looks a complete one up in the two tables. Pause settles whatever is held back
 * once nothing more comes. Decoded keys are appended to the caller's vector, which is not cleared
 * here.
 */
#include "screen/keys.h"

#include <array>

#include "text/cp437.h"

namespace pel {
namespace {

constexpr unsigned char kEsc = 27;

struct FinalKey {
  char final_byte;
  int scan;
};
// Sequences named by their final byte alone (no parameters, or "1").
// clang-format off
constexpr std::array<FinalKey, 10> kByFinal = {{
    {'A', kScanUp}, {'B', kScanDown}, {'C', 77}, {'D', 75}, {'H', 71},
    {'F', 79}, {'P', kScanF1}, {'Q', 60}, {'R', 61}, {'S', 62},
}};
// clang-format on

struct TildeKey {
  int number;
  int scan;
};
// ESC [ n ~ sequences.
// clang-format off
constexpr std::array<TildeKey, 20> kByNumber = {{
    {1, 71}, {2, 82}, {3, 83}, {4, 79}, {5, kScanPageUp}, {6, kScanPageDown},
    {7, 71}, {8, 79}, {11, 59}, {12, 60}, {13, 61}, {14, 62}, {15, 63},
    {17, 64}, {18, 65}, {19, 66}, {20, 67}, {21, 68}, {23, 133}, {24, 134},
}};
// clang-format on

bool IsParameterOrIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& out) {
  for (char c : bytes) Byte(static_cast<unsigned char>(c), out);
}

// Ends in the ground state in every case, so a second Pause adds nothing. ESC [ 1 and then silence
// gives Escape, '[' and '1'.
void KeyDecoder::Pause(std::vector<Key>& out) {
  switch (state_) {
    case State::kEscape: out.push_back({kKeyEscape, 0}); break;
    case State::kCsi:
    case State::kSs3:
      out.push_back({kKeyEscape, 0});
      out.push_back({state_ == State::kCsi ? '[' : 'O', 0});
      for (unsigned char b : sequence_) out.push_back({b, 0});
      break;
    case State::kUtf8:
    case State::kGround: break;
  }
  state_ = State::kGround;
  sequence_.clear();
}

void KeyDecoder::Byte(unsigned char b, std::vector<Key>& out) {
  switch (state_) {
    case State::kGround: Ground(b, out); return;
    case State::kEscape:
      if (b == '[' || b == 'O') {
        state_ = b == '[' ? State::kCsi : State::kSs3;
        sequence_.clear();
        return;
      }
      out.push_back({kKeyEscape, 0});
      state_ = State::kGround;
      Ground(b, out);  // a second ESC starts a sequence of its own
      return;
    case State::kCsi:
    case State::kSs3:
      if (IsParameterOrIntermediate(b)) {
        sequence_ += static_cast<char>(b);
      } else if (IsFinal(b)) {
        FinishSequence(b, out);
      } else {
        // A control byte cuts the sequence short: one unknown key, then the
        // byte on its own.
        out.push_back({0, kScanOther});
        // Reset before Ground runs: if the byte is an ESC, Ground sets kEscape, which a later
        // reset would lose.
        state_ = State::kGround;
        sequence_.clear();
        Ground(b, out);
      }
      return;
    case State::kUtf8:
      if ((b & 0xC0) == 0x80) {
        // Each continuation byte adds six bits: for C3 A9 the lead byte left 0x03, and 0x03 << 6 |
        // 0x29 gives 0xE9.
        code_point_ = (code_point_ << 6) | (b & 0x3F);
        if (--continuation_left_ == 0) {
          state_ = State::kGround;
          if (auto byte = UnicodeToCp437(code_point_)) out.push_back({*byte, 0});
        }
        return;
      }
      state_ = State::kGround;  // broken character: dropped
      Ground(b, out);
      return;
  }
}

void KeyDecoder::Ground(unsigned char b, std::vector<Key>& out) {
  // Read before the flag is set anew from this byte, so only an LF directly after a CR is
  // swallowed: CR LF LF gives two Enters.
  bool lf_after_cr = after_cr_ && b == '\n';
  after_cr_ = b == '\r';
  if (lf_after_cr) return;
  if (b == 0) return;
  if (b == kEsc) {
    state_ = State::kEscape;
    return;
  }
  if (b == '\r' || b == '\n') {
    out.push_back({kKeyEnter, 0});
    return;
  }
  if (utf8_ && b >= 0x80) {
    // C0 and C1 could only begin overlong forms, F5 and up would pass U+10FFFF, and 80 to BF only
    // continue a character.
    if (b >= 0xC2 && b <= 0xDF) {
      code_point_ = b & 0x1F;
      continuation_left_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      code_point_ = b & 0x0F;
      continuation_left_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      code_point_ = b & 0x07;
      continuation_left_ = 3;
    } else {
      return;  // not the start of a character
    }
    state_ = State::kUtf8;
    return;
  }
  out.push_back({b, 0});
}

void KeyDecoder::FinishSequence(unsigned char final_byte, std::vector<Key>& out) {
  // Taken before the state is reset, since both lookups below depend on whether the sequence began
  // with ESC [ or ESC O.
  bool csi = state_ == State::kCsi;
  state_ = State::kGround;
  std::string params = std::move(sequence_);
  sequence_.clear();
  int scan = kScanOther;
  if (final_byte == '~' && csi) {
    // Two digits reach the table's largest number, 24, and keep stoi away from empty, non-numeric
    // or overflowing text. ESC [ 3 ; 5 ~ has the parameters "3;5" and so stays kScanOther.
    bool digits = !params.empty() && params.size() <= 2;
    for (char c : params) digits = digits && c >= '0' && c <= '9';
    if (digits) {
      int number = std::stoi(params);
      for (const auto& k : kByNumber) {
        if (k.number == number) scan = k.scan;
      }
    }
  } else if (params.empty() || params == "1") {
    for (const auto& k : kByFinal) {
      // F1-F4 come as ESC O P..S; ESC [ P..S are other keys.
      bool function_key = k.final_byte >= 'P' && k.final_byte <= 'S';
      if (k.final_byte == static_cast<char>(final_byte) && (!function_key || !csi)) {
        scan = k.scan;
      }
    }
  }
  out.push_back({0, scan});
}

}  // namespace pel
