// Fuzz target: the key decoder, and the painter over a screen model.
//
// The input is used twice. As keyboard bytes, in both UTF-8 modes: fed in
// random chunks the decoder gives the keys it gives for one feed of all
// bytes; with pauses between some chunks every key is an ordinary key
// (code, 0) or an extended one (0, code), no byte gives two keys, nothing is
// held back after the last pause, and without UTF-8 bytes other than NUL,
// ESC, CR and LF are keys of their own value.
// As a script of screen operations (print, move, colours, line break, zone,
// bell, clear, paint, invalidate, window size), painted after some of them
// by painters in every character set, with and without colour, for the
// editor (whole screen) and not. Every paint is played on a small terminal
// model: it holds only the painter's own sequences (ESC [ digits/";"/"?"
// and one of "HJmhl"), BEL, and glyphs, never another byte below 32 or 127
// nor a C1 control (a byte 0x80-0x9F, or U+0080-U+009F in UTF-8);
// no glyph goes outside the window or relies on the terminal's own wrap;
// afterwards the terminal shows each cell of the window as the screen holds
// it, in its colours, with the cursor where the screen has it; a second
// paint sends nothing. The final paint may end in CR LF.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "screen/ansi.h"
#include "screen/charset.h"
#include "screen/keys.h"
#include "screen/painter.h"
#include "screen/screen.h"

namespace {

using pel::Charset;
using pel::Key;
using pel::fuzz::Escaped;

// Deterministic choices derived from the input (xorshift).
class Choices {
 public:
  explicit Choices(std::string_view bytes) {
    for (char c : bytes) state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    if (state_ == 0) state_ = 1;
  }
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_ = 14695981039346656037ull;
};

std::string KeysText(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& k : keys)
    text += "(" + std::to_string(k.first) + "," + std::to_string(k.second) + ")";
  return text.substr(0, 300);
}

void CheckDecoder(std::string_view bytes, bool utf8) {
  std::vector<Key> whole;
  {
    pel::KeyDecoder decoder(utf8);
    decoder.Feed(bytes, whole);
    decoder.Pause(whole);
  }
  Choices choices(bytes);
  std::vector<Key> chunked, paused;
  pel::KeyDecoder chunk_decoder(utf8), pause_decoder(utf8);
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = 1 + choices.Next() % 8;
    const std::string_view chunk = bytes.substr(at, n);
    chunk_decoder.Feed(chunk, chunked);
    pause_decoder.Feed(chunk, paused);
    if (choices.Next() % 4 == 0) pause_decoder.Pause(paused);
    at += chunk.size();
  }
  chunk_decoder.Pause(chunked);
  pause_decoder.Pause(paused);
  PEL_FUZZ_CHECK(chunked == whole, "keys depend on how the bytes were cut: " + KeysText(whole) +
                                       " against " + KeysText(chunked));
  PEL_FUZZ_CHECK(!pause_decoder.pending(), "bytes still held back after a pause");
  PEL_FUZZ_CHECK(paused.size() <= bytes.size(), "more keys than bytes");
  for (const Key& k : paused) {
    const bool ordinary = k.first >= 1 && k.first <= 255 && k.second == 0;
    const bool extended = k.first == 0 && k.second >= 1 && k.second <= 255;
    PEL_FUZZ_CHECK(ordinary || extended, "the key " + KeysText({k}) + " is neither kind");
  }
  if (!utf8 && bytes.find_first_of(std::string_view("\0\x1b\r\n", 4)) == std::string_view::npos) {
    PEL_FUZZ_CHECK(paused.size() == bytes.size(), "plain bytes did not give one key each");
    for (size_t i = 0; i < bytes.size(); ++i) {
      PEL_FUZZ_CHECK(paused[i] == (Key{static_cast<unsigned char>(bytes[i]), 0}),
                     "byte " + std::to_string(i) + " gave " + KeysText({paused[i]}));
    }
  }
}

// A glyph of at most three bytes as one number (its length in the top byte),
// so the terminal model keeps cells without allocating.
uint32_t Packed(std::string_view glyph) {
  uint32_t packed = static_cast<uint32_t>(glyph.size()) << 24;
  for (size_t i = 0; i < glyph.size() && i < 3; ++i) {
    packed |= static_cast<uint32_t>(static_cast<unsigned char>(glyph[i])) << (8 * i);
  }
  return glyph.size() > 3 ? 0xFFFFFFFFu : packed;
}

std::string Unpacked(uint32_t packed) {
  std::string glyph;
  for (uint32_t i = 0; i < (packed >> 24) && i < 3; ++i)
    glyph += static_cast<char>((packed >> (8 * i)) & 0xFF);
  return glyph;
}

// How each byte is shown in each character set, and the colour sequence of
// each attribute with and without colour, worked out once.
struct Expected {
  Expected() {
    for (int b = 0; b < 256; ++b) {
      for (Charset charset : {Charset::kUtf8, Charset::kCp437, Charset::kAscii}) {
        std::string glyph;
        pel::AppendGlyph(glyph, static_cast<uint8_t>(b), charset);
        glyphs[static_cast<size_t>(charset)][static_cast<size_t>(b)] = Packed(glyph);
      }
      sgr[0][static_cast<size_t>(b)] = pel::AnsiAttribute(static_cast<uint8_t>(b), false);
      sgr[1][static_cast<size_t>(b)] = pel::AnsiAttribute(static_cast<uint8_t>(b), true);
    }
  }
  uint32_t Glyph(Charset charset, uint8_t byte) const {
    return glyphs[static_cast<size_t>(charset)][byte];
  }
  const std::string& Sgr(bool colour, uint8_t attr) const { return sgr[colour ? 1 : 0][attr]; }
  std::array<std::array<uint32_t, 256>, 3> glyphs;
  std::array<std::array<std::string, 256>, 2> sgr;
};
const Expected& Expectations() {
  static const Expected expected;
  return expected;
}

// A terminal that understands what the painter may send, and remembers the
// glyph and the colour sequence each cell shows.
class TerminalModel {
 public:
  explicit TerminalModel(pel::PaintStyle style) : style_(style) {}
  void SetWindow(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
  }

  // Plays `out`; with `final_paint` it may end in CR LF.
  void Play(std::string_view out, bool final_paint) {
    if (final_paint && out.size() >= 2 && out.substr(out.size() - 2) == "\r\n") {
      out.remove_suffix(2);
    }
    for (size_t i = 0; i < out.size();) {
      const unsigned char b = static_cast<unsigned char>(out[i]);
      if (b == 0x1b) {
        i = Sequence(out, i);
      } else if (b == '\a') {
        ++bells_;
        ++i;
      } else {
        PEL_FUZZ_CHECK(
            b >= 32 && b != 127,
            "byte " + std::to_string(b) + " sent to the terminal: " + Escaped(out.substr(i, 40)));
        i = Glyph(out, i);
      }
    }
  }

  // The terminal shows `screen` in the window, the cursor where it is.
  void Compare(const pel::Screen& screen) const {
    const int rows = std::min(pel::Screen::kRows, rows_);
    const int cols = std::min(pel::Screen::kCols, cols_);
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        const pel::Cell& cell = screen.at(r, c);
        const Cell& shown = cells_[r - 1][c - 1];
        const uint32_t glyph = Expectations().Glyph(style_.charset, cell.ch);
        const std::string& sgr = Expectations().Sgr(style_.colour, cell.attr);
        if (shown.glyph == glyph && shown.sgr >= 0 && sgrs_[static_cast<size_t>(shown.sgr)] == sgr)
          continue;
        pel::fuzz::Fail(
            __FILE__, __LINE__,
            "row " + std::to_string(r) + " column " + std::to_string(c) + " shows " +
                Escaped(Unpacked(shown.glyph)) + " in " +
                (shown.sgr < 0 ? "nothing" : Escaped(sgrs_[static_cast<size_t>(shown.sgr)])) +
                ", the screen holds byte " + std::to_string(cell.ch) + " attribute " +
                std::to_string(cell.attr));
      }
    }
    PEL_FUZZ_CHECK(row_ == std::min(screen.row(), rows) && col_ == std::min(screen.col(), cols),
                   "the cursor is at " + std::to_string(row_) + "," + std::to_string(col_) +
                       ", the screen's at " + std::to_string(screen.row()) + "," +
                       std::to_string(screen.col()));
    PEL_FUZZ_CHECK(cursor_shown_, "the cursor is left hidden");
  }

  int bells() const { return bells_; }

 private:
  struct Cell {
    uint32_t glyph = 0;  // Packed
    int sgr = -1;        // index into sgrs_
  };

  size_t Sequence(std::string_view out, size_t at) {
    PEL_FUZZ_CHECK(at + 1 < out.size() && out[at + 1] == '[',
                   "an ESC that starts no CSI sequence: " + Escaped(out.substr(at, 20)));
    size_t end = at + 2;
    while (end < out.size() && (std::isdigit(static_cast<unsigned char>(out[end])) ||
                                out[end] == ';' || out[end] == '?')) {
      ++end;
    }
    PEL_FUZZ_CHECK(
        end < out.size() && std::string_view("HJmhl").find(out[end]) != std::string_view::npos,
        "a sequence the painter does not send: " + Escaped(out.substr(at, 20)));
    const std::string_view params = out.substr(at + 2, end - at - 2);
    switch (out[end]) {
      case 'H': {
        int row = 1, col = 1;
        if (!params.empty()) {
          const size_t semi = params.find(';');
          PEL_FUZZ_CHECK(semi != std::string_view::npos, "a cursor position without a column");
          row = std::atoi(std::string(params.substr(0, semi)).c_str());
          col = std::atoi(std::string(params.substr(semi + 1)).c_str());
        }
        PEL_FUZZ_CHECK(row >= 1 && col >= 1 && row <= std::min(rows_, pel::Screen::kRows) &&
                           col <= std::min(cols_, pel::Screen::kCols),
                       "the cursor sent to " + std::string(params) + " in a window of " +
                           std::to_string(rows_) + "x" + std::to_string(cols_));
        row_ = row;
        col_ = col;
        break;
      }
      case 'J':
        PEL_FUZZ_CHECK(params == "2", "an erase other than the whole screen");
        for (auto& line : cells_) line.fill(Cell{});
        break;
      case 'm': {
        const std::string_view sgr = out.substr(at, end + 1 - at);
        size_t i = 0;
        while (i < sgrs_.size() && sgrs_[i] != sgr) ++i;
        if (i == sgrs_.size()) sgrs_.emplace_back(sgr);
        sgr_ = static_cast<int>(i);
        break;
      }
      default:  // h, l
        PEL_FUZZ_CHECK(params == "?25", "a mode other than the cursor's: " + std::string(params));
        cursor_shown_ = out[end] == 'h';
        break;
    }
    return end + 1;
  }

  size_t Glyph(std::string_view out, size_t at) {
    size_t length = 1;
    if (style_.charset == Charset::kUtf8) {
      const unsigned char lead = static_cast<unsigned char>(out[at]);
      length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
      PEL_FUZZ_CHECK(length > 0 && at + length <= out.size(), "a broken UTF-8 glyph");
      const bool c1 = lead == 0xC2 && static_cast<unsigned char>(out[at + 1]) < 0xA0;
      PEL_FUZZ_CHECK(!c1, "a C1 control sent as a UTF-8 character");
    } else {
      const unsigned char b = static_cast<unsigned char>(out[at]);
      PEL_FUZZ_CHECK(b < 0x80 || b > 0x9F, "byte " + std::to_string(b) + " (a C1 control) sent");
    }
    PEL_FUZZ_CHECK(row_ >= 1 && col_ >= 1,
                   "a glyph sent where the cursor is not known (the terminal's own wrap)");
    Cell& cell = cells_[row_ - 1][col_ - 1];
    cell.glyph = Packed(out.substr(at, length));
    cell.sgr = sgr_;
    col_ = col_ < std::min(cols_, pel::Screen::kCols) ? col_ + 1 : 0;
    return at + length;
  }

  pel::PaintStyle style_;
  int rows_ = pel::Screen::kRows, cols_ = pel::Screen::kCols;
  int row_ = 0, col_ = 0;  // 0: not known
  int sgr_ = -1;
  std::vector<std::string> sgrs_;
  bool cursor_shown_ = true;
  int bells_ = 0;
  std::array<std::array<Cell, pel::Screen::kCols>, pel::Screen::kRows> cells_{};
};

struct PaintedTerminal {
  explicit PaintedTerminal(pel::PaintStyle style) : style(style), painter(style), terminal(style) {}
  pel::PaintStyle style;
  pel::Painter painter;
  TerminalModel terminal;
  int rows = pel::Screen::kRows, cols = pel::Screen::kCols;

  bool ShowsNotice() const {
    return style.needs_whole_screen && (rows < pel::Screen::kRows || cols < pel::Screen::kCols);
  }

  void Paint(const pel::Screen& screen) {
    terminal.Play(painter.Paint(screen), false);
    if (!ShowsNotice()) terminal.Compare(screen);
    PEL_FUZZ_CHECK(terminal.bells() == screen.bells(), "bells rung and sent differ");
    const std::string again = painter.Paint(screen);
    PEL_FUZZ_CHECK(again.empty(), "a paint of an unchanged screen sent " + Escaped(again));
  }

  void Final(const pel::Screen& screen) { terminal.Play(painter.Final(screen), true); }

  void SetWindow(int r, int c) {
    rows = r;
    cols = c;
    painter.SetWindow(r, c);
    terminal.SetWindow(r, c);
  }
};

class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return at_ >= bytes_.size(); }
  unsigned char Byte() {
    return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_++]) : 0;
  }
  int Signed() { return static_cast<signed char>(Byte()); }
  std::string_view Bytes(size_t n) {
    std::string_view piece = bytes_.substr(std::min(at_, bytes_.size()), n);
    at_ += piece.size();
    return piece;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

void CheckPainting(std::string_view bytes) {
  // Every character set, each with and without colour and with and without
  // the editor's whole-screen notice.
  std::vector<std::unique_ptr<PaintedTerminal>> terminals;
  for (const pel::PaintStyle& style :
       {pel::PaintStyle{Charset::kUtf8, true, false}, pel::PaintStyle{Charset::kUtf8, false, true},
        pel::PaintStyle{Charset::kCp437, true, true},
        pel::PaintStyle{Charset::kCp437, false, false},
        pel::PaintStyle{Charset::kAscii, true, false},
        pel::PaintStyle{Charset::kAscii, false, true}}) {
    terminals.push_back(std::make_unique<PaintedTerminal>(style));
  }
  // Paints are what costs: a few per input find what many would.
  int paints_left = 5;
  auto paint_all = [&](const pel::Screen& screen) {
    if (paints_left-- <= 0) return;
    for (auto& t : terminals) t->Paint(screen);
  };
  pel::Screen screen;
  Script script(bytes);
  while (!script.done()) {
    switch (script.Byte() % 10) {
      case 0:
      case 1: screen.Print(script.Bytes(script.Byte() % 64)); break;
      case 2: {
        const int row = script.Signed();
        screen.MoveCursor(row, script.Signed());
        break;
      }
      case 3: {
        const int foreground = script.Signed();
        screen.SetColours(foreground, script.Signed());
        break;
      }
      case 4: screen.NewLine(); break;
      case 5: screen.NextZone(); break;
      case 6: screen.Bell(); break;
      case 7: screen.Clear(); break;
      case 8: paint_all(screen); break;
      default:
        switch (script.Byte() % 3) {
          case 0:
            for (auto& t : terminals) t->painter.Invalidate();
            break;
          case 1: {
            const int rows = 1 + script.Byte() % 30;
            const int cols = 1 + script.Byte() % 90;
            for (auto& t : terminals) t->SetWindow(rows, cols);
            break;
          }
          default: screen.PrintLine(script.Bytes(script.Byte() % 100)); break;
        }
    }
  }
  paints_left = 1;
  paint_all(screen);
  for (auto& t : terminals) t->Final(screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = pel::fuzz::AsText(data, size);
  CheckDecoder(bytes, false);
  CheckDecoder(bytes, true);
  CheckPainting(bytes);
  return 0;
}
