// SPDX-License-Identifier: MIT
// A hunt session on disk: the whole hunt (its type, range, alignment,
// candidates, the last and first scans' pictures, as many undo steps as the
// user keeps, the snapshots) with the watch entries made from it and the
// name of the link it was made on, and the patches of the console's code,
// in one file.
//
// The file is a few lines of text, then the bytes:
//   MEMKITE hunt session 1
//   link NAME
//   next START END ALIGN          the settings for the next first scan
//   hunt TYPE...                  only while a hunt is under way:
//   range START END ALIGN COUNT
//   filter OP A B THAN            the last scan's filter ("-" for no than)
//   step FIRST COUNT OP A B THAN WORDS BYTES ALLWORDS ALLPICTURE   one per undo step
//   snapshot NAME START LEN       one per snapshot
//   watch BYTES                   the watch entries, as a watch file's text
//   patches BYTES                 the patches of the code, as a patch file's
//                                 text (files made before it have none)
//   data BYTES
// and the data: the pictures, the bitmap, each step's records, each
// snapshot, the watch text, the patch text, in that order. Numbers are hex except the
// filter's values and the counts, which are decimal.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "code/patch_list.h"
#include "hunt/hunt.h"
#include "watch/watch_list.h"

namespace memkite {

struct HuntSession {
  std::string link;                 // the link it was made on (MEMKITE_LINK's value)
  std::vector<WatchEntry> watches;  // the watch entries made from the hunt
  PatchList patches;                // the patches of the console's code
};

// The largest session file read back: the pictures of an 8 MiB range with
// their undo steps and snapshots.
inline constexpr uint64_t kMaxSessionBytes = 256u << 20;

// The file's bytes for `hunt` with at most `keep_undo` undo steps (the most
// recent ones).
std::string FormatSession(const Hunt& hunt, const HuntSession& session, size_t keep_undo);
// Reads a session's bytes. On success returns true with *hunt and *session
// replaced; on failure (not a session, a damaged or inconsistent one) returns
// false with the reason in *error and changes neither.
bool ParseSession(std::string_view bytes, Hunt* hunt, HuntSession* session, std::string* error);

// Writes and reads a session file (written through a temporary file and a
// rename; the folder is made when missing). Messages name the file.
bool SaveSession(const std::string& path, const Hunt& hunt, const HuntSession& session,
                 size_t keep_undo, std::string* error);
bool LoadSession(const std::string& path, Hunt* hunt, HuntSession* session, std::string* error);
// Reads only the link a session file names, to ask before loading one made
// on another console. On failure returns false with the reason.
bool SessionLink(const std::string& path, std::string* link, std::string* error);

// Where a session called `name` is kept: as given when it holds a '/' or no
// data folder is known, else in `data_folder`.
std::string SessionPath(const std::string& name, const std::string& data_folder);

}  // namespace memkite
