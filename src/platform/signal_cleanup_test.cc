// SPDX-License-Identifier: MIT
#include "platform/signal_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "testing/temp_folder.h"

namespace memkite {
namespace {

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// What a signal would clean: the temporary of a write under way, never a
// file that is whole under its real name, nor one given up already.
TEST(SignalCleanupTest, OnlyTheTemporaryOfAWriteUnderWayIsRemoved) {
  TempFolder dir;
  const std::string kept = dir.File("kept"), open = dir.File("open"), dropped = dir.File("dropped");
  std::string error;
  AtomicFile done, under_way, abandoned;
  ASSERT_TRUE(done.Open(kept, &error) && done.Write("whole\n", &error) && done.Commit(&error)) << error;
  ASSERT_TRUE(under_way.Open(open, &error) && under_way.Write("half", &error)) << error;
  ASSERT_TRUE(abandoned.Open(dropped, &error)) << error;
  const std::string temp = under_way.temp_path(), abandoned_temp = abandoned.temp_path();
  abandoned.Abandon();
  // Someone else's file under the abandoned temporary's name meanwhile.
  std::ofstream(abandoned_temp) << "not ours\n";
  ASSERT_TRUE(Exists(temp));
  SignalCleanup::CleanUpNow();
  EXPECT_FALSE(Exists(temp)) << "the half-written file stayed";
  EXPECT_FALSE(Exists(open));
  EXPECT_TRUE(Exists(kept));
  EXPECT_TRUE(Exists(abandoned_temp)) << "a name no longer ours was removed";
  std::remove(abandoned_temp.c_str());
  under_way.Abandon();
}

}  // namespace
}  // namespace memkite
