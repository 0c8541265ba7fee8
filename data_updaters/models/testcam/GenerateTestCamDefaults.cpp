// Writes the factory data of the test camera models (see
// data_updaters/defaults/README.md):
//   testcam_defaults_generator OUT_DIR
// The three TestCam01 layouts (structure 1.0, shared by TestCam02 and TestCam03,
// then 2.0 and 3.0), a mode-defaults image for every test row that has one and
// the forced-defaults CSV of TestCam01 structure 2.0.

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "data_updaters/CalibDefinition.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/CalibFactoryData.h"
#include "data_updaters/models/tv450/Tv450Definitions.h"
#include "data_updaters/models/tv450/Tv450Family.h"

namespace {

std::vector<FactoryField> Listed(const calib_field_t* field, const std::set<std::string>& left_out,
                                 const std::string& renamed_from = {},
                                 const std::string& renamed_to = {}) {
  std::vector<FactoryField> list;
  for (; field->descriptor != 0; ++field) {
    const std::string name = field->name;
    if (left_out.contains(name)) continue;
    list.push_back({name == renamed_from ? renamed_to : name, field->descriptor & 0xFF,
                    (field->descriptor >> 12) & 0xF, field->value,
                    field->comment != nullptr ? field->comment : ""});
  }
  return list;
}

const calib_field_t* Tv450Words() {
  const calib_field_t* field = kTv450FieldTemplate;
  while (field->descriptor != 0) ++field;
  return field + 1;
}

// The test models name the 1.85 V supply "Vdd1.8A": a field name holding a point.
std::vector<FactoryField> TestCamWords() {
  return Listed(Tv450Words(), {}, "Vdd1_8A", "Vdd1.8A");
}

// The first four rows of the summary grid without "VPC", as a summary CSV of
// page 0 would show them: the fields whose new defaults win in the 1.0 to 2.0 step.
std::string ForcedDefaultsCsv(const FactoryTemplate& fields,
                              const std::vector<FactorySetting>& settings) {
  const std::vector<std::string> cells = {
      "297 PGA_GAIN_T",    "124 PGA_GAIN_B",    " 51 VRAMP_SLOPE", "VRD",
      "269 CNT_INT_T",     " 96 CNT_INT_B",     " 44 DIG_GAIN",    "VLDC",
      "158 V_CLIP_SIG_LG", "152 V_CLIP_SIG_HG", "139 V_CLIP_EN",   "VRF",
      "146 V_CLIP_RST_LG", "140 V_CLIP_RST_HG", "134 I_DRIV_CLIP", "VPC",
  };
  const std::vector<uint16_t> grid = FactoryGrid(fields, cells);
  const CalibDefinition definition = {.class_name = "RegTestCam01_V2_0_Def",
                                      .family = &kTv450Family,
                                      .field_template = fields.Fields().data(),
                                      .fields_count = static_cast<uint32_t>(fields.Fields().size()),
                                      .scheme = &kCalibSchemeA,
                                      .pages_count = 128,
                                      .grid = grid.data(),
                                      .rows = 4,
                                      .columns = 4,
                                      .cell_base = 22};
  std::vector<calib_data_entry> items;
  CalibDefinitionGetCalibData(definition, FactoryPageFields(fields, 0, settings).data(), items,
                              true);
  std::string csv = "Mode ID,Name,Value,Unit\r\n";
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t column = 0; column < 4; ++column) {
      const calib_data_entry& item = items[column * 4 + row];
      if (item.name == "VPC") continue;
      csv += "0x5A00," + item.name + "," + item.value + "," + item.unit + "\r\n";
    }
  }
  return csv;
}

void WriteTestCams(const std::string& dir) {
  const std::vector<FactoryField> words = TestCamWords();

  // Structure 1.0: the TV450 layout.
  const FactoryTemplate v10(Listed(kTv450FieldTemplate, {}), words);
  v10.Expect(123, 384, 40, 165);
  // Structure 2.0 drops the test pins, the slow-clock phase, a multiplexer
  // enable and three reserved bits.
  const FactoryTemplate v20(
      Listed(kTv450FieldTemplate,
             {"378 No use", "363 CLKL_CTR<3:0>", "313 MUX_2TO1_EN", "265 TANA2", "261 TANA1",
              "260 No use", "207 No use", " 91 TDIG2", " 86 TDIG1"}),
      words);
  v20.Expect(114, 358, 40, 156);
  // Structure 3.0 brings them back and adds dark rows, skipping and a test
  // pattern. Its chain is longer than the page leaves beside the words: the
  // last 20 chain bits lie under words 38 and 39, which are packed after the
  // chain and win, so a reserved field holds them.
  std::vector<FactoryField> chain30 = Listed(kTv450FieldTemplate, {"  0 No use"});
  FactoryAppend(chain30, {{" 40 DARK_ROW_CTR", 6, 0, 4, "Dark rows read before the image"},
                          {" 32 ROW_SKIP", 8, 0, 0},
                          {" 26 COL_SKIP", 6, 0, 0},
                          {" 20 TEST_PAT_SEL", 6, 0, 0},
                          {"  0 No use under words", 20, 0, 0}});
  const FactoryTemplate v30(chain30, words);
  v30.Expect(127, 404, 40, 169);
  WriteFactoryFile(dir, "TestCam_Template.inc", FactoryTemplateText(v10));
  WriteFactoryFile(dir, "TestCam01_V2_0_Template.inc", FactoryTemplateText(v20));
  WriteFactoryFile(dir, "TestCam01_V3_0_Template.inc", FactoryTemplateText(v30));

  const auto write = [&](const FactoryTemplate& fields,
                         const std::vector<FactoryVersion>& versions) {
    WriteFactoryVersions(dir, fields, 128, kSchemeAPageSize, PackSchemeA, versions);
  };
  // TestCam01: every structure brings its own gains, reference voltage, HDR gain
  // and a per-mode test value.
  write(v10, {{"TestCam01_V1_0.bin",
               {{"297 PGA_GAIN_T", 9},
                {"124 PGA_GAIN_B", 9},
                {"VRD", 1450},
                {"HDR_GAIN", 4000},
                {"_TM1", 10, 1}}}});
  const std::vector<FactorySetting> v20_settings = {{"297 PGA_GAIN_T", 11}, {"124 PGA_GAIN_B", 11},
                                                    {"VRD", 1500},          {" 51 VRAMP_SLOPE", 30},
                                                    {"HDR_GAIN", 4200},     {"_TM1", 20, 1}};
  write(v20, {{"TestCam01_V2_0.bin", v20_settings}});
  write(v30, {{"TestCam01_V3_0.bin",
               {{"297 PGA_GAIN_T", 13},
                {"124 PGA_GAIN_B", 13},
                {"VRD", 1550},
                {" 51 VRAMP_SLOPE", 30},
                {"HDR_GAIN", 4400},
                {" 40 DARK_ROW_CTR", 8},
                {"_TM1", 30, 1}}}});
  // TestCam02 and TestCam03 keep the 1.0 layout through defaults 0 and 1.
  write(v10, {{"TestCam02_V2_0.bin",
               {{"297 PGA_GAIN_T", 11}, {"124 PGA_GAIN_B", 11}, {"FFC_OT", 1000}, {"_TM1", 10, 1}}},
              {"TestCam02_V2_1.bin", {{"VRD", 1520}, {"FFC_OT", 1010}, {"FFC_GAIN", 33000}}}});
  write(v10, {{"TestCam03_V2_0.bin",
               {{"297 PGA_GAIN_T", 11},
                {"124 PGA_GAIN_B", 11},
                {" 51 VRAMP_SLOPE", 29},
                {"HDR_GAIN", 4300},
                {"_TM1", 10, 1}}},
              {"TestCam03_V2_1.bin",
               {{" 51 VRAMP_SLOPE", 33},
                {"VDRL", 100},
                {"HDR_GAIN", 4600},
                {"VRD", 1600},
                {"318 SER_BIN_EN", 0},
                {"269 CNT_INT_T", Tv450CounterEncode(-600)}}}});

  WriteFactoryFile(dir, "TestCam01_V2_0_ForcedDefaults.csv", ForcedDefaultsCsv(v20, v20_settings));
}
}  // namespace

int main(int argc, char** argv) {
  return FactoryMain(argc, argv, WriteTestCams);
}
