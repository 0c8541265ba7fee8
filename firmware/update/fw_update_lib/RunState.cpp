/*
 * Holds the run's shared state and the updater factory pointer. The pointer starts at
 * kRealUpdaters, and SetUpdaterFactory swaps it and returns the one it replaced.
 */
#include "RunState.h"

#include "firmware/update/fw_update_lib/api/FW_Updater_FAPI.h"
#include "firmware/update/fw_update_lib/usb3/FW_Updater_USB30.h"

FrontEndState g_front_end;

namespace {

std::unique_ptr<FW_Updater_USB30> MakeUsb30() {
  return std::make_unique<FW_Updater_USB30>();
}
std::unique_ptr<FW_Updater_FAPI> MakeFapi() {
  return std::make_unique<FW_Updater_FAPI>();
}

const UpdaterFactory kRealUpdaters{MakeUsb30, MakeFapi};
const UpdaterFactory* g_factory = &kRealUpdaters;

}  // namespace

const UpdaterFactory& GetUpdaterFactory() {
  return *g_factory;
}

const UpdaterFactory* SetUpdaterFactory(const UpdaterFactory* factory) {
  // Returns null while the real factory is installed, so passing the result back restores whatever
  // was there.
  const UpdaterFactory* previous = g_factory == &kRealUpdaters ? nullptr : g_factory;
  g_factory = factory != nullptr ? factory : &kRealUpdaters;
  return previous;
}
