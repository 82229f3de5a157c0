#include "screen/keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace pel {
namespace {

std::vector<Key> Decode(std::string_view bytes, bool utf8 = false, bool pause = true) {
  KeyDecoder d(utf8);
  std::vector<Key> keys;
  d.Feed(bytes, keys);
  if (pause) d.Pause(keys);
  return keys;
}

constexpr Key E(int scan) { return Key{0, scan}; }
constexpr Key K(int code) { return Key{code, 0}; }

TEST(KeyDecoderTest, ByteSequences) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      // clang-format off
      {"\x1b[A", {E(72)}},
      {"\x1bOA", {E(72)}},
      {"\x1b[B", {E(80)}},
      {"\x1bOB", {E(80)}},
      {"\x1b[5~", {E(73)}},
      {"\x1b[6~", {E(81)}},
      {"\x1bOP", {E(59)}},
      {"\x1b[C", {E(77)}},
      {"\x1b[D", {E(75)}},
      {"\x1b[H", {E(71)}},
      {"\x1b[F", {E(79)}},
      {"\x1b[2~", {E(82)}},
      {"\x1b[3~", {E(83)}},
      {"\x1b[15~", {E(63)}},
      {"\x1b[24~", {E(134)}},
      {"\x1bOQ", {E(60)}},
      {"\x1b[P", {E(kScanOther)}},      // not F1: only ESC O P is
      {"\x1b[1;5A", {E(kScanOther)}},   // modified arrow
      {"\x1b[99~", {E(kScanOther)}},
      {"\x1b[200~", {E(kScanOther)}},
      {"\x1bOx", {E(kScanOther)}},
      {"\x1bx", {K(27), K('x')}},
      {"\x1b", {K(27)}},
      {"\x1b\x1b", {K(27), K(27)}},
      {"\x1b\x1b[A", {K(27), E(72)}},
      {"\x1b[", {K(27), K('[')}},        // cut off at the end of input
      {"\x1b[1", {K(27), K('['), K('1')}},
      {"\x1b[\r", {E(kScanOther), K(13)}},
      {"\r", {K(13)}},
      {"\n", {K(13)}},
      {"\r\n", {K(13)}},
      {"\r\r", {K(13), K(13)}},
      {"\n\n", {K(13), K(13)}},
      {"\n\r", {K(13), K(13)}},
      {std::string("a\0b", 3), {K('a'), K('b')}},
      {"\x08\x7f", {K(8), K(127)}},
      {"\xfe\x81", {K(254), K(129)}},   // not a terminal: bytes as they are
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, Utf8FromTerminal) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      // clang-format off
      {"\xc3\xbc", {K(129)}},           // ü
      {"a\xe2\x96\xa0" "b", {K('a'), K(254), K('b')}},  // ■
      {"\xe2\x82\xac", {}},             // € has no byte: ignored
      {"\xf0\x9f\x98\x80x", {K('x')}},  // emoji ignored
      {"\xc3x", {K('x')}},              // broken character dropped
      {"\xbc", {}},                     // stray continuation byte
      {"\xc3", {}},                     // cut off
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(Decode(c.bytes, true), c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeyDecoderTest, SequenceSplitAcrossFeedsAndPause) {
  KeyDecoder d(true);
  std::vector<Key> keys;
  d.Feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(d.pending());
  d.Feed("[", keys);
  d.Feed("6", keys);
  EXPECT_TRUE(keys.empty());
  d.Feed("~", keys);
  EXPECT_EQ(keys, std::vector<Key>{E(81)});
  EXPECT_FALSE(d.pending());

  // A lone ESC is settled by the pause, not by the next byte.
  keys.clear();
  d.Feed("\x1b", keys);
  d.Pause(keys);
  d.Feed("[A", keys);
  EXPECT_EQ(keys, (std::vector<Key>{K(27), K('['), K('A')}));

  // CR and LF arriving apart still count once.
  keys.clear();
  d.Feed("\r", keys);
  d.Pause(keys);
  d.Feed("\n", keys);
  EXPECT_EQ(keys, std::vector<Key>{K(13)});
}

}  // namespace
}  // namespace pel
