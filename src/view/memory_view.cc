// SPDX-License-Identifier: MIT
// The memory view: one page of console RAM in hex and ASCII.
#include "view/memory_view.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace memkite {
namespace {

constexpr int kRows = 20;
constexpr int kCols = 16;
constexpr int kFirstRow = 4;    // screen row of page row 0
constexpr int kLabelCol = 3;
constexpr char kHexDigits[] = "0123456789abcdef";

// Columns 3 to 78 of a view row: the label "$%08lx: ", 16 hex cells of
// three columns, one blank, 16 ASCII cells.
constexpr int kLabelCells = 11;
constexpr int kLineCells = kLabelCells + 3 * kCols + 1 + kCols;

// What a byte's cells show, for each way of colouring it: its hex cell
// (two digits and the blank after them, which keeps the cell's foreground on
// blue) and its ASCII cell (the glyph from 0x20 to 0xFE, else '.'). A table,
// so that painting a byte is two copies and no decisions.
enum Look : uint8_t { kPlain = 0, kRose = 1, kFell = 2, kCursor = 3, kMarked = 4, kLooks = 5 };
struct ByteCells {
  Cell hex[3];
  Cell ascii;
};
using LookTable = std::array<std::array<ByteCells, 256>, kLooks>;
constexpr LookTable MakeLooks() {
  LookTable t{};
  constexpr uint8_t fg[kLooks] = {kLightGrey, kRed, kGreen, kLightGrey, kYellow};
  constexpr uint8_t bg[kLooks] = {kBlue, kBlue, kBlue, kBlack, kBlue};
  for (int l = 0; l < kLooks; ++l) {
    for (int b = 0; b < 256; ++b) {
      const auto glyph = static_cast<uint8_t>(b >= 0x20 && b <= 0xFE ? b : '.');
      t[l][b].hex[0] = Cell{static_cast<uint8_t>(kHexDigits[b >> 4]), fg[l], bg[l]};
      t[l][b].hex[1] = Cell{static_cast<uint8_t>(kHexDigits[b & 0x0F]), fg[l], bg[l]};
      t[l][b].hex[2] = Cell{' ', fg[l], kBlue};
      t[l][b].ascii = Cell{glyph, fg[l], bg[l]};
    }
  }
  return t;
}
constexpr LookTable kLookTable = MakeLooks();

// The plain look once more, in the form its painting wants: the two digit
// cells of each byte value side by side (also the label's digits, which are
// grey on blue too), and the ASCII cell as a word, its glyph aside.
using HexPair = std::array<Cell, 2>;
constexpr std::array<HexPair, 256> MakePlainPairs() {
  std::array<HexPair, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = {kLookTable[kPlain][b].hex[0], kLookTable[kPlain][b].hex[1]};
  return t;
}
constexpr std::array<HexPair, 256> kPlainPairs = MakePlainPairs();
constexpr Cell kPlainBlank{' ', kLightGrey, kBlue};
static_assert(sizeof(Cell) == 4 && sizeof(HexPair) == 8);
// A cell as a word: Cell is four bytes, ch first (the low byte on x86).
[[maybe_unused]] constexpr int kChShift = std::endian::native == std::endian::little ? 0 : 24;
constexpr uint32_t kPlainAsciiRest = std::bit_cast<uint32_t>(Cell{0, kLightGrey, kBlue});

// Page row `now` in the plain look: the hex cells from the pair table, the
// ASCII cells computed in a loop the compiler can make vector code of.
inline void PaintPlainRow(const uchar* now, Cell* hex, Cell* ascii) {
  for (int c = 0; c < kCols; ++c) {
    std::memcpy(hex + 3 * c, kPlainPairs[now[c]].data(), sizeof(HexPair));
    hex[3 * c + 2] = kPlainBlank;
  }
#if defined(__SSE2__)
  // Sixteen glyphs at once: the byte where it is 20 to FE, else '.'; then
  // each widened into its cell's word.
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now));
  const __m128i from_20 =
      _mm_cmpgt_epi8(_mm_xor_si128(b, _mm_set1_epi8(static_cast<char>(0x80))),
                     _mm_set1_epi8(static_cast<char>(0x1F ^ 0x80)));  // unsigned b > 1F
  const __m128i shown = _mm_andnot_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(0xFF))), from_20);
  const __m128i g = _mm_or_si128(_mm_and_si128(shown, b), _mm_andnot_si128(shown, _mm_set1_epi8('.')));
  const __m128i zero = _mm_setzero_si128(), rest = _mm_set1_epi32(static_cast<int>(kPlainAsciiRest));
  const __m128i lo = _mm_unpacklo_epi8(g, zero), hi = _mm_unpackhi_epi8(g, zero);
  auto* out = reinterpret_cast<__m128i*>(ascii);
  _mm_storeu_si128(out + 0, _mm_or_si128(_mm_unpacklo_epi16(lo, zero), rest));
  _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(lo, zero), rest));
  _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(hi, zero), rest));
  _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(hi, zero), rest));
#else
  uint32_t words[kCols];
  for (int c = 0; c < kCols; ++c) {
    const uint32_t b = now[c];
    const uint32_t glyph = b >= 0x20 && b != 0xFF ? b : uint32_t{'.'};
    words[c] = kPlainAsciiRest | glyph << kChShift;
  }
  std::memcpy(ascii, words, sizeof words);
#endif
}

// Rose, fell or plain, compared as unsigned bytes, without branches.
inline unsigned DiffLook(uchar now, uchar before) {
  return static_cast<unsigned>(now > before) | (static_cast<unsigned>(now < before) << 1);
}

inline bool SameRow(const uchar* a, const uchar* b) {
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a, 8);
  std::memcpy(&a1, a + 8, 8);
  std::memcpy(&b0, b, 8);
  std::memcpy(&b1, b + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// A page's bytes, 16 at a time (a fixed-size memcpy becomes a string move,
// whose start-up costs more than the copy).
inline void CopyPage(uchar* to, const uchar* from) {
#if defined(__SSE2__)
  static_assert(kPageSize % 16 == 0);
  for (int i = 0; i < kPageSize; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
  std::memcpy(to, from, kPageSize);
#endif
}

// What the view painted last, and the screen's version right after: asked to
// paint the same again on a screen that nothing has changed since, the view
// leaves its cells as they are. Continuous diff repaints a page that did not
// change many times a second.
struct LastPaint {
  uint64_t screen_id = 0;  // 0: nothing painted yet
  uint64_t version = 0;
  int32_t adr = 0;
  int x = 0, y = 0;
  bool compare = false, marked = false;
  uint8_t last_fg = kLightGrey;
  std::array<uchar, kPageSize> now{}, before{}, marks{};

  bool Same(const Screen& screen, int32_t a, int cx, int cy, bool cmp, const uchar* n,
            const uchar* b, const uchar* m) const {
    return screen_id == screen.id() && version == screen.version() && adr == a && x == cx &&
           y == cy && compare == cmp && marked == (m != nullptr) &&
           std::memcmp(now.data(), n, kPageSize) == 0 &&
           (!cmp || std::memcmp(before.data(), b, kPageSize) == 0) &&
           (m == nullptr || std::memcmp(marks.data(), m, kPageSize) == 0);
  }
  void Keep(const Screen& screen, int32_t a, int cx, int cy, bool cmp, const uchar* n,
            const uchar* b, const uchar* m, uint8_t fg) {
    screen_id = screen.id();
    version = screen.version();
    adr = a;
    x = cx;
    y = cy;
    compare = cmp;
    marked = m != nullptr;
    last_fg = fg;
    CopyPage(now.data(), n);
    if (cmp) CopyPage(before.data(), b);
    if (m != nullptr) CopyPage(marks.data(), m);
  }
};
LastPaint last_paint;

// Where the cell-by-cell writes of a text console leave the cursor and the
// colours: column 1 of the row after the last, the last ASCII cell's
// foreground, on blue.
void LeaveCursor(Screen& screen, uint8_t last_fg) {
  screen.gotoxy(1, kFirstRow + kRows);
  screen.textcolor(last_fg);
  screen.textbackground(kBlue);
}

}  // namespace

namespace {

// Paints page row r (of the page whose first byte is at `base`) into its
// line, with the colours each cell would get from the writes of a text
// console.
void PaintRow(Screen& screen, int r, uint32_t base, const uchar* buf, const uchar* buf2, bool compare,
              const uchar* marks, bool cursor_given, int x, int y) {
  Cell* const line = screen.Span(kLabelCol, kFirstRow + r, kLineCells);
  Cell* const hex = line + kLabelCells;
  Cell* const ascii = hex + 3 * kCols + 1;
  // The label is on blue whatever the caller left selected.
  const uint32_t label = base + static_cast<uint32_t>(kCols * r);  // wraps at 2^32
  line[0] = Cell{'$', kLightGrey, kBlue};
  for (int i = 0; i < 4; ++i)
    std::memcpy(line + 1 + 2 * i, kPlainPairs[(label >> (24 - 8 * i)) & 0xFF].data(), sizeof(HexPair));
  line[9] = Cell{':', kLightGrey, kBlue};
  line[10] = Cell{' ', kLightGrey, kBlue};

  const uchar* now = buf2 + kCols * r;
  const uchar* before = buf + kCols * r;
  if (!compare || SameRow(now, before)) {
    PaintPlainRow(now, hex, ascii);
  } else {
    for (int c = 0; c < kCols; ++c) {
      const ByteCells& cells = kLookTable[DiffLook(now[c], before[c])][now[c]];
      std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
      ascii[c] = cells.ascii;
    }
  }
  if (marks != nullptr) {
    // Edited bytes that neither rose nor fell (all of them when a cursor
    // is given) show in yellow.
    const uchar* marked = marks + kCols * r;
    for (int c = 0; c < kCols; ++c) {
      if (marked[c] == 0 || (compare && now[c] != before[c])) continue;
      const ByteCells& cells = kLookTable[kMarked][now[c]];
      std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
      ascii[c] = cells.ascii;
    }
  }
  if (cursor_given && y - 1 == r && x >= 1 && x <= kCols) {
    const int c = x - 1;
    const ByteCells& cells = kLookTable[kCursor][now[c]];
    std::memcpy(hex + 3 * c, cells.hex, sizeof cells.hex);
    ascii[c] = cells.ascii;
  }
  // The blank between the hex and the ASCII cells keeps the last cell's
  // foreground, on blue.
  hex[3 * kCols] = Cell{' ', ascii[kCols - 1].fg, kBlue};
}

// How many rows the page moved since the last paint, when the line the last
// paint left at row r + shift is what row r shows now wherever the bytes
// agree (the labels then agree too); kNoShift when no line of it can be kept:
// another screen, cells changed since, another way of colouring, or an
// address that moved by other than whole rows, or by a page or more.
constexpr int kNoShift = kRows;
int KeptShift(const LastPaint& last, const Screen& screen, int32_t adr, bool compare, const uchar* marks) {
  if (last.screen_id != screen.id() || last.version != screen.version() || last.compare != compare ||
      last.marked != (marks != nullptr))
    return kNoShift;
  const auto moved = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(adr) -
                                                               static_cast<uint32_t>(last.adr)));
  if (moved % kCols != 0 || moved <= -kCols * kRows || moved >= kCols * kRows) return kNoShift;
  return static_cast<int>(moved / kCols);
}

// Whether row r or the last paint's row `from` is a cursor's row: such a
// line is painted afresh.
bool CursorRow(const LastPaint& last, int from, int r, bool cursor_given, int y) {
  return (cursor_given && r == y - 1) || ((last.x != 0 || last.y != 0) && from == last.y - 1);
}

// Whether the n rows from `from` of the last paint hold the bytes of the n
// rows from r now (and the old bytes and marks, where they colour them).
bool RowsAgree(const LastPaint& last, int from, int r, int n, const uchar* buf, const uchar* buf2,
               bool compare, const uchar* marks) {
  const auto bytes = static_cast<size_t>(kCols * n);
  return std::memcmp(last.now.data() + kCols * from, buf2 + kCols * r, bytes) == 0 &&
         (!compare || std::memcmp(last.before.data() + kCols * from, buf + kCols * r, bytes) == 0) &&
         (marks == nullptr || std::memcmp(last.marks.data() + kCols * from, marks + kCols * r, bytes) == 0);
}

// Moves the lines of rows first..last from `shift` rows further on, top down
// when the page moved forward (the source below the row), else bottom up.
// Moving lines is stores of 6 KB a page, and stores are what it costs: 32
// bytes at a time where the processor has them (AVX2), half the time of 16.
inline void MoveLinesNarrow(Cell* lines, ptrdiff_t stride, int first, int last, int shift) {
  const size_t bytes = kLineCells * sizeof(Cell);
  if (shift > 0) {
    for (int r = first; r <= last; ++r) std::memcpy(lines + r * stride, lines + (r + shift) * stride, bytes);
  } else {
    for (int r = last; r >= first; --r) std::memcpy(lines + r * stride, lines + (r + shift) * stride, bytes);
  }
}
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) inline void CopyLineWide(Cell* to, const Cell* from) {
  static_assert(kLineCells * sizeof(Cell) == 9 * 32 + 16);
  for (int i = 0; i < 9; ++i)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to) + i,
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from) + i));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 72), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 72)));
}
__attribute__((target("avx2"))) void MoveLinesWide(Cell* lines, ptrdiff_t stride, int first, int last, int shift) {
  if (shift > 0) {
    for (int r = first; r <= last; ++r) CopyLineWide(lines + r * stride, lines + (r + shift) * stride);
  } else {
    for (int r = last; r >= first; --r) CopyLineWide(lines + r * stride, lines + (r + shift) * stride);
  }
}
const bool kWideStores = __builtin_cpu_supports("avx2");
#endif

inline void MoveLines(Cell* lines, ptrdiff_t stride, int first, int last, int shift) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kWideStores) {
    MoveLinesWide(lines, stride, first, last, shift);
    return;
  }
#endif
  MoveLinesNarrow(lines, stride, first, last, shift);
}

// One line's cells from another row (rows do not overlap).
inline void CopyLine(Cell* to, const Cell* from) { std::memcpy(to, from, kLineCells * sizeof(Cell)); }

}  // namespace

void ShowBuffer(Screen& screen, int32_t adr, const uchar* buf, const uchar* buf2,
                int x, int y, const uchar* marks) {
  if (buf == nullptr) buf = buf2;
  const bool cursor_given = x != 0 || y != 0;
  // Without a cursor, a page shown against itself (a grab) has no colours.
  const bool compare = !cursor_given && buf != buf2;
  if (last_paint.Same(screen, adr, x, y, compare, buf2, buf, marks)) {
    LeaveCursor(screen, last_paint.last_fg);
    last_paint.version = screen.version();
    return;
  }
  const auto base = static_cast<uint32_t>(adr);
  // Only the rows that changed are painted: a line the last paint left that
  // shows what a row is to show stays, or is moved there when the page moved
  // by whole rows (a step of a row moves 19 lines and paints one). Moved
  // forward, each line comes from below and the rows go top down; moved
  // back, bottom up, so that no line is written before it is moved.
  const int shift = KeptShift(last_paint, screen, adr, compare, marks);
  // The rows both paintings show, and whether all of them agree (the common
  // case: one compare instead of one a row).
  const int first = shift == kNoShift ? 0 : std::max(0, -shift);
  const int last = shift == kNoShift ? -1 : std::min(kRows, kRows - shift) - 1;
  const bool all_agree =
      last >= first && RowsAgree(last_paint, first + shift, first, last - first + 1, buf, buf2, compare, marks);
  Cell* const lines = screen.SpanRows(kLabelCol, kFirstRow, kLineCells, kRows);
  const auto stride = static_cast<ptrdiff_t>(screen.cols());
  if (all_agree && !cursor_given && last_paint.x == 0 && last_paint.y == 0) {
    // The common case, a page moved by rows: every line both show is moved
    // in one loop, then the rows new to the page are painted.
    if (shift != 0) MoveLines(lines, stride, first, last, shift);
    for (int r = 0; r < first; ++r) PaintRow(screen, r, base, buf, buf2, compare, marks, false, 0, 0);
    for (int r = last + 1; r < kRows; ++r) PaintRow(screen, r, base, buf, buf2, compare, marks, false, 0, 0);
  } else {
    for (int k = 0; k < kRows; ++k) {
      const int r = shift >= 0 ? k : kRows - 1 - k;
      const int from = r + shift;
      if (r >= first && r <= last && !CursorRow(last_paint, from, r, cursor_given, y) &&
          (all_agree || RowsAgree(last_paint, from, r, 1, buf, buf2, compare, marks))) {
        if (from != r) CopyLine(lines + r * stride, lines + from * stride);
        continue;
      }
      PaintRow(screen, r, base, buf, buf2, compare, marks, cursor_given, x, y);
    }
  }
  // The last ASCII cell's foreground, as its row's blank keeps it.
  const uint8_t last_fg = lines[(kRows - 1) * stride + kLabelCells + 3 * kCols].fg;
  LeaveCursor(screen, last_fg);
  last_paint.Keep(screen, adr, x, y, compare, buf2, buf, marks, last_fg);
}

}  // namespace memkite
