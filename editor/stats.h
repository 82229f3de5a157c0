// The packing pass and the statistics report that end the editor.
//
// PackHistory copies every record whose Name does not begin with a blank, in
// file order and as its 130 bytes, and totals the kept records (read back
// from the copy while it is flushed), through the history layer's one
// replacement pass (rewrite.h, copy "tempfile.all" in
// the current folder): the name always holds a whole history, old or
// packed, and a logger that waited appends to the packed one. A trailing
// partial record is dropped. Every write is checked (61 on a full disk, the
// old history left in place).
// ShowStatistics prints the report, waits for a key or PEL_STATS_WAIT_MS
// (5000 ms by default), leaves a cleared screen in 7 on 0 and ends the
// program with status 0.
#ifndef PEL_EDITOR_STATS_H_
#define PEL_EDITOR_STATS_H_

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "editor/state.h"
#include "text/number_text.h"

namespace pel::editor {

struct HistoryStats {
  float next_output_record = 1;  // kept records = this - 1
  float total_minutes = 0;       // negative values included
  float total_messages = 0;      // values above 0 only
  float total_downloads = 0;
  float total_uploads = 0;
  std::array<float, 100> node_calls{};  // entries 1-99 used
  std::array<float, 9> speed_calls{};   // by SpeedTable index
};

// What the texts of one field (at most 8 bytes wide) come to, each distinct
// text worked out once: a history holds few distinct values per field.
template <size_t kWidth, class T>
class FieldCache {
  static_assert(kWidth <= 8);

 public:
  // `compute` takes the field's text and gives its value.
  template <class Compute>
  T Of(const char* text, const Compute& compute) {
    const uint64_t key = KeyOf<kWidth>(text);
    Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ull) >> 56];
    if (!slot.used || slot.key != key) {
      slot.key = key;
      slot.value = compute(std::string_view(text, kWidth));
      slot.used = true;
    }
    return slot.value;
  }

 private:
  // The text's bytes as one number, read in pieces of 8, 4, 2 and 1 bytes:
  // copied into a wider variable instead, they would be stored and loaded
  // again at a stall of many cycles.
  template <size_t kBytes>
  static uint64_t KeyOf(const char* text) {
    constexpr size_t kPiece = std::bit_floor(kBytes);
    using Piece =
        std::conditional_t<kPiece == 1, uint8_t,
                           std::conditional_t<kPiece == 2, uint16_t,
                                              std::conditional_t<kPiece == 4, uint32_t, uint64_t>>>;
    Piece piece;
    std::memcpy(&piece, text, kPiece);
    if constexpr (kPiece == kBytes) {
      return piece;
    } else {
      return piece | KeyOf<kBytes - kPiece>(text + kPiece) << (8 * kPiece);
    }
  }

  struct Slot {
    uint64_t key = 0;
    T value{};
    bool used = false;
  };
  std::array<Slot, 256> slots_{};
};

HistoryStats PackHistory(EditorState& state);

// The report's lines, top-down, for the time and date given.
std::vector<std::string> ReportLines(const EditorState& state, const HistoryStats& stats,
                                     const std::string& time_text, const std::string& date_text);

[[noreturn]] void ShowStatistics(EditorState& state, const HistoryStats& stats);

}  // namespace pel::editor

#endif  // PEL_EDITOR_STATS_H_
