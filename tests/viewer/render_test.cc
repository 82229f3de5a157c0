#include "viewer/render.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/support.h"
#include "viewer/display.h"

namespace pel::viewer {
namespace {

std::string Plain(std::string_view file, Charset cs = Charset::kUtf8) {
  RenderOptions options;
  options.form = Form::kPlainText;
  options.charset = cs;
  return RenderDisplayBytes(file, options);
}

std::string Ansi(std::string_view file, bool colour = true) {
  RenderOptions options;
  options.form = Form::kAnsiText;
  options.colour = colour;
  return RenderDisplayBytes(file, options);
}

std::string Terminal(std::string_view file) {
  RenderOptions options;
  options.form = Form::kTerminal;
  return RenderDisplayBytes(file, options);
}

std::string Html(std::string_view file, std::string title = "LASTCALL.BBS") {
  RenderOptions options;
  options.form = Form::kHtml;
  options.title = std::move(title);
  return RenderDisplayBytes(file, options);
}

// The text between <pre ...> and </pre>, its first line end dropped (the
// HTML parser drops it too).
std::string PreText(const std::string& page) {
  const size_t open = page.find("<pre");
  const size_t start = page.find(">\n", open) + 2;
  return page.substr(start, page.find("</pre>") - start);
}

TEST(DisplayCodesTest, TextOfCodesAndBytes) {
  struct Case {
    std::string file;
    std::string shown;
  } cases[] = {
      // clang-format off
      {"Hello", "Hello\n"},
      {"@X0FHi@X1ethere", "Hithere\n"},
      {"@x0fHi", "@x0fHi\n"},            // only a capital X starts a code
      {"@X0GHi", "@X0GHi\n"},            // not two hex digits
      {"@XHi", "@XHi\n"},
      {"@X1", "@X1\n"},                  // the file ends inside a code
      {"@@X0Fa@", "@a@\n"},              // a code right after a lone @
      {"a@b", "a@b\n"},
      {"@CLS", "@CLS\n"},                // not completed
      {"@CLSX@", "@CLSX@\n"},
      {"@C@CLS@x", "x\n"},
      {"one\r\ntwo\nthree", "one\ntwo\nthree\n"},
      {"\r\n\r\n", "\n\n"},
      {"a\rb", "a♪b\n"},                 // a lone CR is a cell
      {"a\r\r\nb", "a♪\nb\n"},
      {"end\r", "end♪\n"},
      {"a\tb", "a○b\n"},
      {std::string("a\0b", 3), "a b\n"},
      {"\x1b[2J", "←[2J\n"},
      {"\x07\x08\x7f", "•◘⌂\n"},
      {"\xC9\xCD\xBB\xB3\xDB", "╔═╗│█\n"},
      {"kept\x1a" "dropped\r\n", "kept\n"},  // byte 26 ends the text
      {"@X0\x1a" "F", "@X0\n"},
      {"", ""},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Plain(c.file), c.shown) << "file: " << c.file;
  }
}

TEST(DisplayCodesTest, TextAfterTheLastClearOnly) {
  EXPECT_EQ(Plain("gone\r\n@X1F@CLS@kept\r\n"), "kept\n");
  EXPECT_EQ(Plain("a@CLS@b@CLS@c"), "c\n");
  EXPECT_EQ(Plain("a@CLS@"), "");
  // A clear after a byte 26 is not part of the text.
  EXPECT_EQ(Plain("kept\x1a@CLS@x"), "kept\n");
  // The colours current at the clear carry on after it.
  EXPECT_EQ(Ansi("@X1Fgone@CLS@kept"), "\x1b[0;97;44mkept\x1b[0m\n");
}

// The decoder sees a file in pieces; a code cut between two pieces still
// counts.
class Collect : public DisplaySink {
 public:
  void Cell(uint8_t byte, uint8_t attr) override {
    text += static_cast<char>(byte);
    attrs.push_back(attr);
  }
  void LineEnd() override { text += '|'; }
  void Clear(uint8_t attr) override { text += "<clear " + std::to_string(attr) + ">"; }
  std::string text;
  std::vector<uint8_t> attrs;
};

TEST(DisplayDecoderTest, CodesSplitOverPiecesAndTheAttributes) {
  const std::string file = "a@X1Fb@CLS@c\r\nd@X";
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    Collect sink;
    DisplayDecoder decoder(sink);
    decoder.Feed(std::string_view(file).substr(0, cut));
    decoder.Feed(std::string_view(file).substr(cut));
    decoder.Finish();
    EXPECT_EQ(sink.text, "ab<clear 31>c|d@X") << "cut at " << cut;
    EXPECT_EQ(sink.attrs, (std::vector<uint8_t>{0x07, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F})) << cut;
  }
}

TEST(DisplayDecoderTest, ConsumedStopsAtTheEndOfFileByte) {
  Collect sink;
  DisplayDecoder decoder(sink);
  // clang-format off
  decoder.Feed("ab\x1a" "cd");
  // clang-format on
  EXPECT_TRUE(decoder.ended());
  EXPECT_EQ(decoder.consumed(), 3u);
  decoder.Feed("more");
  EXPECT_EQ(sink.text, "ab");
}

TEST(TextFormsTest, AnsiTextSendsColoursAndResetsBeforeLineEnds) {
  // A background is reset before each line end, so it does not fill the
  // next row, and set again for the next cell.
  EXPECT_EQ(Ansi("@X1Fab\r\ncd"), "\x1b[0;97;44mab\x1b[0m\n\x1b[0;97;44mcd\x1b[0m\n");
  // Equal attributes share one sequence; the end resets the colours.
  EXPECT_EQ(Ansi("@X07a@X07b@X0Ec\r\n"), "\x1b[0;37;40mab\x1b[0;93;40mc\n\x1b[0m");
  EXPECT_EQ(Ansi(""), "");
  // NO_COLOR: bold, reverse and blink only.
  EXPECT_EQ(Ansi("@X9Fa@X07b", false), "\x1b[0;1;7;5ma\x1b[0mb\n\x1b[0m");
}

TEST(TextFormsTest, PlainTextInEachCharset) {
  const std::string file = "\xC9\xCD\xBB \x81\x9B\xA0 \x18\x1b\r\n";
  EXPECT_EQ(Plain(file, Charset::kUtf8), "╔═╗ ü¢á ↑←\n");
  EXPECT_EQ(Plain(file, Charset::kAscii), "+-+ uca ^<\n");
  EXPECT_EQ(Plain(file, Charset::kCp437), "\xC9\xCD\xBB uc\xA0 ^<\n");
}

TEST(TextFormsTest, TerminalWrapsAt80AndClears) {
  const std::string x80(80, 'x');
  // Exactly 80 cells and a line end: no empty row, as on a caller's
  // terminal; the 81st cell starts a new row.
  EXPECT_EQ(Terminal(x80 + "\r\nA"), "\x1b[0;37;40m" + x80 + "\r\nA\r\n\x1b[0m");
  EXPECT_EQ(Terminal(x80 + "yz"), "\x1b[0;37;40m" + x80 + "\r\nyz\r\n\x1b[0m");
  // A clear in the colours current then; what came before stays sent.
  EXPECT_EQ(Terminal("a@X1F@CLS@b"), "\x1b[0;37;40ma\x1b[0;97;44m\x1b[2J\x1b[Hb\x1b[0m\r\n\x1b[0m");
  // The other forms never wrap.
  EXPECT_EQ(Plain(x80 + "yz"), x80 + "yz\n");
}

// Every byte a file can hold, in every form and charset: nothing reaches the
// output as a control but the line ends and the forms' own sequences.
TEST(TextFormsTest, NoByteOfTheFileReachesTheOutputAsAControl) {
  std::string file;
  for (int b = 0; b < 256; ++b) {
    if (b != 26) file += static_cast<char>(b);
  }
  file += "@X1F" + file + "@X8E" + file;
  const std::regex own_sequences("\x1b\\[[0-9;]*[mHJ]");
  for (Form form : {Form::kTerminal, Form::kAnsiText, Form::kPlainText, Form::kHtml}) {
    for (Charset cs : {Charset::kUtf8, Charset::kCp437, Charset::kAscii}) {
      RenderOptions options;
      options.form = form;
      options.charset = cs;
      std::string out = std::regex_replace(RenderDisplayBytes(file, options), own_sequences, "");
      for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c == '\n' || (c == '\r' && form == Form::kTerminal && out[i + 1] == '\n')) continue;
        ASSERT_TRUE(c >= 32 && c != 127)
            << "byte " << int{c} << " at " << i << " form " << static_cast<int>(form) << " charset "
            << static_cast<int>(cs);
      }
      const bool utf8 = cs == Charset::kUtf8 || form == Form::kHtml;
      if (utf8) {
        EXPECT_TRUE(test::IsValidUtf8(out));
      }
      EXPECT_EQ(test::FirstC1Control(out, utf8), std::nullopt)
          << "form " << static_cast<int>(form) << " charset " << static_cast<int>(cs);
    }
  }
}

TEST(HtmlTest, PageStructure) {
  const std::string page = Html("@X0EHi\r\n");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u);
  EXPECT_NE(page.find("<title>LASTCALL.BBS</title>"), std::string::npos);
  EXPECT_NE(page.find("<style>"), std::string::npos);
  EXPECT_NE(page.find(".f14{color:#FFFF55}"), std::string::npos);
  EXPECT_NE(page.find(".b1{background-color:#0000AA}"), std::string::npos);
  EXPECT_NE(page.find("width:80ch"), std::string::npos);
  // Self-contained: no script, nothing fetched from elsewhere.
  for (const char* absent : {"<script", "http:", "https:", "url(", "@import", "<link", "src="}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(PreText(page), "<span class=\"f14 b0\">Hi\n</span>");
  EXPECT_EQ(page.substr(page.size() - 23), "</pre>\n</body>\n</html>\n");
  EXPECT_TRUE(test::IsValidUtf8(page));
}

TEST(HtmlTest, RunsEscapingBlinkWrapAndClear) {
  // One span per run of equal attribute, across codes that change nothing.
  EXPECT_EQ(PreText(Html("@X0Eab@X0Ecd@X1Fe")),
            "<span class=\"f14 b0\">abcd</span><span class=\"f15 b1\">e</span>");
  EXPECT_EQ(PreText(Html("a<b>&c\"d")), "<span class=\"f7 b0\">a&lt;b&gt;&amp;c\"d</span>");
  EXPECT_EQ(PreText(Html("@X8E\x1b\xFE")), "<span class=\"f14 b0 k\">←■</span>");
  EXPECT_EQ(PreText(Html(std::string(81, 'x'))),
            "<span class=\"f7 b0\">" + std::string(80, 'x') + "\nx</span>");
  // A first empty line survives the parser's rule for <pre>.
  EXPECT_EQ(PreText(Html("\r\nX")), "\n<span class=\"f7 b0\">X</span>");
  // The page starts after the last clear, in its background.
  const std::string cleared = Html("gone@X1F@CLS@kept");
  EXPECT_NE(cleared.find("<pre class=\"screen b1\">"), std::string::npos);
  EXPECT_EQ(PreText(cleared), "<span class=\"f15 b1\">kept</span>");
}

// What the page needs on a web site: a viewport for phones, type that
// shrinks with the window, a refresh when asked for, the first row's text
// readable (the file unchanged), and when the page was made.
TEST(HtmlTest, ForTheWeb) {
  RenderOptions options;
  options.form = Form::kHtml;
  options.title = "Board";
  std::string page = RenderDisplayBytes("@X00@CLS@Version 5.8\r\nhidden", options);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  EXPECT_NE(page.find("font-size:min(16px,calc(100cqw / 49))"), std::string::npos);
  EXPECT_EQ(page.find("http-equiv"), std::string::npos);
  EXPECT_EQ(page.find("class=\"made\""), std::string::npos);
  // Black on black in the first row only.
  EXPECT_EQ(PreText(page),
            "<span class=\"f7 b0\">Version 5.8\n</span><span class=\"f0 b0\">"
            "hidden</span>");
  EXPECT_EQ(PreText(Html("@X77a@X71b@XF7c")),
            "<span class=\"f0 b7\">a</span><span class=\"f1 b7\">b</span>"
            "<span class=\"f0 b7 k\">c</span>");
  EXPECT_EQ(PreText(Html("\r\n@X00x")), "\n<span class=\"f0 b0\">x</span>");

  options.refresh_seconds = 60;
  options.made_iso = "2026-07-12T09:15:02+02:00";
  options.made_text = "2026-07-12 09:15:02 CEST (UTC+02:00)";
  page = RenderDisplayBytes("x", options);
  EXPECT_NE(page.find("<meta http-equiv=\"refresh\" content=\"60\">\n<title>"), std::string::npos);
  EXPECT_NE(page.find("</pre>\n<p class=\"made\">Made <time datetime=\"2026-07-12T09:15:02+02:00\">"
                      "2026-07-12 09:15:02 CEST (UTC+02:00)</time></p>\n</body>"),
            std::string::npos);
  for (const char* absent : {"<script", "http:", "https:", "url(", "@import", "<link", "src="}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
}

TEST(HtmlTest, TitleFromAnyFileName) {
  const std::string page = Html("", "a<b&\"c\x01\xff\xc3\xa9.bbs");
  EXPECT_NE(page.find("<title>a&lt;b&amp;&quot;c\uFFFD\uFFFD\u00e9.bbs</title>"),
            std::string::npos);
  EXPECT_TRUE(test::IsValidUtf8(page));
}

}  // namespace
}  // namespace pel::viewer
