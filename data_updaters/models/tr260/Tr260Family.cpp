/*
 * Supplies the TR260 accessor family: the TR083 storage kinds with its own gain table.
 */
#include "Tr260Family.h"

#include "data_updaters/models/tr083/Tr083Family.h"

namespace {

const CalibGainTable& Tr260Gains() {
  // Built on the first call only; the TR083 end entry follows both segments.
  static const CalibGainTable table = [] {
    CalibGainTable built;
    CalibAddGainSegment(built, 5, 0.8, 0.2, 30, 1.0);
    CalibAddGainSegment(built, 24, 7.0, 0.5, 20, 1.0);
    Tr083AddGainEnd(built);
    return built;
  }();
  return table;
}

}  // namespace

constinit const CalibFamily kTr260Family = {"TR260", kTr083StorageKinds, Tr260Gains, false, false};
