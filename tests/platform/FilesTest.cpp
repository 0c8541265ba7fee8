// The file service with names in several scripts. Each result is checked
// through std::filesystem paths made from UTF-8 (char8_t) text, which name the
// same file on every system, not through the service itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/ProcessRunner.h"

namespace {

namespace fs = std::filesystem;

// Greek, German and Chinese, and plain ASCII.
const std::vector<std::string> kNames = {"Ωμέγα τεστ", "Größe Übung", "固件更新", "plain"};

// Built from char8_t text, so the bytes are read as UTF-8 whatever the system's narrow encoding
// is.
fs::path Utf8Path(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8Text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own fresh folder, removed when the test ends.
class Files : public testing::Test {
 protected:
  // The UTF-8 name of `name` in the test's folder.
  std::string Name(const std::string& name) const { return Utf8Text(dir_.path() / Utf8Path(name)); }

  testsupport::TempDir dir_;
};

TEST_F(Files, OpenWritesAndReadsTheFileOfTheName) {
  for (const std::string& name : kNames) {
    const std::string file = Name(name + ".bin");
    std::FILE* out = platform::OpenFile(file, "wb");
    ASSERT_NE(out, nullptr) << name;
    EXPECT_GE(std::fputs(name.c_str(), out), 0) << name;
    EXPECT_EQ(std::fclose(out), 0) << name;
    // Reads back through std::filesystem, so the name the service used must be the same file as
    // the UTF-8 name.
    EXPECT_EQ(Content(dir_.path() / Utf8Path(name + ".bin")), name);

    std::ofstream(dir_.path() / Utf8Path(name + ".txt"), std::ios::binary) << "text of " << name;
    std::FILE* in = platform::OpenFile(Name(name + ".txt"), "rb");
    ASSERT_NE(in, nullptr) << name;
    char buffer[64] = {};
    // fread stops at end of file, so read is the exact length and the text fits easily in 64
    // bytes.
    const size_t read = std::fread(buffer, 1, sizeof buffer, in);
    std::fclose(in);
    EXPECT_EQ(std::string(buffer, read), "text of " + name);
  }
  // Opening a missing file for reading yields nullptr, not an empty file.
  EXPECT_EQ(platform::OpenFile(Name("missing.bin"), "rb"), nullptr);
}

// For each name: a 5-byte file, a folder, and a ".none" name never created; a folder and a missing
// name both have no size.
TEST_F(Files, RegularFilesFoldersAndMissingNames) {
  for (const std::string& name : kNames) {
    std::ofstream(dir_.path() / Utf8Path(name + ".bin"), std::ios::binary) << "12345";
    fs::create_directory(dir_.path() / Utf8Path(name + " folder"));
    EXPECT_TRUE(platform::IsRegularFile(Name(name + ".bin"))) << name;
    EXPECT_EQ(platform::RegularFileSize(Name(name + ".bin")), 5u) << name;
    EXPECT_TRUE(platform::PathExists(Name(name + ".bin"))) << name;

    EXPECT_FALSE(platform::IsRegularFile(Name(name + " folder"))) << name;
    EXPECT_EQ(platform::RegularFileSize(Name(name + " folder")), std::nullopt) << name;
    EXPECT_TRUE(platform::PathExists(Name(name + " folder"))) << name;

    EXPECT_FALSE(platform::IsRegularFile(Name(name + ".none"))) << name;
    EXPECT_EQ(platform::RegularFileSize(Name(name + ".none")), std::nullopt) << name;
    EXPECT_FALSE(platform::PathExists(Name(name + ".none"))) << name;

    EXPECT_TRUE(platform::IsDirectory(Name(name + " folder"))) << name;
    EXPECT_FALSE(platform::IsDirectory(Name(name + ".bin"))) << name;
    EXPECT_FALSE(platform::IsDirectory(Name(name + ".none"))) << name;
  }
}

TEST_F(Files, NamesInAFolderComeBackAsTheyWereGiven) {
  std::vector<std::string> expected;
  for (const std::string& name : kNames) {
    std::ofstream(dir_.path() / Utf8Path(name + ".bin"), std::ios::binary) << "x";
    fs::create_directory(dir_.path() / Utf8Path(name + " folder"));
    expected.push_back(name + ".bin");
    expected.push_back(name + " folder");
  }
  // The listing gives bare names without the folder path and without "." or ".."; its order is
  // unspecified, so both lists are sorted first.
  std::vector<std::string> names = platform::NamesInDirectory(Utf8Text(dir_.path()));
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // A missing folder lists as empty rather than failing.
  EXPECT_TRUE(platform::NamesInDirectory(Name("missing")).empty());
}

TEST_F(Files, RenameReplacesTheTargetAndRemoveLeavesNothing) {
  for (const std::string& name : kNames) {
    std::ofstream(dir_.path() / Utf8Path(name + ".partial"), std::ios::binary) << "new";
    std::ofstream(dir_.path() / Utf8Path(name + ".bin"), std::ios::binary) << "old";
    // The rename must replace an existing target, here turning "old" into "new".
    EXPECT_TRUE(platform::RenameFile(Name(name + ".partial"), Name(name + ".bin"))) << name;
    EXPECT_EQ(Content(dir_.path() / Utf8Path(name + ".bin")), "new") << name;
    EXPECT_FALSE(fs::exists(dir_.path() / Utf8Path(name + ".partial"))) << name;
    EXPECT_FALSE(platform::RenameFile(Name(name + ".partial"), Name(name + ".bin")))
        << name << ": nothing to rename";

    EXPECT_TRUE(platform::RemoveFile(Name(name + ".bin"))) << name;
    EXPECT_FALSE(fs::exists(dir_.path() / Utf8Path(name + ".bin"))) << name;
    // Removing a file that is already gone counts as success.
    EXPECT_TRUE(platform::RemoveFile(Name(name + ".bin"))) << name << ": gone already";
  }
  // A folder with something in it stays, and says so.
  fs::create_directories(dir_.path() / "full" / "inside");
  // RemoveFile refuses a folder that still holds something, and reports false.
  EXPECT_FALSE(platform::RemoveFile(Name("full")));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "full"));
}

TEST_F(Files, MakeDirectoryCreatesOneLevelOnceAndNeverOverAFile) {
  for (const std::string& name : kNames) {
    EXPECT_TRUE(platform::MakeDirectory(Name(name))) << name;
    EXPECT_TRUE(fs::is_directory(dir_.path() / Utf8Path(name))) << name;
    // An existing directory also counts as success.
    EXPECT_TRUE(platform::MakeDirectory(Name(name))) << name << ": there already";
    // The test relies on "/" joining a folder and a name on every system.
    std::FILE* inside = platform::OpenFile(Name(name) + "/" + name + ".bin", "wb");
    ASSERT_NE(inside, nullptr) << name;
    std::fclose(inside);
    EXPECT_TRUE(fs::is_regular_file(dir_.path() / Utf8Path(name) / Utf8Path(name + ".bin")));
  }
  std::ofstream(dir_.path() / "taken", std::ios::binary) << "a file";
  // MakeDirectory fails where a file has the name, and does not create missing parents.
  EXPECT_FALSE(platform::MakeDirectory(Name("taken")));
  EXPECT_FALSE(platform::MakeDirectory(Name("no parent/child")));
  EXPECT_FALSE(fs::exists(dir_.path() / "no parent"));
}

TEST(FileNames, PathOfAUtf8NameIsThatName) {
  for (const std::string& name : kNames) EXPECT_EQ(platform::PathFromUtf8(name), Utf8Path(name));
}

}  // namespace
