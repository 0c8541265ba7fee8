// Writes the factory data of the TR083 cameras (see data_updaters/defaults/README.md):
//   tr083_defaults_generator OUT_DIR
// For the "Q4-RSE" and the "Q9-RSE" sensors: the field template and the summary
// grid as C initializer lists, and one mode-defaults image per defaults version
// (the packed camera modes table, every page naming its own mode).

#include <cstdio>
#include <string>
#include <vector>

#include "Tr083FactoryFields.h"
#include "Tr083Family.h"
#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/CalibFactoryData.h"

namespace {

void WriteQ4Rse(const std::string& dir) {
  std::vector<FactoryField> chain = Tr083NamedChain(6, 7, Tr083CounterEncode(1024));
  const std::vector<std::string> named = FactoryNames(chain);
  const std::vector<FactoryField> trims = FactoryBlock("DAC_TRIM%u", 8, 4, 0, 8);
  const std::vector<FactoryField> channels = FactoryBlock("LVDS_CH%02u_EN", 16, 1, 0, 1);
  FactoryAppend(chain, trims);
  FactoryAppend(chain, channels);
  FactoryAppend(chain, FactoryBlock("ROI%u_EN", 12, 1));
  FactoryFillChain(chain, 85, 256);
  const FactoryTemplate fields(NumberedChain(chain, 256), Tr083Words());
  fields.Expect(85, 256, 40, 127);
  WriteFactoryFile(dir, "TR083_Q4_RSE_Template.inc", FactoryTemplateText(fields));

  std::vector<std::string> chain_cells = named;
  for (const auto* block : {&trims, &channels})
    for (const std::string& name : FactoryNames(*block)) chain_cells.push_back(name);
  WriteFactoryFile(
      dir, "TR083_Q4_RSE_Grid.inc",
      FactoryGridText(FactoryGrid(fields, FactoryGridCells(chain_cells, Tr083WordColumn(), 3, 1)),
                      4));

  const uint32_t counter_1024 = Tr083CounterEncode(1024);
  const uint32_t counter_1100 = Tr083CounterEncode(1100);
  WriteFactoryVersions(
      dir, fields, 128, kSchemeAPageSize, PackSchemeA,
      {
          {"TR083_Q4_RSE_V2_0.bin",
           {{"PGA_GAIN_T", 7},  // gain 1.0
            {"PGA_GAIN_B", 7},
            {"CNT_INT_T", counter_1024},
            {"CNT_INT_B", counter_1024},
            {"_TM2", 0, 1}}},  // the page number
          {"TR083_Q4_RSE_V2_1.bin", {{"VRAMP_SLOPE", 26}}},
          {"TR083_Q4_RSE_V3_0.bin",
           {{"CNT_INT_T", counter_1100}, {"CNT_INT_B", counter_1100}, {"FFC_GAIN", 33000}}},
          {"TR083_Q4_RSE_V3_1.bin", {{"HDR_GAIN", 4400}}},
          {"TR083_Q4_RSE_V3_2.bin", {{"VLDC", 2050}}},
          {"TR083_Q4_RSE_V3_3.bin", {{"I_COMP", 6}}},
          {"TR083_Q4_RSE_V3_4.bin", {{"GAIN_DB", 50}}},
          {"TR083_Q4_RSE_V3_5.bin", {{"BLACK_LEVEL", 0xFFE0}}},  // -32
          {"TR083_Q4_RSE_V3_6.bin", {{"FFC_OT", 1024}}},
          {"TR083_Q4_RSE_V3_7.bin", {{"FFC_OB", 1024}}},
          {"TR083_Q4_RSE_V3_8.bin", {{"I_LVDS", 3}}},
          {"TR083_Q4_RSE_V3_9.bin", {{"PGA_GAIN_T", 9}, {"PGA_GAIN_B", 9}}},  // 1.2
      });
}

void WriteQ9Rse(const std::string& dir) {
  std::vector<FactoryField> chain = Tr083NamedChain(3, 4, Tr083CounterEncode(1024));
  chain.resize(42);  // the smaller sensor has no DDR, ramp select or serializer fields
  const std::vector<std::string> named = FactoryNames(chain);
  FactoryFillChain(chain, 43, 256);
  const FactoryTemplate fields(NumberedChain(chain, 256), Tr083Words());
  fields.Expect(43, 256, 40, 85);
  WriteFactoryFile(dir, "TR083_Q9_RSE_Template.inc", FactoryTemplateText(fields));

  // Two chain columns and two word columns; the mode identifier opens the word
  // cells, so the grid ends with another word.
  std::vector<std::string> chain_cells = named;
  chain_cells.resize(48);
  std::vector<std::string> word_cells = {"Mode_ID", "", "", "", "", "", "", "", ""};
  for (const FactoryField& word : Tr083Words())
    if (word.name != "Mode_ID") word_cells.push_back(word.name);
  WriteFactoryFile(
      dir, "TR083_Q9_RSE_Grid.inc",
      FactoryGridText(FactoryGrid(fields, FactoryGridCells(chain_cells, word_cells, 2, 2)), 4));

  const uint32_t counter_1024 = Tr083CounterEncode(1024);
  WriteFactoryVersions(dir, fields, 128, kSchemeAPageSize, PackSchemeA,
                       {
                           {"TR083_Q9_RSE_V2_0.bin",
                            {{"PGA_GAIN_T", 4},  // gain 1.29
                             {"PGA_GAIN_B", 4},
                             {"CNT_INT_T", counter_1024},
                             {"CNT_INT_B", counter_1024},
                             {"_TM2", 0, 1}}},
                           {"TR083_Q9_RSE_V2_1.bin",
                            {{"PGA_GAIN_T", 1}, {"PGA_GAIN_B", 1}, {"VRD", 1520}}},  // gain 1.85
                       });
}

void WriteTr083(const std::string& dir) {
  WriteQ4Rse(dir);
  WriteQ9Rse(dir);
}

}  // namespace

int main(int argc, char** argv) {
  return FactoryMain(argc, argv, WriteTr083);
}
