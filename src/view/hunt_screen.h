// SPDX-License-Identifier: MIT
// The hunt screen: the value hunt in the view area. The type, the range, the
// number of candidates and the last scan; a list of candidates (address,
// value now, value at the last scan) that refreshes while the screen is
// open; one key per scan; the map.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "tools/hunt.h"
#include "view/background_work.h"
#include "view/list_model.h"

namespace memkite {

class HuntScreen {
 public:
  // One row of the screen's key table: the key, its label on the screen's
  // key lines (null: not shown there, an arrow key), its line in the help
  // overlay (the keys it names, null for the key's own name, and the help;
  // a null help shares the line of the row before), and the handler.
  // Next-scan keys carry their operation. The screen binds exactly these
  // keys and shows exactly these labels.
  struct Key {
    KeyCode code;
    const char* label;
    const char* help_keys;
    const char* help;
    void (HuntScreen::*run)(const Key& key);
    HuntOp op = HuntOp::kUnknown;
  };
  static std::span<const Key> Keys();

  // Rows of the view area.
  static constexpr int kTitleRow = 4, kInfoRow = 5, kHeadRow = 6, kListRow = 7, kListRows = 12,
                       kProgressRow = 19, kKeysRow = 20, kKeysRows = 4;
  // On a terminal taller than 25 rows the list goes on in a box below the
  // screen (from row 26 to the last), its candidates from row 27.
  static constexpr int kBelowRow = kScreenRows + 2;
  static constexpr int kMaxListRows = kListRows + kMaxScreenRows;
  // Candidates shown at once on a terminal of `screen_rows` rows.
  static int ListRows(int screen_rows) {
    return kListRows + (screen_rows >= kBelowRow + 1 ? screen_rows - kBelowRow : 0);
  }
  // How often the values on view are read again while the screen waits.
  static constexpr uint64_t kRefreshUs = 200'000;

  // `work` goes on while the screen waits for keys (null: none).
  HuntScreen(Link& link, Screen& screen, Keyboard& keyboard, Hunt& hunt, BackgroundWork* work = nullptr);

  // The `w` key hands the selected candidate's address and the hunt's type
  // to `watch` (the watch list takes it) and shows the message it returns.
  void SetWatch(std::function<std::string(uint32_t adr, HuntType type)> watch) {
    watch_ = std::move(watch);
  }

  // Paints the screen and runs its keys until ESC (returns false) or Enter
  // on a candidate or on a map cell (returns true with *adr set). The caller
  // repaints the view area afterwards.
  bool Run(uint32_t* adr);

  // The pieces of Run, for tests.
  void Paint();
  void HandleKey(KeyCode key);
  // Reads the values of the candidates on view afresh.
  void Refresh();
  bool closed() const { return closed_; }
  bool chosen() const { return chosen_; }
  uint32_t chosen_address() const { return chosen_adr_; }
  const ListModel& list() const { return list_; }

 private:
  void FirstScan(const Key& key);
  void NextScan(const Key& key);
  void UndoScan(const Key& key);
  void RangeDialog(const Key& key);
  void CycleAlign(const Key& key);
  void Map(const Key& key);
  void MoveInList(const Key& key);
  void GoTo(const Key& key);
  void Back(const Key& key);
  void Watch(const Key& key);

  void PaintHeader();
  void PaintList();
  void PaintBelowRow(int i, uint64_t rank);
  void PaintKeys();
  // The progress row while no scan runs: the settings of the next first scan.
  void PaintNext();
  // Runs a scan with the progress bar; says on the message row what came of it.
  void Scan(bool first, HuntType type, const HuntFilter& filter);
  bool Progress(uint64_t done, uint64_t total);
  // A box over the list with a choice of `names`; Left/Right move, Enter
  // takes, ESC cancels (false).
  bool Choose(const char* title, std::span<const char* const> names, int* index);
  // A box over the list with a value field; a value that is no number or out
  // of range is refused with a message and asked again. False on ESC or an
  // empty field.
  bool AskValue(const char* title, HuntType type, bool difference, int64_t* out);
  bool AskValues(const char* what, HuntType type, HuntOp op, HuntFilter* f);

  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
  Hunt& hunt_;
  BackgroundWork* work_;
  std::function<std::string(uint32_t adr, HuntType type)> watch_;
  ListModel list_;
  HuntType type_choice_ = HuntType::kU32;
  uint64_t scan_started_us_ = 0;
  uint64_t next_refresh_us_ = 0;
  bool closed_ = false;
  bool chosen_ = false;
  uint32_t chosen_adr_ = 0;
  // The values on view as last read: address and value per list row.
  int rows_ = kListRows;  // candidates shown at once (ListRows)
  uint32_t now_adr_[kMaxListRows] = {};
  int64_t now_value_[kMaxListRows] = {};
  bool now_ok_[kMaxListRows] = {};
};

}  // namespace memkite
