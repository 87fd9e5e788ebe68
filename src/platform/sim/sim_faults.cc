// SPDX-License-Identifier: MIT
#include "platform/sim/sim_faults.h"

#include <string_view>

#include "platform/hex_text.h"

namespace memkite {

namespace {

// Decimal, or hex after "0x"/"0X"; at most `max`. Empty or junk: false.
bool ParseNumber(std::string_view s, int64_t max, int64_t* value) {
  // A bare "0x" is too short for this branch and fails below at the 'x'. A leading zero alone does
  // not mean octal: "010" is 10.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    uint64_t v = 0;
    if (!ParseHexDigits(s, s.size(), static_cast<uint64_t>(max), &v)) return false;
    *value = static_cast<int64_t>(v);
    return true;
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Checking after every digit keeps v at or below `max` before the next multiplication, so with
    // limits up to INT64_MAX / 16 it cannot overflow. For "256" and a limit of 255, v goes 2, 25,
    // 256 and fails.
    v = v * 10 + (c - '0');
    if (v > max) return false;
  }
  *value = v;
  return true;
}

}  // namespace

// Settings gather in a local copy that replaces *out at the end, so a failure leaves *out as it
// was. Null or empty text gives the defaults, and of a repeated key the last one wins.
bool ParseSimFaults(const char* text, SimFaults* out, std::string* error) {
  SimFaults f;
  std::string_view rest = text ? text : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Without this test "busy=3," would end the loop and pass. An empty item elsewhere, as in
    // "busy=3,,never_ready", fails as an unknown fault.
    if (comma != std::string_view::npos && rest.empty()) {
      if (error) *error = "fault settings end with a comma";
      return false;
    }
    size_t eq = item.find('=');
    std::string_view key = item.substr(0, eq);
    std::string_view val = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    // Tells "never_ready=" from "never_ready", as `val` is empty in both.
    bool has_val = eq != std::string_view::npos;
    int64_t n = 0;
    auto bad = [&](const char* why) {
      if (error) *error = "bad fault setting '" + std::string(item) + "': " + why;
      return false;
    };
    if (key == "never_ready") {
      if (has_val) return bad("takes no value");
      f.never_ready = true;
    } else if (key == "busy") {
      // The limit is the largest 32-bit int, so the cast below keeps the value.
      if (!has_val || !ParseNumber(val, 0x7FFFFFFF, &n)) return bad("expected busy=N, N >= 0");
      f.busy_polls = static_cast<int>(n);
    } else if (key == "wrong_at") {
      if (!has_val || !ParseNumber(val, INT64_MAX / 16, &n)) return bad("expected wrong_at=K, K >= 0");
      f.wrong_answer_at = n;
    } else if (key == "wrong_value") {
      if (!has_val || !ParseNumber(val, 255, &n)) return bad("expected wrong_value=V, V from 0 to 255");
      f.wrong_value = static_cast<uint8_t>(n);
    } else if (key == "status_bits") {
      if (!has_val || !ParseNumber(val, 255, &n)) return bad("expected status_bits=V, V from 0 to 255");
      f.status_bits = static_cast<uint8_t>(n);
    } else {
      return bad("unknown fault (known: busy=N, never_ready, wrong_at=K, wrong_value=V, status_bits=V)");
    }
  }
  *out = f;
  return true;
}

}  // namespace memkite
