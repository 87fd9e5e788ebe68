// SPDX-License-Identifier: MIT
#include "code/registers.h"

#include <array>


namespace memkite {
namespace {

// Translates between register numbers 0-31 and their names for the general, coprocessor 0 and GTE
// registers. Each table is indexed by register number, so the position of an entry is its meaning
// and the same table serves printing and parsing. Parsers try names first and fall back to a
// decimal number, writing the result only on success. The name functions mask their argument to
// five bits instead of rejecting it.
constexpr std::array<std::string_view, 32> kGeneral = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Empty where the console's coprocessor 0 has no register of that number.
constexpr std::array<std::string_view, 32> kCop0 = {
    "", "", "", "bpc", "", "bda", "tar", "dcic", "badvaddr", "bdam", "", "bpcm", "sr", "cause", "epc", "prid",
    "", "", "", "",    "", "",    "",    "",     "",         "",     "", "",     "",   "",      "",    ""};

// Entries must stay in register order: "ir3" is 11 and "lzcr" is 31 because of where they stand.
constexpr std::array<std::string_view, 32> kGteData = {
    "vxy0", "vz0",  "vxy1", "vz1",  "vxy2", "vz2",  "rgbc", "otz",  "ir0",  "ir1", "ir2",
    "ir3",  "sxy0", "sxy1", "sxy2", "sxyp", "sz0",  "sz1",  "sz2",  "sz3",  "rgb0", "rgb1",
    "rgb2", "res1", "mac0", "mac1", "mac2", "mac3", "irgb", "orgb", "lzcs", "lzcr"};

constexpr std::array<std::string_view, 32> kGteControl = {
    "rt11rt12", "rt13rt21", "rt22rt23", "rt31rt32", "rt33",     "trx",      "try", "trz",
    "l11l12",   "l13l21",   "l22l23",   "l31l32",   "l33",      "rbk",      "gbk", "bbk",
    "lr1lr2",   "lr3lg1",   "lg2lg3",   "lb1lb2",   "lb3",      "rfc",      "gfc", "bfc",
    "ofx",      "ofy",      "h",        "dqa",      "dqb",      "zsf3",     "zsf4", "flag"};

// Only text is lowered, so name must already be lower case, as the table entries are.
bool EqualsLower(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// "N" or "$N" with N decimal 0-31.
bool ParseRegisterNumber(std::string_view text, int* r) {
  if (!text.empty() && text[0] == '$') text.remove_prefix(1);
  // Two digits at most keep v at 99 or below, so it cannot overflow. "05" is taken as 5, while
  // "005" is refused.
  if (text.empty() || text.size() > 2) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 31) return false;
  *r = v;
  return true;
}

bool ParseNamed(std::string_view text, const std::array<std::string_view, 32>& names, int* r) {
  std::string_view bare = !text.empty() && text[0] == '$' ? text.substr(1) : text;
  for (int i = 0; i < 32; ++i) {
    // Empty entries are skipped, or an empty text would match the first unnamed coprocessor 0
    // register.
    if (!names[i].empty() && EqualsLower(bare, names[i])) {
      *r = i;
      return true;
    }
  }
  // Passes text with its "$" still on, since the number parser strips one itself.
  return ParseRegisterNumber(text, r);
}

}  // namespace

// The mask keeps the index inside the table, so 33 gives "at", the name of register 1.
std::string_view GeneralRegisterName(int r) { return kGeneral[r & 31]; }

std::string Cop0RegisterName(int r) {
  std::string_view name = kCop0[r & 31];
  if (!name.empty()) return std::string(name);
  // This form can be read back: 16 prints as "$16", which ParseCop0Register takes as 16.
  return "$" + std::to_string(r & 31);
}

std::string_view GteDataRegisterName(int r) { return kGteData[r & 31]; }
std::string_view GteControlRegisterName(int r) { return kGteControl[r & 31]; }

bool ParseGeneralRegister(std::string_view text, int* r) {
  std::string_view bare = !text.empty() && text[0] == '$' ? text.substr(1) : text;
  // The table holds a single name for each number and has "fp" at 30, so this second name needs
  // its own test.
  if (EqualsLower(bare, "s8")) {
    *r = 30;
    return true;
  }
  // A digit must follow the "r", so "r29" is read as 29 while "ra" goes on to the name table.
  if (bare.size() >= 2 && (bare[0] == 'r' || bare[0] == 'R') && bare[1] >= '0' && bare[1] <= '9') {
    return ParseRegisterNumber(bare.substr(1), r);
  }
  return ParseNamed(text, kGeneral, r);
}

bool ParseCop0Register(std::string_view text, int* r) {
  std::string_view bare = !text.empty() && text[0] == '$' ? text.substr(1) : text;
  // objdump's spelling, "c0_sr", is taken too.
  if (bare.size() > 3 && EqualsLower(bare.substr(0, 3), "c0_")) bare.remove_prefix(3);
  // After the prefix either a name or a number may stand: "c0_sr" and "c0_12" both give 12. The
  // local v keeps *r untouched on failure.
  int v = 0;
  if (ParseNamed(bare, kCop0, &v) || ParseRegisterNumber(text, &v)) {
    *r = v;
    return true;
  }
  return false;
}

bool ParseGteDataRegister(std::string_view text, int* r) { return ParseNamed(text, kGteData, r); }
bool ParseGteControlRegister(std::string_view text, int* r) { return ParseNamed(text, kGteControl, r); }

}  // namespace memkite
