#include "viewer/render.h"

#include <array>
#include <memory>

#include "screen/ansi.h"
#include "text/cp437.h"
#include "viewer/display.h"

namespace pel::viewer {
namespace {

constexpr int kColumns = 80;
constexpr size_t kBlockSize = 64 * 1024;  // bytes of the file read at a time

// The 16 colours of the DOS text screen, by PC palette index.
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

bool HasBackgroundOrBlink(int attr) { return (attr & 0xF0) != 0; }

// The text forms.
class TextSink final : public DisplaySink {
 public:
  TextSink(const RenderOptions& options, std::string& out)
      : out_(out),
        terminal_(options.form == Form::kTerminal),
        escapes_(options.form != Form::kPlainText),
        colour_(options.colour),
        charset_(options.charset) {}

  void Cell(uint8_t byte, uint8_t attr) override {
    if (terminal_ && column_ == kColumns) EndRow();
    if (escapes_ && attr != shown_) {
      out_ += AnsiAttribute(attr, colour_);
      shown_ = attr;
    }
    AppendGlyph(out_, byte, charset_);
    ++column_;
  }

  void LineEnd() override { EndRow(); }

  void Clear(uint8_t attr) override {
    // The other forms start after the last clear; one met later (the file
    // grew meanwhile) is not theirs to show.
    if (!terminal_) return;
    out_ += AnsiAttribute(attr, colour_);
    out_ += "\x1b[2J\x1b[H";
    shown_ = attr;
    column_ = 0;
  }

  void Finish() {
    if (column_ > 0) EndRow();
    if (terminal_ || shown_ >= 0) out_ += "\x1b[0m";
  }

 private:
  void EndRow() {
    // A background colour would otherwise fill the rest of the new row on
    // many terminals.
    if (escapes_ && shown_ >= 0 && HasBackgroundOrBlink(shown_)) {
      out_ += "\x1b[0m";
      shown_ = -1;
    }
    out_ += terminal_ ? "\r\n" : "\n";
    column_ = 0;
  }

  std::string& out_;  // the renderer's output, which outlives this writer
  const bool terminal_;
  const bool escapes_;
  const bool colour_;
  const Charset charset_;
  int shown_ = -1;  // the attribute the output shows; -1 after a reset or at the start
  int column_ = 0;  // cells in the current row
};

class HtmlSink final : public DisplaySink {
 public:
  // `screen_attr`: the colours the screen was last cleared in.
  HtmlSink(const RenderOptions& options, uint8_t screen_attr, std::string& out)
      : options_(options), out_(out) {
    out_ +=
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    if (options.refresh_seconds > 0) {
      out_ += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(options.refresh_seconds) +
              "\">\n";
    }
    out_ += "<title>";
    out_ += HtmlEscapedUtf8(options.title);
    // The type is as large as lets 80 columns fit the page's width (100cqw
    // where container units are known, else the window's width less the
    // padding), and 16px at most. 80 columns of a monospace font are about
    // 48em (a character is 0.6em wide in nearly all of them); 49em leaves a
    // little to spare for one a little wider.
    out_ +=
        "</title>\n"
        "<style>\n"
        "html{background:#000000;-webkit-text-size-adjust:100%;text-size-adjust:100%}\n"
        "body{margin:0;padding:8px;container-type:inline-size}\n"
        ".screen,.made{width:80ch;margin:0 auto;font-family:\"DejaVu Sans Mono\","
        "\"Liberation Mono\",monospace;font-size:16px;font-size:min(16px,calc((100vw - 16px) / "
        "49));font-size:min(16px,calc(100cqw / 49));line-height:1.25;color:#AAAAAA}\n"
        ".screen{white-space:pre}\n"
        ".made{margin-top:0.5em}\n";
    for (int i = 0; i < 16; ++i) {
      out_ += ".f" + std::to_string(i) + "{color:" + std::string(kPalette[i]) + "}\n";
    }
    for (int i = 0; i < 8; ++i) {
      out_ += ".b" + std::to_string(i) + "{background-color:" + std::string(kPalette[i]) + "}\n";
    }
    out_ +=
        ".k{animation:blink 1s step-end infinite}\n"
        "@keyframes blink{50%{color:transparent}}\n"
        "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n"
        "</style>\n"
        "</head>\n"
        "<body>\n";
    // The line end after <pre> is dropped by every HTML parser, so a first
    // empty row of the file is kept.
    out_ += "<pre class=\"screen b" + std::to_string((screen_attr >> 4) & 0x07) + "\">\n";
  }

  void Cell(uint8_t byte, uint8_t attr) override {
    if (column_ == kColumns) EndRow();
    if (row_ == 0) attr = Readable(attr);
    if (attr != span_) {
      if (span_ >= 0) out_ += "</span>";
      out_ += "<span class=\"f" + std::to_string(attr & 0x0F) + " b" +
              std::to_string((attr >> 4) & 0x07) + ((attr & 0x80) ? " k\">" : "\">");
      span_ = attr;
    }
    switch (byte) {
      case '<': out_ += "&lt;"; break;
      case '>': out_ += "&gt;"; break;
      case '&': out_ += "&amp;"; break;
      default: AppendUtf8(out_, Cp437ToUnicode(byte)); break;
    }
    ++column_;
  }

  void LineEnd() override { EndRow(); }
  void Clear(uint8_t) override {}  // the page starts after the last clear

  void Finish() {
    if (span_ >= 0) out_ += "</span>";
    out_ += "</pre>\n";
    if (!options_.made_text.empty()) {
      out_ += "<p class=\"made\">Made <time datetime=\"" + HtmlEscapedUtf8(options_.made_iso) +
              "\">" + HtmlEscapedUtf8(options_.made_text) + "</time></p>\n";
    }
    out_ += "</body>\n</html>\n";
  }

 private:
  // Text in its own background colour in a colour that shows it.
  static uint8_t Readable(uint8_t attr) {
    const int background = (attr >> 4) & 0x07;
    if ((attr & 0x0F) != background) return attr;
    return static_cast<uint8_t>((attr & 0xF0) | (background == 7 ? 0 : 7));
  }

  void EndRow() {
    out_ += '\n';
    column_ = 0;
    ++row_;
  }

  // The renderer's options and output, which outlive this writer.
  const RenderOptions& options_;
  std::string& out_;
  int span_ = -1;  // attribute of the open <span>; -1 when none is open
  int column_ = 0;
  int row_ = 0;  // rows ended so far
};

// Finds where the text shown starts: just after the last "@CLS@".
class ClearFinder final : public DisplaySink {
 public:
  void Cell(uint8_t, uint8_t) override {}
  void LineEnd() override {}
  void Clear(uint8_t attr) override {
    offset = decoder->consumed();
    this->attr = attr;
  }
  const DisplayDecoder* decoder = nullptr;
  uint64_t offset = 0;
  uint8_t attr = kDefaultAttribute;
};

// Feeds the file from `offset` to `decoder` until its end or a byte 26;
// after each block `after_block` runs.
void FeedFrom(const ReadAt& read, uint64_t offset, DisplayDecoder& decoder,
              const std::function<void()>& after_block) {
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kBlockSize);
  while (!decoder.ended()) {
    const size_t n = read(offset, block.get(), kBlockSize);
    if (n == 0) break;
    offset += n;
    decoder.Feed(std::string_view(block.get(), n));
    after_block();
  }
  decoder.Finish();
}

}  // namespace

void RenderDisplay(const ReadAt& read, const RenderOptions& options, const Write& write) {
  ClearFinder start;
  if (options.form != Form::kTerminal) {
    DisplayDecoder finder(start);
    start.decoder = &finder;
    FeedFrom(read, 0, finder, [] {});
  }

  std::string out;
  auto flush = [&] {
    if (!out.empty()) write(out);
    out.clear();
  };
  if (options.form == Form::kHtml) {
    HtmlSink sink(options, start.attr, out);
    DisplayDecoder decoder(sink, start.attr);
    FeedFrom(read, start.offset, decoder, flush);
    sink.Finish();
  } else {
    TextSink sink(options, out);
    DisplayDecoder decoder(sink, start.attr);
    FeedFrom(read, start.offset, decoder, flush);
    sink.Finish();
  }
  flush();
}

std::string RenderDisplayBytes(std::string_view file, const RenderOptions& options) {
  std::string result;
  RenderDisplay(
      [file](uint64_t offset, char* buffer, size_t size) -> size_t {
        if (offset >= file.size()) return 0;
        std::string_view part = file.substr(offset, size);
        part.copy(buffer, part.size());
        return part.size();
      },
      options, [&result](std::string_view bytes) { result += bytes; });
  return result;
}

std::string HtmlEscapedUtf8(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Length and lowest allowed value of the sequence that `lead` starts.
    size_t length = 1;
    char32_t cp = lead, minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, cp = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, cp = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, cp = lead & 0x07, minimum = 0x10000;
    } else if (lead >= 0x80) {
      length = 0;  // a continuation byte or a lead no valid text has
    }
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    valid = valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) &&
            cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F);
    if (!valid) {
      AppendUtf8(out, U'\uFFFD');
      i += 1;
      continue;
    }
    switch (cp) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      default: out.append(text.substr(i, length)); break;
    }
    i += length;
  }
  return out;
}

}  // namespace pel::viewer
