// SPDX-License-Identifier: MIT
// The hunt screen: the value hunt in the view area. The type, the range, the
// number of candidates and the last scan; a list of candidates (address,
// value now, at the last scan and at the first) that refreshes while the
// screen is open; one key per scan; the map; snapshots and what next scans
// compare with; triage of the candidates on view; the pointer scan of the
// chosen one; sessions on disk.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "hunt/hunt.h"
#include "hunt/hunt_session.h"
#include "memory/pointer_chain.h"
#include "hunt/triage.h"
#include "view/background_work.h"
#include "view/list_model.h"
#include "session/session.h"

namespace memkite {

// What the hunt screen works with beside the hunt for the whole run: the
// session's triage (which may be under way when the screen closes), the last
// pointer scan's chains and where sessions go, and the watch entries a
// session keeps.
struct HuntSide {
 private:
  std::unique_ptr<Session> own_;  // when made without a session

 public:
  HuntSide() : HuntSide(std::make_unique<Session>()) {}  // a session of its own
  explicit HuntSide(Session& s)
      : session(s), triage(s.triage()), chains(s.chains()), chains_found(s.chains_found()),
        link_name(s.link_name()), data_folder(s.data_folder()) {}

  Session& session;
  Triage& triage;
  std::vector<PointerChain>& chains;  // of the last pointer scan, narrowed by keeps
  bool& chains_found;
  std::string& link_name;    // what a session names as its link
  std::string& data_folder;  // where a session's bare name is kept
  // The watch entries a session keeps, and what takes them back (null: no
  // watch list).
  std::function<std::vector<WatchEntry>()> watches;
  std::function<void(const std::vector<WatchEntry>&)> take_watches;

 private:
  explicit HuntSide(std::unique_ptr<Session> own) : HuntSide(*own) { own_ = std::move(own); }
};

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
  // A terminal tall enough (33 rows) for the scan line and the keys at the
  // foot of the box below the screen: the list then runs on from the view
  // area's rows 7 to 23 straight into the box.
  static bool RunsOn(int screen_rows) { return screen_rows - kBelowRow >= kKeysRows + 2; }
  // The list's rows on the 80x25 screen: 12, or 17 when it runs on.
  static int ScreenListRows(int screen_rows) {
    return RunsOn(screen_rows) ? kListRows + 1 + kKeysRows : kListRows;
  }
  // Candidates shown at once on a terminal of `screen_rows` rows.
  static int ListRows(int screen_rows) {
    if (RunsOn(screen_rows)) return ScreenListRows(screen_rows) + screen_rows - kBelowRow - 1 - kKeysRows;
    return kListRows + (screen_rows >= kBelowRow + 1 ? screen_rows - kBelowRow : 0);
  }
  // The rows of the scan line and of the keys: in the view area, or at the
  // box's foot when the list runs on.
  static int ProgressRowFor(int screen_rows) {
    return RunsOn(screen_rows) ? screen_rows - 1 - kKeysRows : kProgressRow;
  }
  static int KeysRowFor(int screen_rows) { return RunsOn(screen_rows) ? screen_rows - kKeysRows : kKeysRow; }
  // How often the values on view are read again while the screen waits.
  static constexpr uint64_t kRefreshUs = 200'000;

  // `work` goes on while the screen waits for keys (null: none).
  // `side` (null: the screen's own, for as long as it lives) holds triage,
  // chains and session settings.
  HuntScreen(Link& link, Screen& screen, Keyboard& keyboard, Hunt& hunt, BackgroundWork* work = nullptr,
             HuntSide* side = nullptr);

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
  void Snapshot(const Key& key);
  void CycleThan(const Key& key);
  void TriageOn(const Key& key);
  void TriageUndo(const Key& key);
  void Pointers(const Key& key);
  // The code that uses the candidate: its cross-references, and the code there.
  void CodeUsingIt(const Key& key);
  void SaveSessionKey(const Key& key);
  // The file a name given in the session keys' box names.
  std::string SessionFileFor(const std::string& name) const;
  void LoadSessionKey(const Key& key);

  void PaintHeader();
  void PaintList();
  void PaintBelowRow(int i, uint64_t rank);
  void PaintKeys();
  // The progress row while no scan runs: the settings of the next first scan.
  void PaintNext();
  // Runs a scan with the progress bar; says on the message row what came of it.
  void Scan(bool first, const ScanType& type, const HuntFilter& filter);
  bool Progress(uint64_t done, uint64_t total);
  // A box over the list with a choice of `names`; Left/Right move, Enter
  // takes, ESC cancels (false).
  bool Choose(const char* title, std::span<const char* const> names, int* index);
  // A box over the list with a value field; a value that is no number or out
  // of range is refused with a message and asked again. False on ESC or an
  // empty field.
  bool AskValue(const char* title, const NumberType& type, bool difference, int64_t* out);
  bool AskValues(const char* what, const NumberType& type, HuntOp op, HuntFilter* f);
  // A box over the list with a text field; false on ESC or an empty field.
  bool AskText(const char* title, const char* hint, std::string* out);
  // A read of the whole of RAM with the progress bar, for the pointer scan.
  bool ReadRam(ImageSource* out);
  // The list's value cells.
  std::string Shown(const uchar* bytes, bool with_hex) const;

  Link& link_;
  Screen& screen_;
  Keyboard& keyboard_;
  Hunt& hunt_;
  BackgroundWork* work_;
  std::function<std::string(uint32_t adr, HuntType type)> watch_;
  ListModel list_;
  HuntType type_choice_ = HuntType::kU32;
  int type_index_ = 4;  // the first scan's choice: u32
  std::string other_type_ = "fxs20.12";  // what "other" offered last
  std::string than_;    // what next scans compare with ("" the last scan)
  HuntSide own_side_;
  HuntSide* side_;
  uint64_t scan_started_us_ = 0;
  uint64_t next_refresh_us_ = 0;
  bool closed_ = false;
  bool chosen_ = false;
  uint32_t chosen_adr_ = 0;
  // The values on view as last read: address and value per list row.
  int rows_ = kListRows;  // candidates shown at once (ListRows)
  uint32_t now_adr_[kMaxListRows] = {};
  std::string now_bytes_[kMaxListRows];
  bool now_ok_[kMaxListRows] = {};
};

}  // namespace memkite
