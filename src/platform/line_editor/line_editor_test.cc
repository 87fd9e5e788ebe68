// SPDX-License-Identifier: MIT
#include "platform/line_editor/line_editor.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace memkite {
namespace {

// The terminal editor reading from a pipe that the test types into, its
// output thrown away; `typed` is in the pipe before the first wait.
class TerminalEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    in_ = fdopen(fds[0], "r");
    typing_ = fds[1];
    out_ = std::fopen("/dev/null", "w");
    ASSERT_TRUE(in_ && out_);
    editor_ = OpenTerminalEditor(in_, out_, out_, "", [](std::string_view) { return Completion{}; });
  }
  void TearDown() override {
    editor_.reset();
    if (typing_ >= 0) close(typing_);
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }
  void Type(const std::string& text) {
    ASSERT_EQ(write(typing_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void StopTyping() {
    close(typing_);
    typing_ = -1;
  }

  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  int typing_ = -1;
  std::unique_ptr<LineEditor> editor_;
};

// The idle function runs while nothing is typed, as often as the wait
// lasts, and the line typed before and after it is one line.
TEST_F(TerminalEditorTest, TheIdleFunctionRunsWhileTheWaitLastsAndTheLineGoesOn) {
  struct Case {
    int idles_before_rest;  // idle calls before the rest of the line comes
    const char* before;
    const char* rest;
  } cases[] = {
      {1, "", "disasm 80010000\n"},
      {3, "reg", "s\n"},
      {5, "break ", "main\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + std::string(c.rest));
    int calls = 0;
    editor_->SetIdle(1, [&] {
      if (++calls == c.idles_before_rest) Type(c.rest);
    });
    Type(c.before);
    std::string line;
    ASSERT_EQ(editor_->ReadLine("> ", &line), LineEditor::Read::kLine);
    EXPECT_EQ(line, c.before + std::string(c.rest).substr(0, std::string(c.rest).size() - 1));
    EXPECT_EQ(calls, c.idles_before_rest);
  }
}

// A key that is there already is read without an idle call; the end of the
// input during idle waits ends the reading as before.
TEST_F(TerminalEditorTest, WaitingKeysComeFirstAndTheEndEndsTheIdleWaits) {
  int calls = 0;
  editor_->SetIdle(1, [&] {
    if (++calls == 2) StopTyping();
  });
  Type("regs\n");
  std::string line;
  ASSERT_EQ(editor_->ReadLine("> ", &line), LineEditor::Read::kLine);
  EXPECT_EQ(line, "regs");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(editor_->ReadLine("> ", &line), LineEditor::Read::kEnd);
  EXPECT_EQ(calls, 2);
}

// Without an idle function nothing is called and the wait has no end.
TEST_F(TerminalEditorTest, NoIdleFunctionWaitsForTheLine) {
  Type("continue\n");
  StopTyping();
  std::string line;
  ASSERT_EQ(editor_->ReadLine("> ", &line), LineEditor::Read::kLine);
  EXPECT_EQ(line, "continue");
  EXPECT_EQ(editor_->ReadLine("> ", &line), LineEditor::Read::kEnd);
}

// The scripted editor's "^idle" entries are waits at the prompt.
TEST(ScriptedEditor, IdleEntriesCallTheIdleFunction) {
  ScriptedEditor editor({"^idle", "^idle", "regs", "^idle"});
  int calls = 0;
  editor.SetIdle(100, [&] { ++calls; });
  std::string line;
  ASSERT_EQ(editor.ReadLine("> ", &line), LineEditor::Read::kLine);
  EXPECT_EQ(line, "regs");
  EXPECT_EQ(calls, 2);
  editor.SetIdle(0, {});
  EXPECT_EQ(editor.ReadLine("> ", &line), LineEditor::Read::kEnd);
  EXPECT_EQ(calls, 2) << "no idle function, no call";
  EXPECT_EQ(editor.waits(), (std::vector<int>{100, -1}));
}

}  // namespace
}  // namespace memkite
