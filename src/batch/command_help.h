// SPDX-License-Identifier: MIT
// `help COMMAND`: what each command does, with an example.
#pragma once
#include <string_view>

namespace memkite {

// The lines `help COMMAND` prints after the command's usage: what it does
// and an example; "" for a name without them.
const char* CommandHelp(std::string_view name);

// What `help` prints after the usage lines: how numbers and addresses are
// written.
extern const char kHelpNumbers[];

}  // namespace memkite
