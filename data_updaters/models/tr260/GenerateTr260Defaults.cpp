// Writes the factory data of the TR260 cameras (see data_updaters/defaults/README.md):
//   tr260_defaults_generator OUT_DIR
// The field template and the summary grid as C initializer lists, and one
// mode-defaults image per structure and defaults version.

#include <cstdio>
#include <string>
#include <vector>

#include "data_updaters/CalibPacking.h"
#include "data_updaters/models/CalibFactoryData.h"
#include "data_updaters/models/tr083/Tr083FactoryFields.h"
#include "data_updaters/models/tr083/Tr083Family.h"

namespace {

void WriteTr260(const std::string& dir) {
  // The TR083 registers, with column offsets and row delays of the larger sensor.
  std::vector<FactoryField> chain = Tr083NamedChain(6, 7, Tr083CounterEncode(1024));
  std::vector<std::string> chain_cells = FactoryNames(chain);
  const std::vector<FactoryField> trims = FactoryBlock("DAC_TRIM%u", 8, 4, 0, 8);
  const std::vector<FactoryField> channels = FactoryBlock("LVDS_CH%02u_EN", 16, 1, 0, 1);
  for (const auto* block : {&trims, &channels}) {
    FactoryAppend(chain, *block);
    for (const std::string& name : FactoryNames(*block)) chain_cells.push_back(name);
  }
  FactoryAppend(chain, FactoryBlock("COL_OFFS%u", 8, 8, 0, 16));
  FactoryAppend(chain, FactoryBlock("ROW_DLY%u", 2, 6, 0, 4));
  FactoryFillChain(chain, 83, 384);
  const FactoryTemplate fields(NumberedChain(chain, 384), Tr083Words());
  fields.Expect(83, 384, 40, 125);
  WriteFactoryFile(dir, "TR260_Template.inc", FactoryTemplateText(fields));
  WriteFactoryFile(
      dir, "TR260_Grid.inc",
      FactoryGridText(FactoryGrid(fields, FactoryGridCells(chain_cells, Tr083WordColumn(), 3, 1)),
                      4));

  WriteFactoryVersions(dir, fields, 128, kSchemeAPageSize, PackSchemeA,
                       {
                           {"TR260_V2_0.bin",
                            {{"COL_OFFS0", 16, 1},  // column offsets trimmed per mode
                             {"_TM2", 0, 1}}},
                           {"TR260_V2_1.bin", {{"VRAMP_SLOPE", 28}, {"HDR_GAIN", 4350}}},
                           {"TR260_V3_0.bin",
                            {{"CNT_INT_T", Tr083CounterEncode(1200)},
                             {"CNT_INT_B", Tr083CounterEncode(1200)},
                             {"VRD", 1550},
                             {"FFC_GAIN", 32000}}},
                       });
}
}  // namespace

int main(int argc, char** argv) {
  return FactoryMain(argc, argv, WriteTr260);
}
