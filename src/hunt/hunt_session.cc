// SPDX-License-Identifier: MIT
#include "hunt/hunt_session.h"

#include "platform/file_read.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/number_text.h"
#include "watch/watch_file.h"

namespace memkite {

namespace {

// The whole first line must equal this text for Parse, and SessionLink looks for the link right
// after it, so changing it makes every session saved so far unreadable.
constexpr char kMagic[] = "MEMKITE hunt session 1";

// Lowest byte first, by shifts, so the file does not depend on the machine's byte order:
// 0x01020304 is stored as 04 03 02 01. DataReader::Words puts the bytes together the same way.
void PutWord32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
void PutWord64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>(v >> (8 * i)));
}
// No length goes with the bytes; the reader must learn it from a header line or from the range.
void PutBytes(std::string* out, const std::vector<uchar>& v) {
  out->append(reinterpret_cast<const char*>(v.data()), v.size());
}

// An empty name would vanish when Split cuts the line and shift the words after it, so "-" holds
// its place; Filter turns it back into an empty name.
std::string Than(const std::string& than) { return than.empty() ? "-" : than; }

// Gives four words, the number Filter reads back; a step line counts on this for its total of 11.
std::string FilterWords(const HuntFilter& f) {
  return std::string(HuntOpName(f.op)) + " " + std::to_string(f.a) + " " + std::to_string(f.b) + " " +
         Than(f.than);
}

// Reads the data part in order, failing once past its end.
class DataReader {
 public:
  explicit DataReader(std::string_view data) : data_(data) {}
  bool Take(size_t n, const char** at) {
    // Compares with what is left, since pos_ + n could wrap for a huge n. pos_ never passes the
    // size, so the subtraction cannot wrap.
    if (n > data_.size() - pos_) return false;
    *at = data_.data() + pos_;
    pos_ += n;
    return true;
  }
  bool Bytes(size_t n, std::vector<uchar>* out) {
    const char* at;
    if (!Take(n, &at)) return false;
    out->assign(reinterpret_cast<const uchar*>(at), reinterpret_cast<const uchar*>(at) + n);
    return true;
  }
  template <class T>
  bool Words(size_t n, std::vector<T>* out) {
    const char* at;
    // Dividing first keeps n * sizeof(T) from overflowing and refuses a false count before
    // anything is allocated: with 20 bytes left, two 64-bit words fit and three do not.
    if (n > (data_.size() - pos_) / sizeof(T) || !Take(n * sizeof(T), &at)) return false;
    out->resize(n);
    for (size_t i = 0; i < n; ++i) {
      T v = 0;
      // Each byte is widened to T before the shift, as the top byte of a 64-bit word moves up by
      // 56 bits.
      for (size_t k = 0; k < sizeof(T); ++k) v |= static_cast<T>(static_cast<uchar>(at[i * sizeof(T) + k])) << (8 * k);
      (*out)[i] = v;
    }
    return true;
  }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// The words of one header line.
std::vector<std::string> Split(std::string_view line) {
  // Runs of blanks count as one separator, and a blank line gives no words, so callers test for
  // empty before they look at the first word.
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    // Nothing lies between i and j when the line ends in blanks; no empty word is added for that.
    if (j > i) words.emplace_back(line.substr(i, j - i));
    i = j;
  }
  return words;
}

bool Hex(const std::string& w, uint64_t max, uint64_t* out) { return ParseHexDigits(w, 16, max, out); }

bool Dec(const std::string& w, uint64_t max, uint64_t* out) {
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  // The end check refuses a number with anything after it, such as "12x". *out is written only
  // when the whole word is a number within max.
  if (ec != std::errc() || end != w.data() + w.size() || v > max) return false;
  *out = v;
  return true;
}

// Unlike Dec it parses straight into *out, so a word like "12x" returns false but leaves 12 there.
// Use *out only on success.
bool SignedDec(const std::string& w, int64_t* out) {
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), *out);
  return ec == std::errc() && end == w.data() + w.size();
}

// `at` is the index of the operation's word: 1 on a filter line, 3 on a step line, after the
// step's flag and count.
bool Filter(const std::vector<std::string>& w, size_t at, HuntFilter* f) {
  if (w.size() < at + 4 || !ParseHuntOp(w[at], &f->op) || !SignedDec(w[at + 1], &f->a) ||
      !SignedDec(w[at + 2], &f->b)) {
    return false;
  }
  f->than = w[at + 3] == "-" ? "" : w[at + 3];
  return true;
}

}  // namespace

// Reaches the hunt's state for the file: the one place outside the hunt that
// does.
class HuntSessionCodec {
 public:
  static std::string Format(const Hunt& h, const HuntSession& s, size_t keep_undo);
  static bool Parse(std::string_view bytes, Hunt* hunt, HuntSession* session, std::string* error);
};

// Header and data grow side by side, because the header states the lengths of what goes into the
// data. Parse reads the data strictly in this order, so a change to the order here needs the same
// change there.
std::string HuntSessionCodec::Format(const Hunt& h, const HuntSession& s, size_t keep_undo) {
  std::string head = std::string(kMagic) + "\n";
  // Must stay the second line: Parse and SessionLink both look for it only there. The name is
  // written as it is, blanks included.
  head += "link " + (s.link.empty() ? std::string("-") : s.link) + "\n";
  head += "next " + Hex8(h.next_start_) + " " + Hex8(h.next_end_) + " " + std::to_string(h.next_align_) + "\n";
  std::string data;
  if (h.active_) {
    head += "hunt " + ScanTypeName(h.scan_) + "\n";
    // The end is the last address inside the range, so Parse adds one to get the length.
    head += "range " + Hex8(h.start_) + " " + Hex8(h.end()) + " " + std::to_string(h.align_) + " " +
            std::to_string(h.count_) + "\n";
    head += "filter " + FilterWords(h.last_filter_) + "\n";
    PutBytes(&data, h.picture_);
    // While the first picture is shared, picture_ stands for both and is written twice. The file
    // thus holds two pictures in every case, and Parse needs no flag for it.
    PutBytes(&data, h.first_shared_ ? h.picture_ : h.first_picture_);
    for (uint64_t w : h.bits_) PutWord64(&data, w);
    const size_t keep = std::min(keep_undo, h.undo_.size());
    // The newest steps are at the back, so the oldest are dropped: with 3 steps and keep 2 the
    // loop starts at index 1, and the first scan's step is left out.
    for (size_t i = h.undo_.size() - keep; i < h.undo_.size(); ++i) {
      const Hunt::UndoRecord& r = h.undo_[i];
      // These are the 11 words Parse expects. Only word_index and byte_offset have their lengths
      // written; word_old and byte_old are read back with the same lengths, so each pair must
      // match. The last two flags say whether a full bitmap or a full picture follows.
      head += "step " + std::to_string(r.first ? 1 : 0) + " " + std::to_string(r.count) + " " +
              FilterWords(r.filter) + " " + std::to_string(r.word_index.size()) + " " +
              std::to_string(r.byte_offset.size()) + " " + std::to_string(r.all_words.empty() ? 0 : 1) +
              " " + std::to_string(r.all_picture.empty() ? 0 : 1) + "\n";
      for (uint32_t v : r.word_index) PutWord32(&data, v);
      for (uint64_t v : r.word_old) PutWord64(&data, v);
      for (uint32_t v : r.byte_offset) PutWord32(&data, v);
      PutBytes(&data, r.byte_old);
      for (uint64_t v : r.all_words) PutWord64(&data, v);
      PutBytes(&data, r.all_picture);
    }
  }
  for (const HuntSnapshot& snap : h.snapshots_) {
    head += "snapshot " + snap.name + " " + Hex8(snap.start) + " " + std::to_string(snap.bytes.size()) + "\n";
    PutBytes(&data, snap.bytes);
  }
  const std::string watch = FormatWatchFile(s.watches);
  // The text has line breaks of its own, so it goes into the data and only its length into the
  // header.
  head += "watch " + std::to_string(watch.size()) + "\n";
  data += watch;
  const std::string patches = s.patches.Text();
  head += "patches " + std::to_string(patches.size()) + "\n";
  data += patches;
  // Comes last, since Parse ends the header at this line and the total is known only now.
  head += "data " + std::to_string(data.size()) + "\n";
  return head + data;
}

bool HuntSessionCodec::Parse(std::string_view bytes, Hunt* hunt, HuntSession* session,
                             std::string* error) {
  auto bad = [error](const std::string& why) {
    *error = "not a hunt session, or a damaged one: " + why;
    return false;
  };
  // The header: lines up to and with "data N".
  std::vector<std::vector<std::string>> lines;
  std::string link_name;
  size_t pos = 0;
  while (true) {
    const size_t nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos || nl - pos > 4096) return bad("no data line");
    lines.push_back(Split(bytes.substr(pos, nl - pos)));
    // The link's name is the rest of its line, blanks and all.
    if (lines.size() == 2 && bytes.substr(pos, 5) == "link ") {
      link_name = std::string(bytes.substr(pos + 5, nl - pos - 5));
      // Split would cut a name with blanks into several words; two fixed words let the line pass
      // the word count below, while link_name keeps the real name.
      lines.back() = {"link", "-"};
    }
    // After the loop pos is at the first byte of the data.
    pos = nl + 1;
    if (lines.size() == 1 && bytes.substr(0, nl) != kMagic) return bad("its first line");
    if (!lines.back().empty() && lines.back()[0] == "data") break;
    if (lines.size() > 10000) return bad("too many lines");
  }
  uint64_t data_len = 0;
  // The length must match exactly what follows the header, so a file one byte short or one byte
  // long is refused before any of the data is read.
  if (lines.back().size() != 2 || !Dec(lines.back()[1], kMaxSessionBytes, &data_len) ||
      data_len != bytes.size() - pos) {
    return bad("the data's length");
  }
  DataReader data(bytes.substr(pos));

  // Everything is built in these two and moved to the caller's objects only after the last check,
  // which is how a refused file leaves them as they were.
  Hunt h;
  HuntSession s;
  size_t i = 1;
  // Gives the next line if it has this key and this many words, and steps past it; otherwise null,
  // with i unmoved. The pointers stay valid because `lines` no longer grows.
  auto line = [&](const char* key, size_t words) -> const std::vector<std::string>* {
    if (i >= lines.size() || lines[i].empty() || lines[i][0] != key) return nullptr;
    if (lines[i].size() != words) return nullptr;
    return &lines[i++];
  };
  const auto* l = line("link", 2);
  if (l == nullptr) return bad("the link line");
  s.link = link_name == "-" ? "" : link_name;
  l = line("next", 4);
  uint64_t start = 0, end = 0, align = 0;
  std::string why;
  if (l == nullptr || !Hex((*l)[1], 0xFFFFFFFF, &start) || !Hex((*l)[2], 0xFFFFFFFF, &end) ||
      !Dec((*l)[3], 4096, &align) || !h.SetRange(static_cast<uint32_t>(start), static_cast<uint32_t>(end), &why) ||
      !h.SetAlign(static_cast<uint32_t>(align), &why)) {
    return bad("the next line");
  }
  if (i < lines.size() && !lines[i].empty() && lines[i][0] == "hunt") {
    // A type may take several words, so this line is read by hand and not with line(), which wants
    // a fixed count.
    const std::vector<std::string> type_words(lines[i].begin() + 1, lines[i].end());
    ++i;
    if (!ParseScanType(type_words, &h.scan_, &why)) return bad("the type: " + why);
    uint64_t count = 0;
    l = line("range", 5);
    // Both addresses are held in 64 bits, so the length cannot wrap to 0 even for 0 to FFFFFFFF;
    // end < start is tested first for the same reason. An alignment of 0 would divide by zero
    // below.
    if (l == nullptr || !Hex((*l)[1], 0xFFFFFFFF, &start) || !Hex((*l)[2], 0xFFFFFFFF, &end) ||
        end < start || end - start + 1 > Hunt::kMaxRange || !Dec((*l)[3], 4096, &align) || align == 0 ||
        !Dec((*l)[4], Hunt::kMaxRange, &count)) {
      return bad("the range line");
    }
    if (i >= lines.size() || lines[i].empty() || lines[i][0] != "filter" || !Filter(lines[i], 1, &h.last_filter_)) {
      return bad("the filter line");
    }
    ++i;
    // The slots as a first scan makes them.
    h.active_ = true;
    h.type_ = h.scan_.storage();
    h.size_ = h.scan_.Size();
    h.start_ = static_cast<uint32_t>(start);
    h.len_ = end - start + 1;
    h.align_ = static_cast<uint32_t>(align);
    // Offset of the first aligned address: a start of 0x80100001 with alignment 4 is 1 past a
    // multiple, so the first slot is at offset 3.
    const uint32_t misalign = h.start_ % h.align_;
    h.first_offset_ = misalign == 0 ? 0 : h.align_ - misalign;
    h.slots_ = 0;
    // A range too short for even one value has no slots; without this test the subtraction below
    // would wrap. For 0x1000 bytes of u16 at alignment 2 it gives (4096 - 0 - 2) / 2 + 1 = 2048
    // slots, which take 32 bitmap words.
    if (h.first_offset_ + static_cast<uint64_t>(h.size_) <= h.len_) {
      h.slots_ = (h.len_ - h.first_offset_ - static_cast<uint64_t>(h.size_)) / h.align_ + 1;
    }
    const size_t words = static_cast<size_t>((h.slots_ + 63) / 64);
    h.first_shared_ = false;
    if (!data.Bytes(h.len_, &h.picture_) || !data.Bytes(h.len_, &h.first_picture_) ||
        !data.Words(words, &h.bits_)) {
      return bad("the pictures");
    }
    // How many candidates a bitmap holds; false when it marks slots past the
    // last.
    auto candidates = [&h, words](const std::vector<uint64_t>& bits, uint64_t* ones) {
      *ones = 0;
      for (uint64_t w : bits) *ones += static_cast<uint64_t>(std::popcount(w));
      // With 70 slots the second word uses only its low 6 bits, so the rest must be 0. When the
      // slots fill the last word there are no spare bits, and a shift by 0 would test the real
      // candidates.
      return h.slots_ % 64 == 0 || words == 0 || (bits.back() >> (h.slots_ % 64)) == 0;
    };
    uint64_t ones = 0;
    if (!candidates(h.bits_, &ones)) return bad("the candidates");
    if (ones != count) return bad("the count of candidates");
    h.count_ = count;
    while (i < lines.size() && !lines[i].empty() && lines[i][0] == "step") {
      const std::vector<std::string>& w = lines[i++];
      Hunt::UndoRecord r;
      uint64_t first = 0, rcount = 0, nwords = 0, nbytes = 0, allw = 0, allp = 0;
      // The word count is tested first, so the indexes after it exist. The two record counts are
      // bounded by the bitmap and the picture they refer to.
      if (w.size() != 11 || !Dec(w[1], 1, &first) || !Dec(w[2], Hunt::kMaxRange, &rcount) ||
          !Filter(w, 3, &r.filter) || !Dec(w[7], words, &nwords) || !Dec(w[8], h.len_, &nbytes) ||
          !Dec(w[9], 1, &allw) || !Dec(w[10], 1, &allp)) {
        return bad("an undo step");
      }
      r.first = first != 0;
      r.count = rcount;
      if (!data.Words(nwords, &r.word_index) || !data.Words(nwords, &r.word_old) ||
          !data.Words(nbytes, &r.byte_offset) || !data.Bytes(nbytes, &r.byte_old) ||
          !data.Words(allw != 0 ? words : 0, &r.all_words) || !data.Bytes(allp != 0 ? h.len_ : 0, &r.all_picture)) {
        return bad("an undo step's data");
      }
      // The check of the steps below writes to the bitmap at these indexes, so one past its end
      // must be refused here.
      for (uint32_t k : r.word_index) {
        if (k >= words) return bad("an undo step's data");
      }
      for (uint32_t k : r.byte_offset) {
        if (k >= h.len_) return bad("an undo step's data");
      }
      // Added before the record is moved from, while its vectors still hold their data.
      h.undo_bytes_ += r.bytes();
      h.undo_.push_back(std::move(r));
    }
    // True when the first scan's step is not among those kept, for instance because Format dropped
    // the oldest.
    h.undo_trimmed_ = h.undo_.empty() || !h.undo_.front().first;
    // Each step, undone from the newest, must give back the candidates its
    // count says, and only the oldest can be the first scan's: otherwise an
    // undo would rank candidates that are not there.
    std::vector<uint64_t> bits = h.bits_;
    // Works on a copy of the bitmap, so the hunt keeps its current candidates. If scans left 16,
    // then 8, then 8 candidates, the steps say 0, 16 and 8: undoing the newest must give 8, the
    // one before it 16.
    for (size_t k = h.undo_.size(); k-- > 0;) {
      const Hunt::UndoRecord& r = h.undo_[k];
      if (r.first) {
        // Nothing came before the first scan, so its step has a count of 0 and there is no bitmap
        // to compare.
        if (k != 0 || r.count != 0) return bad("an undo step");
        continue;
      }
      // A full bitmap replaces the copy first, then single words are set on top of it.
      if (!r.all_words.empty()) bits = r.all_words;
      for (size_t n = 0; n < r.word_index.size(); ++n) bits[r.word_index[n]] = r.word_old[n];
      uint64_t step_ones = 0;
      if (!candidates(bits, &step_ones)) return bad("an undo step");
      if (step_ones != r.count) return bad("an undo step's count of candidates");
    }
  }
  // Outside the hunt's block, as snapshots are kept even when no hunt is under way.
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == "snapshot") {
    const std::vector<std::string>& w = lines[i++];
    HuntSnapshot snap;
    uint64_t at = 0, len = 0;
    if (w.size() != 4 || !Hunt::CheckSnapshotName(w[1], &why) || !Hex(w[2], 0xFFFFFFFF, &at) ||
        !Dec(w[3], Hunt::kMaxRange, &len) || !data.Bytes(len, &snap.bytes)) {
      return bad("a snapshot");
    }
    snap.name = w[1];
    snap.start = static_cast<uint32_t>(at);
    h.snapshots_.push_back(std::move(snap));
  }
  // This line is required even when there are no watch entries; the patches line may be missing.
  l = line("watch", 2);
  uint64_t watch_len = 0;
  std::vector<uchar> watch;
  if (l == nullptr || !Dec((*l)[1], kMaxSessionBytes, &watch_len) || !data.Bytes(watch_len, &watch)) {
    return bad("the watch entries");
  }
  if (!ParseWatchFile(std::string_view(reinterpret_cast<const char*>(watch.data()), watch.size()), &s.watches, &why)) {
    return bad("the watch entries: " + why);
  }
  // The patches, in files made since they are kept here.
  if (i < lines.size() && !lines[i].empty() && lines[i][0] == "patches") {
    l = line("patches", 2);
    uint64_t patches_len = 0;
    std::vector<uchar> patches;
    if (l == nullptr || !Dec((*l)[1], kMaxSessionBytes, &patches_len) || !data.Bytes(patches_len, &patches)) {
      return bad("the patches");
    }
    if (!s.patches.ParseText(std::string_view(reinterpret_cast<const char*>(patches.data()), patches.size()),
                             &why)) {
      return bad("the patches: " + why);
    }
  }
  // Only the data line may be left, and no byte of the data. This catches unknown or misplaced
  // lines, and a patches length one too small, which leaves a byte unread.
  if (i != lines.size() - 1 || !data.AtEnd()) return bad("what follows the watch entries and the patches");
  // Comes after the bitmap and the counts are final, and before the hunt is handed over.
  h.Reindex();
  *hunt = std::move(h);
  *session = std::move(s);
  return true;
}

std::string FormatSession(const Hunt& hunt, const HuntSession& session, size_t keep_undo) {
  return HuntSessionCodec::Format(hunt, session, keep_undo);
}

bool ParseSession(std::string_view bytes, Hunt* hunt, HuntSession* session, std::string* error) {
  return HuntSessionCodec::Parse(bytes, hunt, session, error);
}

bool SaveSession(const std::string& path, const Hunt& hunt, const HuntSession& session,
                 size_t keep_undo, std::string* error) {
  // Only the part before the last slash is made as folders; a bare file name needs none.
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash), error)) return false;
  return WriteFileAtomically(path, FormatSession(hunt, session, keep_undo), error);
}

namespace {

bool ReadBounded(const std::string& path, std::string* bytes, std::string* error) {
  // As every file the user names: a regular file, never waited on, within
  // its bound.
  return ReadWholeFile(path, bytes, error, ReadBound{kMaxSessionBytes, "a hunt session"});
}

}  // namespace

bool LoadSession(const std::string& path, Hunt* hunt, HuntSession* session, std::string* error) {
  std::string bytes;
  if (!ReadBounded(path, &bytes, error)) return false;
  // Parse's reasons do not name the file, so the path is put in front; the messages of a failed
  // read already have it.
  if (!ParseSession(bytes, hunt, session, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

bool SessionLink(const std::string& path, std::string* link, std::string* error) {
  uint64_t file_size = 0;
  const int fd = OpenForReading(path, ReadBound{kMaxSessionBytes, "a hunt session"}, &file_size, error);
  if (fd < 0) return false;
  char head[2048];
  size_t n = 0;
  // A read may return fewer bytes than asked, so it goes on until the buffer is full or the file
  // ends. An interrupted read is tried again; any other error just ends the loop, and the text
  // check below decides.
  while (n < sizeof head) {
    const ssize_t got = ProgramFileSystem().Read(fd, head + n, sizeof head - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  // Closed before the text is looked at, so the returns below need no cleanup.
  ProgramFileSystem().Close(fd);
  const std::string_view text(head, n);
  const std::string_view want = std::string_view(kMagic);
  const size_t l = text.find("\nlink ");
  const size_t e = l == std::string_view::npos ? l : text.find('\n', l + 1);
  // The link line must come directly after the first line; a "link " found further on does not
  // count.
  if (text.substr(0, want.size()) != want || l != want.size() || e == std::string_view::npos) {
    *error = path + " is not a hunt session";
    return false;
  }
  // Skips the 6 characters of the line break and "link ". The first line has 22 characters, so the
  // name starts at 28; if its line ends at 34, the name is 34 - 22 - 6 = 6 long.
  const std::string name(text.substr(l + 6, e - l - 6));
  *link = name == "-" ? "" : name;
  return true;
}

std::string SessionPath(const std::string& name, const std::string& data_folder) {
  // Any slash counts, so "./lvl1.hunt" stays in the current folder even when a data folder is
  // known.
  if (name.find('/') != std::string::npos || data_folder.empty()) return name;
  return data_folder + "/" + name;
}

}  // namespace memkite
