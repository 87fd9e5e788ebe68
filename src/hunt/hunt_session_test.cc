// SPDX-License-Identifier: MIT
#include "hunt/hunt_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testing/sim_link_rig.h"
#include "testing/tools_test_util.h"

namespace memkite {
namespace {

// `text` with its first `from` made `to` (a damaged session file).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

struct HuntSessionTest : ::testing::Test, SimLinkRig {
  void SetUp() override {
    ASSERT_TRUE(hunt.SetRange(0x80100000, 0x80100fff, &error));
    std::memset(Ram(0x80100000), 0, 0x1000);
    for (uint32_t i = 0; i < 0x1000; i += 0x100) Ram(0x80100000 + i)[0] = 5;
    ASSERT_EQ(hunt.First(link, HuntType::kU16, HuntFilter(HuntOp::kEqual, 5)), ReadOutcome::kFinished);
    for (uint32_t i = 0; i < 0x1000; i += 0x200) Ram(0x80100000 + i)[0] = 6;
    LinkSource source(link);
    ASSERT_EQ(hunt.Snap(source, "lvl2"), ReadOutcome::kFinished);
    ASSERT_EQ(hunt.Next(link, HuntFilter(HuntOp::kIncreased)), ReadOutcome::kFinished);
    Ram(0x80100400)[0] = 7;
    ASSERT_EQ(hunt.Next(link, HuntFilter(HuntOp::kChanged, 0, 0, "first")), ReadOutcome::kFinished);
    ASSERT_EQ(hunt.count(), 8u);
    ASSERT_EQ(hunt.undo_depth(), 3u);
    session.link = "sim:/tmp/a game.bin";
    session.watches = {{0x80100400, ValueType::kU16, "lives", true, 9},
                       {0, ValueType::kU16, "hp", false, 0, PointerChain{0x80010000, {0x10, 0x4}}}};
    ASSERT_TRUE(session.patches.ParseText("80010000 24020001 00000000 on\n"
                                          "80010a04 0c004000 24020000 off\n",
                                          &error))
        << error;
  }
  // The patches as their file's lines, to compare.
  static std::string Patches(const HuntSession& s) { return s.patches.Text(); }
  std::vector<uint32_t> Addresses(const Hunt& h) {
    std::vector<uint32_t> out;
    for (uint64_t r = 0; r < h.count(); ++r) out.push_back(h.AddressAt(r));
    return out;
  }
  Hunt hunt;
  HuntSession session;
  std::string error;
};

// Saved with two undo steps, loaded into a fresh hunt: the same candidates
// and values, the snapshot, the watches, two steps back and no more; and a
// next scan on it finds what one on the original finds.
TEST_F(HuntSessionTest, ASessionSavedLoadedAndScannedOn) {
  TempFolder dir;
  const std::string path = dir.File("deep/hunt.session");
  ASSERT_TRUE(SaveSession(path, hunt, session, 2, &error)) << error;
  Hunt loaded;
  HuntSession back;
  ASSERT_TRUE(LoadSession(path, &loaded, &back, &error)) << error;
  EXPECT_EQ(back.link, "sim:/tmp/a game.bin");
  EXPECT_EQ(back.watches, session.watches);
  EXPECT_EQ(Patches(back), Patches(session));
  ASSERT_EQ(back.patches.patches().size(), 2u);
  EXPECT_FALSE(back.patches.patches()[1].on);
  ASSERT_TRUE(loaded.active());
  EXPECT_EQ(ScanTypeName(loaded.scan_type()), "u16");
  EXPECT_EQ(loaded.start(), 0x80100000u);
  EXPECT_EQ(loaded.end(), 0x80100fffu);
  EXPECT_EQ(Addresses(loaded), Addresses(hunt));
  for (uint64_t r = 0; r < hunt.count(); ++r) {
    EXPECT_EQ(loaded.PreviousAt(r), hunt.PreviousAt(r));
    EXPECT_EQ(loaded.FirstAt(r), hunt.FirstAt(r));
  }
  EXPECT_EQ(loaded.last_filter().than, "first");
  ASSERT_EQ(loaded.snapshots().size(), 1u);
  EXPECT_EQ(loaded.snapshots()[0].bytes, hunt.snapshots()[0].bytes);
  EXPECT_EQ(loaded.undo_depth(), 2u);
  EXPECT_TRUE(loaded.undo_trimmed());

  for (uint32_t i = 0; i < 0x1000; i += 0x400) Ram(0x80100000 + i)[0] = 1;
  for (Hunt* h : {&hunt, &loaded}) {
    ASSERT_EQ(h->Next(link, HuntFilter(HuntOp::kDecreased, 0, 0, "lvl2")), ReadOutcome::kFinished);
  }
  EXPECT_EQ(loaded.count(), 4u);
  EXPECT_EQ(Addresses(loaded), Addresses(hunt));
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(hunt.Undo());
    ASSERT_TRUE(loaded.Undo());
    EXPECT_EQ(Addresses(loaded), Addresses(hunt)) << k;
  }
  EXPECT_FALSE(loaded.Undo()) << "the first scan's step was not kept";

  std::string link_name;
  ASSERT_TRUE(SessionLink(path, &link_name, &error)) << error;
  EXPECT_EQ(link_name, "sim:/tmp/a game.bin");
}

TEST_F(HuntSessionTest, WithoutAHuntOnlyTheSettingsSnapshotsAndWatchesAreKept) {
  Hunt idle;
  ASSERT_TRUE(idle.SetRange(0x80000100, 0x800001ff, &error));
  ASSERT_TRUE(idle.SetAlign(1, &error));
  Hunt loaded = hunt;
  HuntSession back;
  ASSERT_TRUE(ParseSession(FormatSession(idle, {}, 5), &loaded, &back, &error)) << error;
  EXPECT_FALSE(loaded.active());
  EXPECT_EQ(loaded.next_start(), 0x80000100u);
  EXPECT_EQ(loaded.next_end(), 0x800001ffu);
  EXPECT_EQ(loaded.next_align(), 1u);
  EXPECT_TRUE(back.watches.empty());
  EXPECT_EQ(back.link, "");
}

// A damaged file is refused whole, and the hunt in memory stays.
TEST_F(HuntSessionTest, ADamagedSessionIsRefusedAndChangesNothing) {
  const std::string good = FormatSession(hunt, session, 3);
  auto replaced = [&good](const std::string& from, const std::string& to) {
    return Replaced(good, from, to);
  };
  const size_t data_at = good.find("\ndata ") + 1;
  const std::string damaged[] = {
      "",
      "MEMKITE watch list\n",
      good.substr(0, good.size() - 1),                     // a byte short
      good + "x",                                          // a byte over
      replaced("range 80100000 80100fff 2 8", "range 80100000 80100fff 2 9"),  // the count
      replaced("range 80100000 80100fff 2", "range 80100000 80100fff 1"),      // the slots
      replaced("hunt u16", "hunt u64"),
      replaced("snapshot lvl2", "snapshot first"),
      good.substr(0, data_at),
      // An undo step whose count is not what undoing it gives back, and a
      // first scan's step that is not the oldest.
      replaced("step 0 8 ", "step 0 9 "),
      replaced("step 1 0 ", "step 0 0 "),
      replaced("step 0 8 ", "step 1 0 "),
  };
  for (const std::string& d : damaged) {
    Hunt into = hunt;
    HuntSession s{"kept", {}, {}};
    EXPECT_FALSE(ParseSession(d, &into, &s, &error)) << d.substr(0, 200);
    EXPECT_EQ(error.rfind("not a hunt session, or a damaged one: ", 0), 0u) << error;
    EXPECT_EQ(s.link, "kept");
    EXPECT_EQ(Addresses(into), Addresses(hunt));
  }
  // Every cut of the file is refused, never read past its end.
  for (size_t cut = 0; cut < good.size(); cut += 97) {
    Hunt into;
    HuntSession s;
    EXPECT_FALSE(ParseSession(good.substr(0, cut), &into, &s, &error)) << cut;
  }
}

// The file as it was before it kept the patches: no patches line, no patch
// text at the end of the data.
std::string WithoutPatches(const std::string& file) {
  const size_t line = file.find("\npatches ") + 1;
  const size_t line_end = file.find('\n', line) + 1;
  const size_t text_len = std::stoull(file.substr(line + 8, line_end - line - 9));
  const size_t data_line = file.find("\ndata ") + 1;
  const size_t data_end = file.find('\n', data_line) + 1;
  const size_t data_len = std::stoull(file.substr(data_line + 5, data_end - data_line - 6));
  std::string old = file.substr(0, line) + file.substr(line_end, data_line - line_end) + "data " +
                    std::to_string(data_len - text_len) + "\n" +
                    file.substr(data_end, file.size() - data_end - text_len);
  return old;
}

// A session made before the patches were kept loads as it did, with no
// patches; one with patches keeps them, none at all as none.
TEST_F(HuntSessionTest, TheSessionKeepsThePatchesAndAnOlderOneLoadsWithout) {
  const std::string good = FormatSession(hunt, session, 3);
  HuntSession none_kept{session.link, session.watches, {}};
  const struct {
    const char* what;
    std::string file;
    size_t patches;
  } cases[] = {
      {"with patches", good, 2},
      {"made before patches were kept", WithoutPatches(good), 0},
      {"with no patches", FormatSession(hunt, none_kept, 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Hunt loaded;
    HuntSession back;
    ASSERT_TRUE(ParseSession(c.file, &loaded, &back, &error)) << error;
    EXPECT_EQ(back.patches.patches().size(), c.patches);
    EXPECT_EQ(back.watches, session.watches);
    EXPECT_EQ(Addresses(loaded), Addresses(hunt));
  }
  EXPECT_EQ(WithoutPatches(good).find("patches"), std::string::npos);
}

// A damaged patch part is refused whole with the reason, as the rest of the
// file, and the hunt and the patches in memory stay.
TEST_F(HuntSessionTest, ADamagedPatchPartIsRefusedWithTheReason) {
  const std::string good = FormatSession(hunt, session, 3);
  auto replaced = [&good](const std::string& from, const std::string& to) {
    return Replaced(good, from, to);
  };
  const size_t patches_len = session.patches.Text().size();
  const struct {
    std::string file;
    const char* reason;
  } cases[] = {
      {replaced("00000000 on\n", "00000000 no\n"),
       "the patches: line 2 is not ADDR ORIGINAL NEW on|off (hex, ADDR a multiple of 4)"},
      {replaced("80010a04 0c004000", "80010a06 0c004000"),
       "the patches: line 3 is not ADDR ORIGINAL NEW on|off (hex, ADDR a multiple of 4)"},
      {replaced("80010a04 0c004000", "80010000 0c004000"), "the patches: line 3 patches $80010000 a second time"},
      // Longer than the data holds, shorter than the patch text.
      {replaced("patches " + std::to_string(patches_len), "patches " + std::to_string(patches_len + 1)),
       "the patches"},
      {replaced("patches " + std::to_string(patches_len), "patches " + std::to_string(patches_len - 1)),
       "what follows the watch entries and the patches"},
      {replaced("patches " + std::to_string(patches_len), "patches x"), "the patches"},
  };
  for (const auto& c : cases) {
    Hunt into = hunt;
    HuntSession s{"kept", {}, {}};
    ASSERT_TRUE(s.patches.ParseText("80020000 00000000 24020001 on\n", &error));
    EXPECT_FALSE(ParseSession(c.file, &into, &s, &error)) << c.reason;
    EXPECT_EQ(error, std::string("not a hunt session, or a damaged one: ") + c.reason);
    EXPECT_EQ(s.patches.patches().size(), 1u);
    EXPECT_EQ(Addresses(into), Addresses(hunt));
  }
}

// The offset in the file of the first byte offset of the first undo step
// that has any, or npos: the data holds the picture, the first picture and
// the candidate words, then per step its word indexes (4 bytes each), old
// words (8), byte offsets (4), old bytes (1), all words, all the picture.
size_t FirstByteOffsetAt(const std::string& file, uint64_t len, uint64_t words) {
  const size_t data_at = file.find('\n', file.find("\ndata ") + 1) + 1;
  size_t at = data_at + 2 * len + 8 * words;
  for (size_t line = file.find("\nstep "); line < data_at; line = file.find("\nstep ", line + 1)) {
    std::istringstream w(file.substr(line + 1, file.find('\n', line + 1) - line - 1));
    std::vector<std::string> f;
    for (std::string x; w >> x;) f.push_back(x);
    if (f.size() != 11) return std::string::npos;
    const uint64_t nw = std::stoull(f[7]), nb = std::stoull(f[8]);
    if (nb > 0) return at + 12 * nw;
    at += 12 * nw + 5 * nb + (f[9] == "1" ? 8 * words : 0) + (f[10] == "1" ? len : 0);
  }
  return std::string::npos;
}

// An undo step must stay inside the picture and the candidates: a byte
// offset one past the picture (the last that is not in it), and a first
// scan's step that claims candidates, are refused.
TEST_F(HuntSessionTest, AnUndoStepOutsideThePictureOrAFirstStepWithACountIsRefused) {
  const std::string good = FormatSession(hunt, session, 3);
  const uint64_t len = 0x1000, words = (len / 2 + 63) / 64;
  const size_t offset_at = FirstByteOffsetAt(good, len, words);
  ASSERT_NE(offset_at, std::string::npos) << "no step keeps bytes";
  const auto with_offset = [&](uint32_t v) {
    std::string d = good;
    for (int i = 0; i < 4; ++i) d[offset_at + i] = static_cast<char>(v >> (8 * i));
    return d;
  };
  {
    Hunt into;
    HuntSession s;
    EXPECT_TRUE(ParseSession(with_offset(len - 1), &into, &s, &error)) << "the last byte is in it: " << error;
  }
  std::string first_with_count = good;
  const size_t first = first_with_count.find("step 1 0 ");
  ASSERT_NE(first, std::string::npos);
  first_with_count.replace(first, 9, "step 1 3 ");
  for (const std::string& d : {with_offset(len), with_offset(len + 1), first_with_count}) {
    Hunt into = hunt;
    HuntSession s{"kept", {}, {}};
    EXPECT_FALSE(ParseSession(d, &into, &s, &error));
    EXPECT_EQ(error.rfind("not a hunt session, or a damaged one: ", 0), 0u) << error;
    EXPECT_EQ(Addresses(into), Addresses(hunt));
  }
}

// A session named by a FIFO, a device or a folder is refused at once, never
// waited on nor read without end, in both the load and the look at its link.
TEST_F(HuntSessionTest, ASessionThatIsNoRegularFileIsRefusedAtOnce) {
  TempFolder dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string path;
    const char* kind;
  } cases[] = {{fifo, "a FIFO"}, {"/dev/zero", "a device"}, {dir.path(), "a folder"}};
  for (const auto& c : cases) {
    Hunt loaded;
    HuntSession got;
    EXPECT_FALSE(LoadSession(c.path, &loaded, &got, &error)) << c.path;
    EXPECT_EQ(error, "cannot read " + c.path + ": it is " + c.kind + ", not a file");
    std::string named;
    EXPECT_FALSE(SessionLink(c.path, &named, &error)) << c.path;
    EXPECT_EQ(error, "cannot read " + c.path + ": it is " + c.kind + ", not a file");
  }
}

TEST(HuntSessionPath, ANameGoesToTheDataFolderAndAPathStays) {
  EXPECT_EQ(SessionPath("lvl1.hunt", "/x/memkite"), "/x/memkite/lvl1.hunt");
  EXPECT_EQ(SessionPath("./lvl1.hunt", "/x/memkite"), "./lvl1.hunt");
  EXPECT_EQ(SessionPath("lvl1.hunt", ""), "lvl1.hunt");
}

}  // namespace
}  // namespace memkite
