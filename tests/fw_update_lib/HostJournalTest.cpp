/*
 * Tests host_journal's helpers: SafeFileNameComponent, which turns camera text into one file name
 * component, and the whole-file write, read, remove and exists helpers. The file tests run in a
 * per-test temporary folder. They check that a write goes through a ".partial" file: none is left
 * after a successful write, and a write that cannot create it leaves the earlier file intact.
 */
#include "firmware/update/fw_update_lib/HostJournal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(HostJournal, CameraTextBecomesOneSafeNameComponent) {
  struct Case {
    const char* text;
    const char* safe;
  };
  // Each separator, control character and non-ASCII byte becomes one '_', so the two-byte Ω gives
  // "__". Text made only of dots comes out one character longer, and empty text becomes "_", so no
  // result is empty, "." or "..". A trailing dot or space is replaced as well.
  const Case cases[] = {
      {"TV450KT-LN-W", "TV450KT-LN-W"},  // the names of earlier runs stay as they were
      {"QZSIM1234000", "QZSIM1234000"},
      {"TV450KT-LN-W/../../../X", "TV450KT-LN-W_.._.._.._X"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"tab\there\x7f", "tab_here_"},
      {"\xce\xa9", "__"},
      {"..", "___"},
      {".", "__"},
      {"", "_"},
      {"name.", "name_"},
      {"name ", "name_"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host_journal::SafeFileNameComponent(c.text), c.safe) << c.text;
}

class HostJournalFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the test so tests don't share files, and remove_all clears
    // anything left by an earlier run.
    dir_ = std::filesystem::temp_directory_path() /
           ("host_journal_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(HostJournalFiles, WholeWriteReadsBackAndLeavesNoPartialFile) {
  const std::vector<uint8_t> bytes = {1, 2, 3, 0, 255};
  ASSERT_TRUE(host_journal::WriteFileWhole(Path("copy.bin"), bytes));
  EXPECT_FALSE(std::filesystem::exists(Path("copy.bin.partial")));
  std::vector<uint8_t> read;
  ASSERT_TRUE(host_journal::ReadFileWhole(Path("copy.bin"), read, 16));
  EXPECT_EQ(read, bytes);
  // The file holds 5 bytes, so a limit of 4 makes the read fail.
  EXPECT_FALSE(host_journal::ReadFileWhole(Path("copy.bin"), read, 4));  // larger than allowed
  EXPECT_TRUE(host_journal::RemoveFile(Path("copy.bin")));
  EXPECT_FALSE(host_journal::FileExists(Path("copy.bin")));
  // Removing a file that is already gone still returns true.
  EXPECT_TRUE(host_journal::RemoveFile(Path("copy.bin")));
}

TEST_F(HostJournalFiles, FailedWriteKeepsTheEarlierFile) {
  const std::vector<uint8_t> earlier = {7, 7};
  ASSERT_TRUE(host_journal::WriteFileWhole(Path("copy.bin"), earlier));
  // A folder where the partial file would go makes the write fail.
  std::filesystem::create_directory(Path("copy.bin.partial"));
  // The folder sits where the partial file would go, so the write fails before replacing copy.bin.
  EXPECT_FALSE(host_journal::WriteFileWhole(Path("copy.bin"), {1, 2, 3}));
  std::vector<uint8_t> read;
  ASSERT_TRUE(host_journal::ReadFileWhole(Path("copy.bin"), read, 16));
  EXPECT_EQ(read, earlier);
  // The folder cannot be read as a file, so this read fails.
  EXPECT_FALSE(host_journal::ReadFileWhole(Path("copy.bin.partial"), read, 16));
}

}  // namespace
