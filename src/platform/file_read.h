// SPDX-License-Identifier: MIT
// Reading the files the user names (loads, imports, watch lists, command
// files): opened without waiting (a FIFO with no writer must not hang the
// program), taken only when they are regular files, and never more than a
// bound that depends on the kind of file (the manual lists them).
#pragma once
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace memkite {

// The most bytes read from one kind of file, and the kind's name for the
// message past it.
struct ReadBound {
  uint64_t bytes;
  const char* kind;
};

// Watch lists, code lists and command files: 64 MiB, room for millions of
// lines.
inline constexpr ReadBound kTextFileBound{uint64_t{64} << 20, "a watch, code or command file"};
// A file loaded into RAM: the console's 2 MiB.
inline constexpr ReadBound kRamFileBound{uint64_t{2} << 20, "a file for the console's RAM"};

// What a name on the disk is, for messages: "a folder", "a device", "a FIFO",
// "a socket", "a symbolic link", "a regular file".
const char* FileKindName(mode_t mode);

// Opens `path` for reading without waiting and checks it is a regular file
// of at most `bound` bytes. On success returns the open descriptor (the
// caller closes it through `fs`) with its size in *size; on failure -1 with a
// message naming `path` in *error ("... is a folder, not a file").
int OpenForReading(const std::string& path, const ReadBound& bound, uint64_t* size,
                   std::string* error, FileSystem& fs = ProgramFileSystem());

// Reads a whole file opened as OpenForReading does. On failure (not there,
// not a regular file, larger than the bound, a read error) returns false with
// a message naming it and leaves *contents as it was.
bool ReadWholeFile(const std::string& path, std::string* contents, std::string* error,
                   const ReadBound& bound = kTextFileBound, FileSystem& fs = ProgramFileSystem());

}  // namespace memkite
