#include "screen/charset.h"

#include <array>

#include "text/cp437.h"

namespace pel {
namespace {

// ASCII stand-ins of the bytes that are not printable ASCII, 16 a row; the
// glyphs they stand for are in the comments. Bytes 32-126 are themselves.
constexpr std::string_view kControlStandIns =
    " ??????*#o#????*"             //    ☺ ☻ ♥ ♦ ♣ ♠ • ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    "><|!?\?-|^v><+-^v";           // ► ◄ ↕ ‼ ¶ § ▬ ↨ ↑ ↓ → ← ∟ ↔ ▲ ▼
constexpr char kDelStandIn = '?';  // ⌂
constexpr std::string_view kUpperStandIns =
    "CueaaaaceeeiiiAA"   // Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--?\?!<>"  // á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"   // ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++-++"   // └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"   // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "asGpSsutFOOd?fen"   // α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><||/~o..?n2# ";  // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (no-break space)
static_assert(kControlStandIns.size() == 32 && kUpperStandIns.size() == 128);

constexpr std::array<char, 256> BuildStandIns() {
  std::array<char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b < 32) {
      table[b] = kControlStandIns[b];
    } else if (b < 127) {
      table[b] = static_cast<char>(b);
    } else if (b == 127) {
      table[b] = kDelStandIn;
    } else {
      table[b] = kUpperStandIns[b - 128];
    }
  }
  return table;
}
constexpr std::array<char, 256> kStandIns = BuildStandIns();

// Bytes a terminal may take as controls when they reach it as they are: the
// C0 controls, DEL, and the C1 controls 0x80-0x9F, which a terminal set for
// an 8-bit character set reads as controls (0x9B begins a CSI sequence,
// 0x9D an OSC string) even where the PC character set shows them as
// letters.
constexpr bool IsTerminalControl(uint8_t byte) {
  return byte < 32 || byte == 127 || (byte >= 0x80 && byte <= 0x9F);
}

// ASCII letters in lower case and without '-' and '_', so "UTF-8", "utf8"
// and "Utf_8" compare equal.
std::string Normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

struct NamedCharset {
  std::string_view name;  // normalised
  Charset charset;
};
constexpr NamedCharset kSettings[] = {
    {"utf8", Charset::kUtf8}, {"cp437", Charset::kCp437}, {"ascii", Charset::kAscii}};

}  // namespace

Charset ChooseCharset(std::string_view pel_charset_setting, std::string_view locale_codeset) {
  const std::string setting = Normalised(pel_charset_setting);
  for (const NamedCharset& named : kSettings) {
    if (setting == named.name) return named.charset;
  }
  return Normalised(locale_codeset) == "utf8" ? Charset::kUtf8 : Charset::kAscii;
}

void AppendGlyph(std::string& out, uint8_t byte, Charset cs) {
  switch (cs) {
    case Charset::kUtf8: AppendUtf8(out, Cp437ToUnicode(byte)); return;
    case Charset::kCp437:
      out += IsTerminalControl(byte) ? kStandIns[byte] : static_cast<char>(byte);
      return;
    case Charset::kAscii: out += kStandIns[byte]; return;
  }
}

}  // namespace pel
