// The EEPROM image, its data areas and its partition record.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CalibTestImages.h"
#include "CalibTestSupport.h"
#include "data_updaters/CalibDataPage.h"
#include "data_updaters/CalibDataStructureConverter.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/RecordingConsole.h"

namespace {

using calibtest::ErrorText;
using testsupport::TempDir;

// Copies `size` bytes of data type `type` out of the cache. The defaults read the whole cache,
// since type 1 maps to offset 0 and size 0x10000. Type 3 starts at 0xFE00, so Cache(converter, 3,
// 512) reads up to 0xFE00 + 512 = 0x10000, exactly the cache end.
std::vector<uint8_t> Cache(CalibDataStructureConverter& converter, uint32_t type = 1,
                           uint32_t size = 0x10000) {
  std::vector<uint8_t> bytes(size);
  converter.GetRawData(bytes.data(), size, type);
  return bytes;
}

// The two versions as the partition reports them; 77 where it reports none.
std::pair<int, int> ReportedVersions(CalibDataStructureConverter& converter) {
  // The sentinel must differ from every stored byte the cases use (9, 0, 0xFF), so an untouched
  // out-parameter can be told apart from a reported version.
  uint8_t structure = 77;
  uint8_t defaults = 77;
  converter.GetCalibrationDataStructureVersion(structure);
  converter.GetCameraModeDefaultsVersion(defaults);
  return {structure, defaults};
}

// Allocation alone fills the cache with 0xFF, so the record has no valid magic. Neither getter
// writes its out-parameter, and the update flag reads 0.
TEST(CalibDataModel, FreshCacheReadsAsErasedWithoutPartitionOrVersions) {
  CalibDataStructureConverter converter;
  converter.AllocateCacheIfNeeded();
  const std::vector<uint8_t> bytes = Cache(converter, 3, 256);
  EXPECT_EQ(bytes, std::vector<uint8_t>(256, 0xFF));
  EXPECT_FALSE(converter.IsPartitionValid());
  EXPECT_EQ(ReportedVersions(converter), std::make_pair(77, 77));
  EXPECT_EQ(converter.GetUpdateInProgressFlag(), 0);
}

TEST(CalibDataModel, CreatePartitionWritesTheFreshRecordAndNothingElse) {
  CalibDataStructureConverter converter;
  // CreatePartition is called without AllocateCacheIfNeeded, and Cache then succeeds, so it
  // allocates the cache itself when needed.
  converter.CreatePartition();
  const std::vector<uint8_t> area = Cache(converter, 3, 256);
  std::vector<uint8_t> expected(256, 0xFF);
  // The first 180 bytes of the 256-byte record are zeroed and the rest stay erased; byte 6 holds
  // that same count, 180.
  std::fill(expected.begin(), expected.begin() + 180, 0);
  // Bytes 0 and 1 are the magic that IsPartitionValid checks (see the short-file test). Bytes 116
  // and 117 stay 0xFF, so both version getters still report none.
  const std::pair<size_t, uint8_t> bytes[] = {
      {0, 0xCA},   {1, 0x1B},   {6, 180},    {8, 3},      {113, 0x40}, {116, 0xFF},
      {117, 0xFF}, {121, 0xFE}, {125, 0x01}, {133, 0xFF}, {137, 0x01},
  };
  for (const auto& [offset, value] : bytes) expected[offset] = value;
  EXPECT_EQ(area, expected);
  EXPECT_TRUE(converter.IsPartitionValid());
  EXPECT_EQ(ReportedVersions(converter), std::make_pair(77, 77));
  EXPECT_EQ(converter.GetUpdateInProgressFlag(), 0);
  // The last area stays as it was.
  const std::vector<uint8_t> tail = Cache(converter, 3, 512);
  EXPECT_EQ(std::vector<uint8_t>(tail.begin() + 256, tail.end()), std::vector<uint8_t>(256, 0xFF));
}

// A stored byte is written to both version slots; the two flags say whether each getter is
// expected to report it or leave the sentinel.
struct VersionByteCase {
  const char* name;
  uint8_t stored;
  bool structure_reported;
  bool defaults_reported;
};

// gtest uses this overload to print the case name in test names and failure output instead of raw
// struct bytes.
void PrintTo(const VersionByteCase& c, std::ostream* os) {
  *os << c.name;
}

class CalibVersionBytes : public testing::TestWithParam<VersionByteCase> {};

TEST_P(CalibVersionBytes, ReadBackFollowsTheByteRules) {
  const VersionByteCase& c = GetParam();
  CalibDataStructureConverter converter;
  converter.CreatePartition();
  // Both setters receive the same byte, so each case checks the structure rule and the defaults
  // rule on one value.
  converter.SetCalibrationDataStructureVersion(c.stored);
  converter.SetCameraModeDefaultsVersion(c.stored);
  const std::vector<uint8_t> area = Cache(converter, 3, 256);
  // Offset 116 holds the structure version and 117 the defaults version, as the string setter
  // below also shows.
  EXPECT_EQ(area[116], c.stored);
  EXPECT_EQ(area[117], c.stored);
  // The getters apply different rules: 9 is reported by both, 0 only by the defaults getter, and
  // 0xFF, the erased value, by neither.
  EXPECT_EQ(ReportedVersions(converter), std::make_pair(c.structure_reported ? c.stored : 77,
                                                        c.defaults_reported ? c.stored : 77));
}

INSTANTIATE_TEST_SUITE_P(Bytes, CalibVersionBytes,
                         testing::Values(VersionByteCase{"Nine", 9, true, true},
                                         VersionByteCase{"Zero", 0, false, true},
                                         VersionByteCase{"Erased", 0xFF, false, false}));

// The flag lives at byte 42 of the record. Storing 0xFF reads back as 0, so an erased flag counts
// as clear.
TEST(CalibDataModel, UpdateInProgressFlagIsStoredInTheRecord) {
  CalibDataStructureConverter converter;
  converter.CreatePartition();
  converter.SetUpdateInProgressFlag(1);
  EXPECT_EQ(Cache(converter, 3, 256)[42], 1);
  EXPECT_EQ(converter.GetUpdateInProgressFlag(), 1);
  converter.SetUpdateInProgressFlag(0xFF);
  EXPECT_EQ(converter.GetUpdateInProgressFlag(), 0);
}

// "02.01" splits at the dot: major 2 goes to byte 116 and minor 1 to byte 117. The converter's own
// structure and defaults versions are updated too.
TEST(CalibDataModel, CalibDataVersionStringSetsBothBytesAndTheObject) {
  CalibDataStructureConverter converter;
  converter.CreatePartition();
  converter.SetCameraCalibDataVersion("02.01");
  const std::vector<uint8_t> area = Cache(converter, 3, 256);
  EXPECT_EQ(area[116], 2);
  EXPECT_EQ(area[117], 1);
  EXPECT_EQ(converter.GetStructureVersion(), 2);
  EXPECT_EQ(converter.GetDefaultsVersion(), 1);
}

TEST(CalibDataModel, CalibDataVersionStringRefusals) {
  CalibDataStructureConverter without_cache;
  // The cache check comes first, so even a well-formed string is refused before any parsing.
  EXPECT_EQ(ErrorText([&] { without_cache.SetCameraCalibDataVersion("02.01"); }),
            "SetCameraCalibDataVersion - Raw data cache not allocated");
  CalibDataStructureConverter converter;
  converter.CreatePartition();
  EXPECT_EQ(ErrorText([&] { converter.SetCameraCalibDataVersion(nullptr); }),
            "SetCameraCalibDataVersion - Version is null");
  // The three shapes fail on format: no dot, a third part, and nothing at all. None of them is
  // echoed in the message.
  for (const char* version : {"0201", "02.01.03", ""}) {
    EXPECT_EQ(ErrorText([&] { converter.SetCameraCalibDataVersion(version); }),
              "SetCameraDataVersion - Version string does not contain major/minor definition")
        << version;
  }
  // A non-numeric part gets past the shape check and is reported with the text in parentheses.
  EXPECT_EQ(ErrorText([&] { converter.SetCameraCalibDataVersion("ab.01"); }),
            "SetCameraDataVersion - Version string does not contain major/minor definition "
            "(ab.01)");
}

// The record keeps each version number in a byte: a larger one is refused, not
// stored cut to its low byte.
TEST(CalibDataModel, CalibDataVersionNumbersMustFitTheRecord) {
  // "255.0" is the largest accepted major and sets the state that every refused string below must
  // leave alone.
  CalibDataStructureConverter converter;
  converter.CreatePartition();
  converter.SetCameraCalibDataVersion("255.0");
  EXPECT_EQ(converter.GetStructureVersion(), 255);
  // A minor of 300, a major of 256 and a negative major each fail. They get the same format
  // message with the text appended.
  for (const char* version : {"02.300", "256.01", "-1.0"}) {
    EXPECT_EQ(ErrorText([&] { converter.SetCameraCalibDataVersion(version); }),
              std::string("SetCameraDataVersion - Version string does not contain major/minor "
                          "definition (") +
                  version + ")");
    // After each refusal the versions stay 255 and 0, so a refused string writes nothing to the
    // record or the object.
    EXPECT_EQ(converter.GetStructureVersion(), 255) << version;
    EXPECT_EQ(converter.GetDefaultsVersion(), 0) << version;
  }
}

// A converter that never allocated its cache is used here. Each accessor is paired with its name
// because the expected text is that name followed by the shared suffix.
TEST(CalibDataModel, VersionAccessorsNeedTheCache) {
  CalibDataStructureConverter converter;
  uint8_t version = 0;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"SetCalibrationDataStructureVersion",
       [&] { converter.SetCalibrationDataStructureVersion(1); }},
      {"GetCalibrationDataStructureVersion",
       [&] { converter.GetCalibrationDataStructureVersion(version); }},
      {"SetCameraModeDefaultsVersion", [&] { converter.SetCameraModeDefaultsVersion(1); }},
      {"GetCameraModeDefaultsVersion", [&] { converter.GetCameraModeDefaultsVersion(version); }},
      {"SetUpdateInProgressFlag", [&] { converter.SetUpdateInProgressFlag(1); }},
      {"GetUpdateInProgressFlag", [&] { converter.GetUpdateInProgressFlag(); }},
  };
  for (const auto& [name, call] : calls)
    EXPECT_EQ(ErrorText(call), std::string(name) + " - Raw data cache not allocated");
}

// Holds a version to test, the inclusive bounds `from` and `to`, and whether the version should
// fall inside them.
struct RangeCase {
  const char* version;
  const char* from;
  const char* to;
  bool in_range;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
  *os << "\"" << c.version << "\" in " << c.from << ".." << c.to;
}

class CalibVersionRange : public testing::TestWithParam<RangeCase> {};

// Parts are compared as numbers, major first and then minor. For example, "03.100" has minor 100 >
// 99, so it lies above 03.99 even though the text sorts lower.
TEST_P(CalibVersionRange, ComparesMajorThenMinor) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(CalibDataStructureConverter::IsVersionInRange(c.version, c.from, c.to), c.in_range);
}

// Both bounds are inclusive ("01.30" and "01.40" are in). Leading zeros do not matter ("1.4"
// equals "01.04"). A string without a dot still counts by its major part ("4"). An empty string
// equals 00.00 and nothing else.
INSTANTIATE_TEST_SUITE_P(Cases, CalibVersionRange,
                         testing::Values(RangeCase{"01.40", "01.30", "01.40", true},
                                         RangeCase{"01.41", "01.30", "01.40", false},
                                         RangeCase{"01.30", "01.30", "01.40", true},
                                         RangeCase{"01.29", "01.30", "01.40", false},
                                         RangeCase{"1.4", "01.04", "01.04", true},
                                         RangeCase{"02.00", "01.02", "03.99", true},
                                         RangeCase{"03.100", "01.02", "03.99", false},
                                         RangeCase{"4", "03.99", "04.00", true},
                                         RangeCase{"", "00.00", "00.00", true},
                                         RangeCase{"", "01.02", "03.99", false}));

// Each null argument is reported with its own message, so a caller can tell which argument was
// missing.
TEST(CalibDataModel, VersionRangeAndSplitRefuseNullTexts) {
  using C = CalibDataStructureConverter;
  int32_t major = 0;
  int32_t minor = 0;
  EXPECT_EQ(ErrorText([] { C::IsVersionInRange(nullptr, "1.0", "1.0"); }),
            "IsVersionInRange ERROR - Invalid current version string");
  EXPECT_EQ(ErrorText([] { C::IsVersionInRange("1.0", nullptr, "1.0"); }),
            "IsVersionInRange ERROR - ThrowCDSError invalid version from string");
  EXPECT_EQ(ErrorText([] { C::IsVersionInRange("1.0", "1.0", nullptr); }),
            "IsVersionInRange ERROR - Invalid version to string");
  EXPECT_EQ(ErrorText([&] { C::SplitVersionString(nullptr, &major, &minor); }),
            "SplitVersionString ERROR - Invalid version string");
  EXPECT_EQ(ErrorText([&] { C::SplitVersionString("1.0", nullptr, &minor); }),
            "SplitVersionString ERROR - Invalid major version pointer");
  EXPECT_EQ(ErrorText([&] { C::SplitVersionString("1.0", &major, nullptr); }),
            "SplitVersionString ERROR - Invalid minor version pointer");
  // "03.15" splits into the integers 3 and 15; leading zeros are dropped.
  C::SplitVersionString("03.15", &major, &minor);
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 15);
}

TEST(CalibDataModel, DataTypesMapToTheirAreas) {
  // Type 1 is the whole cache. Type 2 is everything below 0xFF00, which contains the type 3 record
  // at 0xFE00..0xFEFF. Type 4 is the first 0x4000 bytes.
  const struct {
    uint32_t type, offset, size;
  } areas[] = {{1, 0, 0x10000}, {2, 0, 0xFF00}, {3, 0xFE00, 0x100}, {4, 0, 0x4000}};
  for (const auto& area : areas) {
    // Both out-values start at 1, so a result of offset 0 proves the function wrote them.
    uint32_t offset = 1;
    uint32_t size = 1;
    CalibDataStructureConverter::GetDataTypeDescription(area.type, &offset, &size);
    EXPECT_EQ(offset, area.offset) << area.type;
    EXPECT_EQ(size, area.size) << area.type;
  }
  uint32_t value = 0;
  EXPECT_EQ(
      ErrorText([&] { CalibDataStructureConverter::GetDataTypeDescription(5, &value, &value); }),
      "GetDataTypeDescription - Unknown data type selected (5)");
  EXPECT_EQ(
      ErrorText([&] { CalibDataStructureConverter::GetDataTypeDescription(1, nullptr, &value); }),
      "GetDataTypeDescription - Partition base is null");
  EXPECT_EQ(
      ErrorText([&] { CalibDataStructureConverter::GetDataTypeDescription(1, &value, nullptr); }),
      "GetDataTypeDescription - Partition size is null");
  EXPECT_EQ(ErrorText([] { CalibDataStructureConverter::GetCameraModesTableDataInfo(nullptr); }),
            "GetCameraModesTableDataInfo - Partition info is null");
  // The helper fills in offset and size to match type 2 and leaves `reserved` (1234) as it was.
  CalibDataInfo info{0, 0, 1234};
  CalibDataStructureConverter::GetCameraModesAndPartitionDataInfo(&info);
  EXPECT_EQ(info.offset, 0u);
  EXPECT_EQ(info.size, 0xFF00u);
  EXPECT_EQ(info.reserved, 1234u);
}

TEST(CalibDataModel, ReadRawDataRefusesAFileLargerThanItsArea) {
  TempDir dir;
  const auto file = dir.path() / "big.bin";
  // 70000 bytes exceed the 65536-byte type 1 area. The message reports both sizes.
  calibtest::WriteFileText(file, std::string(70000, 'x'));
  CalibDataStructureConverter converter;
  EXPECT_EQ(ErrorText([&] { converter.ReadRawData(file.string().c_str(), 1); }),
            "ReadRawData - Failed to open file (expected 65536, read 70000)");
  EXPECT_EQ(ErrorText([&] { converter.ReadRawData((dir.path() / "none").string().c_str(), 1); }),
            "ReadRawData - Failed to open file (" + (dir.path() / "none").string() + ")");
  EXPECT_EQ(ErrorText([&] { converter.ReadRawData(nullptr, 1); }),
            "ReadRawData - File name is not defined");
  // An unknown type is reported in GetDataTypeDescription's own words, because ReadRawData
  // resolves the area through it.
  EXPECT_EQ(ErrorText([&] { converter.ReadRawData(file.string().c_str(), 5); }),
            "GetDataTypeDescription - Unknown data type selected (5)");
}

TEST(CalibDataModel, ShortPartitionFileFillsTheStartOfItsArea) {
  TempDir dir;
  const auto file = dir.path() / "partition.bin";
  // Only bytes 0 and 1 carry the magic; the other 98 bytes are zero.
  std::string bytes(100, '\0');
  bytes[0] = '\xCA';
  bytes[1] = '\x1B';
  calibtest::WriteFileText(file, bytes);
  CalibDataStructureConverter converter;  // no model: the partition needs none
  converter.ReadRawData(file.string().c_str(), 3);
  const std::vector<uint8_t> area = Cache(converter, 3, 256);
  // A file shorter than its area fills only the start. The remaining 156 bytes keep the 0xFF from
  // allocation, and the magic alone makes the partition valid.
  EXPECT_EQ(std::vector<uint8_t>(area.begin(), area.begin() + 100),
            std::vector<uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(std::vector<uint8_t>(area.begin() + 100, area.end()), std::vector<uint8_t>(156, 0xFF));
  EXPECT_TRUE(converter.IsPartitionValid());
}

TEST(CalibDataModel, SetRawDataSizeRules) {
  CalibDataStructureConverter converter;
  const std::vector<uint8_t> big(0x10001, 0x11);
  // For type 3 the size must equal the area exactly: 65536 against 256 is refused even though it
  // fits in the cache.
  EXPECT_EQ(ErrorText([&] { converter.SetRawData(big.data(), 0x10000, 3); }),
            "SetRawData - unexpected data size - current 65536, expected 256");
  EXPECT_EQ(ErrorText([&] { converter.SetRawData(nullptr, 1, 3); }),
            "SetRawData - Data pointer is null");
  EXPECT_EQ(ErrorText([&] { converter.SetRawData(big.data(), 0, 3); }),
            "SetRawData - Data size is zero");
  // The modes table alone is bounded only by the cache.
  EXPECT_EQ(ErrorText([&] { converter.SetRawData(big.data(), 0x10001, 4); }),
            "SetRawData - New data are out of bounds of camera memory space (65537 is bigger "
            "than 65536)");
  calibtest::ConfigureTv450(converter);
  // 20000 bytes exceed type 4's 0x4000 (16384) area but are accepted. With a model configured, the
  // write also builds the 128 pages.
  converter.SetRawData(big.data(), 20000, 4);
  const std::vector<uint8_t> cache = Cache(converter);
  EXPECT_EQ(std::count(cache.begin(), cache.begin() + 20000, 0x11), 20000);
  // The byte right after the copied data stays erased, so exactly 20000 bytes were written.
  EXPECT_EQ(cache[20000], 0xFF);
  EXPECT_EQ(converter.GetPages().size(), 128u);
}

TEST(CalibDataModel, GetAndWriteRawDataRefusals) {
  TempDir dir;
  CalibDataStructureConverter converter;
  uint8_t buffer[600];
  // Both calls run before any allocation, so each reports the missing cache rather than its
  // arguments.
  EXPECT_EQ(ErrorText([&] { converter.GetRawData(buffer, 10, 3); }),
            "GetRawData - Data cache was not allocated");
  EXPECT_EQ(ErrorText([&] { converter.WriteRawData((dir.path() / "x").string().c_str(), 3); }),
            "WriteRawData - Data cache was not allocated");
  converter.AllocateCacheIfNeeded();
  EXPECT_EQ(ErrorText([&] { converter.GetRawData(nullptr, 10, 3); }),
            "GetRawData - Data buffer is null");
  EXPECT_EQ(ErrorText([&] { converter.GetRawData(buffer, 0, 3); }),
            "GetRawData - Data size is zero");
  // The bound is checked against the whole cache. Type 3 starts at 0xFE00 = 65024, and 65024 + 513
  // = 65537 > 65536.
  EXPECT_EQ(ErrorText([&] { converter.GetRawData(buffer, 513, 3); }),
            "GetRawData - New data are out of bounds of camera memory space (65537 is bigger "
            "than 65536)");
  EXPECT_EQ(ErrorText([&] { converter.WriteRawData(nullptr, 3); }),
            "WriteRawData - Data file is not defined");
  // The parent directory does not exist, so the file cannot be opened for writing.
  const auto unwritable = dir.path() / "missing" / "x.bin";
  EXPECT_EQ(ErrorText([&] { converter.WriteRawData(unwritable.string().c_str(), 3); }),
            "WriteRawData - Failed to open file (" + unwritable.string() + ")");
}

TEST(CalibDataModel, ModesAndPartitionImageLoadsVersionsAndPagesAndWritesBackWhole) {
  TempDir dir;
  const std::vector<uint8_t> image = calibtest::Tv450Image(1);
  const auto input = dir.path() / "in.bin";
  // Only the type 2 part of the image, 0xFF00 bytes, goes into the file. This includes the record
  // at 0xFE00.
  calibtest::WriteFileText(input, std::string(image.begin(), image.begin() + 0xFF00));
  CalibDataStructureConverter converter;
  calibtest::ConfigureTv450(converter);
  // Before the read, the defaults version comes from the configured CPU firmware. The read then
  // replaces both versions with those in the image's record.
  EXPECT_EQ(converter.GetDefaultsVersion(), 3);  // from the CPU firmware
  converter.ReadRawData(input.string().c_str(), 2);
  EXPECT_EQ(converter.GetStructureVersion(), 2);  // from the partition
  EXPECT_EQ(converter.GetDefaultsVersion(), 1);
  ASSERT_EQ(converter.GetPages().size(), 128u);
  // Reading raw data builds the pages but does not unpack them.
  EXPECT_TRUE(converter.GetPages()[0]->IsPacked());
  const std::vector<uint8_t> cache = Cache(converter);
  EXPECT_EQ(std::vector<uint8_t>(cache.begin(), cache.begin() + 0xFF00),
            std::vector<uint8_t>(image.begin(), image.begin() + 0xFF00));
  // The top 256 bytes of the cache are outside type 2, so they stay erased.
  EXPECT_EQ(std::vector<uint8_t>(cache.begin() + 0xFF00, cache.end()),
            std::vector<uint8_t>(256, 0xFF));
  const auto output = dir.path() / "out.bin";
  converter.WriteRawData(output.string().c_str(), 2);
  const std::vector<uint8_t> written = calibtest::ReadFileBytes(output);
  // Writing type 2 produces exactly the 0xFF00 bytes that were read, unchanged.
  EXPECT_EQ(written, std::vector<uint8_t>(image.begin(), image.begin() + 0xFF00));
}

// A record without its magic holds no versions, whatever its version bytes say:
// the pages load in the layout the converter was given, so an extraction that
// writes a fresh record afterwards names the layout the image holds.
TEST(CalibDataModel, RecordWithoutMagicGivesNoVersions) {
  std::vector<uint8_t> image = calibtest::DefaultsImage("TestCam01", 1, 0);
  // Changing byte 1 from 0x1B breaks the magic, while bytes 116 and 117 still name 3.0.
  image[0xFE00 + 1] = 0x14;
  image[0xFE00 + 116] = 3;  // TestCam01 3.0 has another layout
  image[0xFE00 + 117] = 0;
  CalibDataStructureConverter converter;
  // SetCameraCalibDataVersion needs an allocated cache (see the refusals test), so the cache is
  // allocated before the version is set.
  converter.AllocateCacheIfNeeded();
  converter.SetCameraModel("TestCam01");
  converter.SetCurrentCpuFirmwareVersion("01.30");
  converter.SetPreparedCpuFirmwareVersion("01.30");
  converter.SetCameraCalibDataVersion("01.00");
  converter.SetRawData(image.data(), static_cast<uint32_t>(image.size()), 1);
  EXPECT_FALSE(converter.IsPartitionValid());
  // The record is invalid, so the 3.0 bytes are ignored and the structure version stays at the 1
  // set from "01.00".
  EXPECT_EQ(converter.GetStructureVersion(), 1);
  converter.UnpackSensorModesData();
  // The fresh record leaves both version bytes at 0xFF, which reads as no version. The version is
  // therefore written again so the image names 1.0.
  converter.CreatePartition();
  converter.SetCameraCalibDataVersion("01.00");
  CalibDataStructureConverter reread;
  // The rewritten image is loaded into a second converter. It must unpack to the same field values
  // as the extraction, entry by entry.
  calibtest::LoadImage(reread, "TestCam01", "01.30", "01.30", calibtest::WholeImage(converter));
  reread.UnpackSensorModesData();
  const std::vector<calib_field_t>& extracted = converter.GetPages()[0]->unpacked_data;
  const std::vector<calib_field_t>& written = reread.GetPages()[0]->unpacked_data;
  ASSERT_EQ(written.size(), extracted.size());
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i].value, extracted[i].value) << i;
}

TEST(CalibDataModel, EditedFieldIsTheOnlyChangeOfAWrittenImage) {
  TempDir dir;
  const std::vector<uint8_t> image = calibtest::Tv450Image(2);
  CalibDataStructureConverter converter;
  calibtest::ConfigureTv450(converter);
  converter.SetRawData(image.data(), static_cast<uint32_t>(image.size()), 1);
  converter.UnpackSensorModesData();
  // Pages are 128 bytes and VRD sits at bytes 4 and 5 of its page, so page 5 puts it at offsets
  // 644 and 645.
  converter.SelectFieldsPage(5);
  converter.SelectFieldByName("VRD");
  converter.SetFieldValueInt32(1234);
  const auto output = dir.path() / "out.bin";
  // The write carries the unpacked edit into the file without an explicit pack or save call.
  converter.WriteRawData(output.string().c_str(), 1);
  std::vector<uint8_t> expected = image;
  // 1234 = 0x04D2 is stored low byte first: 0xD2, then 0x04. Every other byte must match the input
  // image.
  expected[5 * 128 + 4] = 1234 & 0xFF;
  expected[5 * 128 + 5] = 1234 >> 8;
  EXPECT_EQ(calibtest::ReadFileBytes(output), expected);
}

TEST(CalibDataModel, SetCameraModelRefusesUnknownModels) {
  CalibDataStructureConverter converter;
  EXPECT_EQ(ErrorText([&] { converter.SetCameraModel("NonExistingTestCam"); }),
            "SetCameraModel - Unknown camera model (NonExistingTestCam)");
  EXPECT_EQ(ErrorText([&] { converter.SetCameraModel(nullptr); }),
            "SetCameraModel - Model name is null");
  // A name that begins with a known model is accepted despite the 400 trailing characters. Only
  // its first 259 characters are kept.
  const std::string long_name = std::string(calibtest::kTv450W) + std::string(400, 'x');
  converter.SetCameraModel(long_name.c_str());
  EXPECT_EQ(converter.GetCameraModelName(), long_name.substr(0, 259));
}

TEST(CalibDataModel, ErrorTextsAlsoReachTheDebuggerChannel) {
  // The recorder captures debugger output while it is alive, so it must be created before the
  // failing call.
  testsupport::RecordingConsole recorder;
  CalibDataStructureConverter converter;
  const std::string text = ErrorText([&] { converter.SetCameraModel("NonExistingTestCam"); });
  ASSERT_EQ(recorder.lines.size(), 1u);
  // Each error text is also emitted once as a single line ending in a newline.
  EXPECT_EQ(recorder.lines[0], text + "\n");
}

}  // namespace

namespace {

// Unpacked sizes are given in bytes of calib_field_t entries: 48 bytes make two entries and 72
// make three.
TEST(CalibDataPageBuffers, AllocationZeroesAndCopiesAreBounded) {
  CalibDataPage page;
  EXPECT_TRUE(page.IsPacked());  // a new page starts packed
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // The setters refuse to run before AllocateBuffers, instead of growing the buffers themselves.
  EXPECT_EQ(ErrorText([&] { page.SetPackedData(bytes, 4); }),
            "SetPackedData - Packed data buffer was not allocated");
  const calib_field_t fields[2] = {{16, 7, "a", nullptr}, {16, 8, "b", nullptr}};
  EXPECT_EQ(ErrorText([&] { page.SetUnPackedData(fields, 24); }),
            "SetUnPackedData - Unpacked data buffer was not allocated.");
  EXPECT_EQ(ErrorText([&] { page.ReAllocUnapckedDataBuffer(48); }),
            "ReAllocUnapckedDataBuffer - Unpacked data buffer was not allocated");
  page.AllocateBuffers(4, 48);
  // AllocateBuffers zeroes both buffers: 4 packed bytes and two field entries.
  EXPECT_EQ(page.packed_data, std::vector<uint8_t>(4, 0));
  ASSERT_EQ(page.unpacked_data.size(), 2u);
  EXPECT_EQ(page.unpacked_data[1].value, 0u);
  EXPECT_EQ(ErrorText([&] { page.SetPackedData(nullptr, 4); }),
            "SetPackedData - Invalid data pointer.");
  // A copy may not be larger than the 4-byte buffer or empty.
  EXPECT_EQ(ErrorText([&] { page.SetPackedData(bytes, 5); }), "SetPackedData - Invalid data size.");
  EXPECT_EQ(ErrorText([&] { page.SetPackedData(bytes, 0); }), "SetPackedData - Invalid data size.");
  page.SetPackedData(bytes, 2);
  // Copying 2 bytes overwrites only the start of the buffer; bytes 2 and 3 keep their zeroes.
  EXPECT_EQ(page.packed_data, (std::vector<uint8_t>{1, 2, 0, 0}));
  // 72 bytes would be three entries, but the buffer holds only two.
  EXPECT_EQ(ErrorText([&] { page.SetUnPackedData(fields, 72); }),
            "SetUnPackedData - Invalid data size.");
  // Half an entry would leave half a name pointer behind.
  EXPECT_EQ(ErrorText([&] { page.SetUnPackedData(fields, 30); }),
            "SetUnPackedData - Invalid data size.");
  page.SetUnPackedData(fields, 48);
  EXPECT_STREQ(page.unpacked_data[1].name, "b");
  // Growing to three entries clears the entries already there: entry 1 loses its name "b".
  page.ReAllocUnapckedDataBuffer(72);
  EXPECT_EQ(page.unpacked_data.size(), 3u);
  EXPECT_EQ(page.unpacked_data[1].name, nullptr);
}

}  // namespace
