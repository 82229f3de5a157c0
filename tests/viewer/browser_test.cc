// The page of pelview --html in a real browser: a bulletin written by
// pelmerge is loaded into headless Chromium in a phone's window and a
// desktop's, and what it renders is read back through the browser's
// remote-debugging pipe: the text equals the bulletin's text, all 80
// columns fit the window, chosen cells stand in their 80-column grid place
// and have the colours of the DOS palette.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/bulletin/fixture.h"
#include "tests/support/browser.h"
#include "text/cp437.h"

namespace pel::test {
namespace {

// What a caller sees of a bulletin, as text: after the last "@CLS@",
// without the "@X" codes, CP437 as Unicode, one line per line end.
std::string VisibleText(const std::string& bulletin) {
  std::string bytes = bulletin.substr(bulletin.rfind("@CLS@") + 5);
  std::string text;
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes.compare(i, 2, "@X") == 0 && i + 3 < bytes.size() && hex(bytes[i + 2]) &&
        hex(bytes[i + 3])) {
      i += 3;
    } else if (bytes.compare(i, 2, "\r\n") == 0) {
      text += '\n';
      i += 1;
    } else {
      text += Cp437Glyph(static_cast<uint8_t>(bytes[i]));
    }
  }
  return text;
}

// Row and column (from 1) of the first character of `needle` in `text`.
std::pair<int, int> Place(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  const size_t line_start =
      text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  int row = 1;
  for (size_t i = 0; i < line_start; ++i) row += text[i] == '\n';
  int col = 1;  // in characters, not bytes
  for (size_t i = line_start; i < at; ++i)
    col += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return {row, col};
}

// The first character (UTF-8) of a needle, after a leading line end.
std::string FirstCharacter(std::string_view needle) {
  if (needle.front() == '\n') needle.remove_prefix(1);
  const auto lead = static_cast<unsigned char>(needle.front());
  return std::string(needle.substr(0, lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1));
}

// For each cell: its character, computed colours and animation (of the
// element the browser finds at the cell's middle) and its box; the box of
// each of the 80 cells of row RULER; the page's title, size and scrolling,
// and the line that says when the page was made.
const char kMeasure[] = R"JS(
(async () => {
  await document.fonts.ready;
  const pre = document.querySelector('pre');
  const rows = pre.textContent.split('\n');
  const nodes = [];
  let total = 0;
  const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    nodes.push([n, total]);
    total += n.data.length;
  }
  const preBox = pre.getBoundingClientRect();
  const cellAt = (row, col) => {
    let index = col - 1;
    for (let r = 0; r < row - 1; ++r) index += rows[r].length + 1;
    const [node, start] = nodes.find(([n, s]) => index < s + n.data.length);
    const range = document.createRange();
    range.setStart(node, index - start);
    range.setEnd(node, index - start + 1);
    return [range, range.getBoundingClientRect()];
  };
  const cells = [];
  for (const [row, col] of CELLS) {
    const [range, box] = cellAt(row, col);
    const element = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const style = getComputedStyle(element);
    cells.push({ch: range.toString(), color: style.color, background: style.backgroundColor,
                animation: style.animationName, left: box.left - preBox.left,
                top: box.top - preBox.top, width: box.width});
  }
  const ruler = [];
  for (let col = 1; col <= 80; ++col) {
    const [range, box] = cellAt(RULER, col);
    ruler.push({ch: range.toString(), left: box.left, right: box.right});
  }
  const made = document.querySelector('p.made');
  const madeBox = made.getBoundingClientRect();
  const root = document.documentElement;
  return {text: pre.innerText, width: preBox.width, bottom: preBox.bottom, cells: cells,
          ruler: ruler, fontSize: parseFloat(getComputedStyle(pre).fontSize),
          title: document.title, scrollWidth: root.scrollWidth, clientWidth: root.clientWidth,
          innerWidth: window.innerWidth, scale: window.visualViewport.scale,
          made: {text: made.innerText, datetime: made.querySelector('time').dateTime,
                 top: madeBox.top, right: madeBox.right}};
})()
)JS";

struct Cell {
  std::string what;
  std::string needle;  // the cell is its first character

  std::string color;  // computed, "rgb(r, g, b)"
  std::string background;
  bool blinks = false;
};

struct Window {
  const char* what;
  int width, height;
  bool mobile;
  double font_size;  // the type's size the page takes there
};

// The page of a bulletin whose header holds an 80-column ruler, written by
// -o, in a phone's window and a desktop's: no sideways scrolling, all 80
// columns inside the window, 16px type where there is room, the title, the
// first row readable, chosen cells in the palette's colours and in their
// grid places, and the time it was made under the block.
TEST(BrowserTest, ThePageShowsTheBulletinInItsColoursOnAPhoneAndADesktop) {
  const std::optional<std::string> chromium = FindChromium();
  if (!chromium) {
    GTEST_SKIP() << "headless Chromium is needed: install the Debian package chromium, or set "
                    "PEL_CHROMIUM to the browser program";
  }
  const auto start = std::chrono::steady_clock::now();

  std::string ruler;
  for (int i = 0; i < 8; ++i) ruler += "1234567890";
  ruler[79] = 'Z';  // the last column
  MergeFolder folder;
  WriteFile(folder / "header.txt",
            "@X8CLast Callers Today\r\n@X1E\xC9\xCD\xCD\xBB On Blue \xB3\r\n@X0F" + ruler +
                "\r\n@X07\r\n");
  WriteFile(folder.HistoryPath(),
            std::string(MakeRecord({"1", "03-11-26 ", "JOHN SMITH", "09:10", " 5", "14400E", " 2",
                                    " 1", " 3", " 1600", "SPRINGFIELD, IL"})
                            .view()) +
                std::string(MakeRecord({"2", "03-12-26 ", "A<B>&C \x81", "23:59", " 12", "2400",
                                        " 0", " 0", " 0", " 0", "SALEM, OR"})
                                .view()));
  ASSERT_EQ(folder.Run().status, 0);
  const std::string bulletin = ReadFile(folder / "bulletin.txt");
  ASSERT_NE(bulletin.find("@CLS@"), std::string::npos);

  RunOptions options;
  options.args = {"--html",
                  "--title",
                  "The Harbour Light BBS",
                  "-o",
                  folder / "bulletin.html",
                  folder / "bulletin.txt"};
  options.env = {{"TZ", "CET-1CEST,M3.5.0,M10.5.0/3"}, {"PEL_NOW", "2026-07-12T09:15:02.00"}};
  RunResult page = RunProgram("pelview", options);
  ASSERT_EQ(page.status, 0) << page.err;
  ASSERT_EQ(page.out, "");

  const std::string text = VisibleText(bulletin);
  const std::vector<Cell> cells = {
      // Black on black in the file: light grey on the page.
      // clang-format off
      {"version line, shown", "Pellomar", "rgb(170, 170, 170)", "rgb(0, 0, 0)"},
      {"blinking light red", "Last Callers", "", "rgb(0, 0, 0)", true},
      {"yellow on blue", "On Blue", "rgb(255, 255, 85)", "rgb(0, 0, 170)"},
      {"box drawing", "╔", "rgb(255, 255, 85)", "rgb(0, 0, 170)"},
      {"ruler, white", ruler, "rgb(255, 255, 255)", "rgb(0, 0, 0)"},
      {"node, light cyan", "\n2  ", "rgb(85, 255, 255)", "rgb(0, 0, 0)"},
      {"date, yellow", "03/12", "rgb(255, 255, 85)", "rgb(0, 0, 0)"},
      {"name, white", "A<B>&C", "rgb(255, 255, 255)", "rgb(0, 0, 0)"},
      {"escaped &", "&C", "rgb(255, 255, 255)", "rgb(0, 0, 0)"},
      {"city, light blue", "SPRINGFIELD", "rgb(85, 85, 255)", "rgb(0, 0, 0)"},
      {"time, light green", "09:10", "rgb(85, 255, 85)", "rgb(0, 0, 0)"},
      {"footer, light grey", "End Of List", "rgb(170, 170, 170)", "rgb(0, 0, 0)"},
      // clang-format on
  };
  std::vector<std::pair<int, int>> places;
  std::string list = "[";
  for (const Cell& c : cells) {
    places.push_back(Place(text, c.needle));
    list += "[" + std::to_string(places.back().first) + "," + std::to_string(places.back().second) +
            "],";
  }
  list.back() = ']';
  std::string expression = kMeasure;
  expression.replace(expression.find("CELLS"), 5, list);
  expression.replace(expression.find("RULER"), 5, std::to_string(Place(text, ruler).first));

  HeadlessBrowser browser(*chromium);
  const Window windows[] = {
      // clang-format off
      {"phone", 390, 844, true, (390 - 16) / 49.0},
      {"desktop", 1280, 800, false, 16.0},
      // clang-format on
  };
  for (const Window& window : windows) {
    SCOPED_TRACE(window.what);
    browser.Open(folder / "bulletin.html", window.width, window.height, window.mobile);
    const JsonValue shown = browser.Evaluate(expression);

    EXPECT_EQ(shown["title"].string(), "The Harbour Light BBS");
    EXPECT_EQ(shown["text"].string(), text);
    EXPECT_NEAR(shown["fontSize"].number(), window.font_size, 0.01);
    // No sideways scrolling, at the page's own scale.
    EXPECT_EQ(shown["scale"].number(), 1.0);
    EXPECT_LE(shown["scrollWidth"].number(), shown["clientWidth"].number());
    EXPECT_EQ(shown["clientWidth"].number(), window.width);
    // Every one of the 80 columns inside the window, one after another.
    const JsonValue::Array& columns = shown["ruler"].array();
    ASSERT_EQ(columns.size(), 80u);
    EXPECT_EQ(columns[79]["ch"].string(), "Z");
    for (size_t c = 0; c < columns.size(); ++c) {
      EXPECT_GE(columns[c]["left"].number(), 0.0) << c + 1;
      EXPECT_LE(columns[c]["right"].number(), window.width) << c + 1;
      if (c > 0) {
        EXPECT_GT(columns[c]["left"].number(), columns[c - 1]["left"].number());
      }
    }
    const JsonValue::Array& measured = shown["cells"].array();
    ASSERT_EQ(measured.size(), cells.size());
    const double cell_width = measured[0]["width"].number();
    EXPECT_NEAR(cell_width, 0.6 * window.font_size, 0.05 * window.font_size);
    EXPECT_NEAR(shown["width"].number(), 80 * cell_width, 1.0) << "80 columns wide";
    // Places are compared with the first cell's: every cell one character
    // wide, every row 1.25 times the type's size.
    const double row_height = 1.25 * shown["fontSize"].number();
    const double left0 = measured[0]["left"].number(), top0 = measured[0]["top"].number();
    for (size_t i = 0; i < cells.size(); ++i) {
      const Cell& want = cells[i];
      const JsonValue& got = measured[i];
      SCOPED_TRACE(want.what);
      EXPECT_EQ(got["ch"].string(), FirstCharacter(want.needle));
      if (!want.color.empty()) {
        EXPECT_EQ(got["color"].string(), want.color);
      }
      EXPECT_EQ(got["background"].string(), want.background);
      EXPECT_EQ(got["animation"].string(), want.blinks ? "blink" : "none");
      EXPECT_NEAR(got["left"].number() - left0, (places[i].second - places[0].second) * cell_width,
                  0.6);
      EXPECT_NEAR(got["top"].number() - top0, (places[i].first - places[0].first) * row_height,
                  0.6);
    }
    // When the page was made, with the zone, under the block.
    const JsonValue& made = shown["made"];
    EXPECT_EQ(made["text"].string(), "Made 2026-07-12 09:15:02 CEST (UTC+02:00)");
    EXPECT_EQ(made["datetime"].string(), "2026-07-12T09:15:02+02:00");
    EXPECT_GE(made["top"].number(), shown["bottom"].number());
    EXPECT_LE(made["right"].number(), window.width);
  }
  std::printf("browser check took %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
}  // namespace pel::test
