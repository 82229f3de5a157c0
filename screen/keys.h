// Turns the bytes of a keyboard into keys, without touching a clock.
//
// Feed hands over bytes as they arrive; Pause says that no further byte came
// within the escape wait (or that input ended), which settles a lone ESC or a
// cut-off sequence. Keys come out in order:
//   ESC [ A, ESC O A  Up (0,72)       ESC [ B, ESC O B  Down (0,80)
//   ESC [ 5 ~         Page Up (0,73)  ESC [ 6 ~         Page Down (0,81)
//   ESC O P           F1 (0,59)       other ESC [ / ESC O sequences (parameter
//   bytes, then one final byte @..~): one extended key (0, scan code; Right
//   77, Left 75, Home 71, End 79, Ins 82, Del 83, F-keys, else kScanOther)
//   ESC then a byte other than [ or O: Escape (27,0), the byte starts anew
//   CR or LF: Enter (13,0); CR LF counts once.  Byte 0: dropped.
// With utf8 on, a multi-byte UTF-8 character becomes its CP437 byte as an
// ordinary key, or nothing when the code page lacks it; with utf8 off every
// other byte is a key of its own value.
#ifndef PEL_SCREEN_KEYS_H_
#define PEL_SCREEN_KEYS_H_

#include <string>
#include <string_view>
#include <vector>

namespace pel {

// A key as the programs see it: an ordinary key gives its character code and
// 0; a cursor, page or function key gives 0 and its scan code.
struct Key {
  int first = 0;
  int second = 0;
  bool operator==(const Key&) const = default;
};

// Scan codes and characters of the keys the programs name.
inline constexpr int kScanUp = 72;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPageUp = 73;
inline constexpr int kScanPageDown = 81;
inline constexpr int kScanF1 = 59;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyDelete = 127;

// Second code of an extended key that no program acts on.
inline constexpr int kScanOther = 0xFE;

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8) : utf8_(utf8) {}

  void Feed(std::string_view bytes, std::vector<Key>& out);
  // No more bytes within the escape wait: a pending ESC is Escape, a cut-off
  // sequence gives Escape and its bytes as ordinary keys, a cut-off UTF-8
  // character is dropped.
  void Pause(std::vector<Key>& out);
  // True while bytes are held back waiting for the rest of a sequence.
  bool pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8 };
  void Byte(unsigned char b, std::vector<Key>& out);
  void Ground(unsigned char b, std::vector<Key>& out);
  void FinishSequence(unsigned char final_byte, std::vector<Key>& out);

  bool utf8_;
  State state_ = State::kGround;
  std::string sequence_;  // bytes after ESC [ or ESC O
  char32_t code_point_ = 0;
  int continuation_left_ = 0;
  bool after_cr_ = false;
};

}  // namespace pel

#endif  // PEL_SCREEN_KEYS_H_
