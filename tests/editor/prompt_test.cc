// Typed lines and the item rules of the editor's prompts.
#include "editor/prompt.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screen/console.h"

namespace pel {
namespace {

// Blanks around an unquoted item are dropped, while those inside quotes are kept. A missing
// closing quote is accepted, but a comma outside quotes or text after the closing quote yields no
// item at all, which differs from the empty item of an empty line.
TEST(PromptItem, ItemRules) {
  struct Case {
    std::string line;
    std::optional<std::string> item;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"abc", "abc"},           {"  abc  ", "abc"},        {"\"  a b \"", "  a b "},
      {"\" \"", " "},           {"\"open", "open"},        {"\"x\"  ", "x"},
      {"", ""},                 {"a,b", std::nullopt},     {"\"a\"b", std::nullopt},
      {",", std::nullopt},      {"\"a,b\"", "a,b"},        {"\t 7.6", "7.6"},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_EQ(editor::TakeItem(c.line), c.item) << c.line;
}

TEST(TypedLine, ReadLineEchoAndEditing) {
  struct Case {
    std::string keys;
    // Characters past this length are neither stored nor echoed: with 4, "abcdef" gives "abcd" in
    // both.
    size_t max_length;
    std::string line;
    std::string echoed;  // row 1 from column 3, trailing blanks dropped
  };
  // Some literals are split after a hex escape because it would otherwise take the following d, e
  // or c as further hex digits.
  const Case cases[] = {
      // clang-format off
      {"abc\r", 255, "abc", "abc"},
      {"abc\x08\x08x\r", 255, "ax", "ax"},
      {"ab\x7f\x7f\x7f\x7fz\n", 255, "z", "z"},       // backspace past the start
      {"abc\x1b" "de\r", 255, "de", "de"},            // Escape clears the text
      {"a\x1b[Ab\x1bOPc\r", 255, "abc", "abc"},        // extended keys ignored
      {"a\tb\x01\x1a" "c\r", 255, "abc", "abc"},      // control bytes not stored
      {"\xfe\x81\r", 255, "\xfe\x81", "\xfe\x81"},
      {"abcdef\r", 4, "abcd", "abcd"},
      {"a, \"b\" \r", 255, "a, \"b\" ", "a, \"b\""},
      {"\r", 255, "", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    auto console = Console::ForKeys("pelmend", c.keys);
    console->screen().MoveCursor(1, 3);
    EXPECT_EQ(editor::ReadTypedLine(*console, c.max_length), c.line)
        << testing::PrintToString(c.keys);
    std::string row = console->screen().RowText(1).substr(2);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.echoed) << testing::PrintToString(c.keys);
    // No line break echoed: the cursor stands after the text.
    EXPECT_EQ(console->screen().row(), 1);
    // Counts the stored line, not the trimmed echo: the 7 characters of the case ending in a blank
    // leave the cursor at column 10.
    EXPECT_EQ(console->screen().col(), 3 + static_cast<int>(c.line.size()));
  }
}

// x and y fill columns 79 and 80 and z wraps to row 5, so the first backspace must step back up a
// row. All three cells are blanked before q lands at column 79.
TEST(TypedLine, ReadLineBackspaceAcrossARowEnd) {
  auto console = Console::ForKeys("pelmend", "xyz\x08\x08\x08q\r");
  console->screen().MoveCursor(4, 79);
  EXPECT_EQ(editor::ReadTypedLine(*console), "q");
  EXPECT_EQ(console->screen().at(4, 79).ch, 'q');
  EXPECT_EQ(console->screen().at(4, 80).ch, ' ');
  EXPECT_EQ(console->screen().at(5, 1).ch, ' ');
  EXPECT_EQ(console->screen().row(), 4);
  EXPECT_EQ(console->screen().col(), 80);
}

// The keys hold no Enter, so the read can't finish and the lambda's 0 must not become the status.
TEST(TypedLine, ReadLineAtEndOfInputEndsWithStatus3) {
  auto console = Console::ForKeys("pelmend", "abc");
  int status = RunProgram(*console, [&] {
    editor::ReadTypedLine(*console);
    return 0;
  });
  EXPECT_EQ(status, kExitInputEnded);
}

}  // namespace
}  // namespace pel
