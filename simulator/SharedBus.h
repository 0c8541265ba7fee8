#pragma once
// The bus the cameras of a bench share. A host controller starts at most
// kTransfersPerMicroframe transfers in each 125 us microframe, shared fairly by
// the cameras that are active at the same time: with k of them, one camera's
// transfers start at least 125 us * k / kTransfersPerMicroframe apart. Each
// process keeps its own virtual clock, so the share is what crosses the
// processes: a camera is active while a process holds the lock of its file in
// <bench>/bus/, and the lock goes with the process, also when it is killed.

#include <cstdint>
#include <filesystem>
#include <string>

#include "simulator/HostFile.h"

namespace sim {

constexpr uint32_t kTransfersPerMicroframe = 16;
constexpr uint64_t kMicroframeNs = 125000;

class BusMember {
 public:
  // A camera of `bench` named `name` ("usb3-0"); on no bus when bench is empty.
  BusMember(std::filesystem::path bench, const std::string& name);
  BusMember(const BusMember&) = delete;
  BusMember& operator=(const BusMember&) = delete;

  // Marks the camera active for this process; nested calls are counted.
  void Join();
  void Leave();

  // When a transfer of this camera that is ready at t_us starts.
  uint64_t TransferStart(uint64_t t_us);

 private:
  std::filesystem::path bench_;
  std::filesystem::path file_;
  HostFile lock_;
  int joined_ = 0;
  bool held_ = false;  // this member holds the camera's lock
  uint64_t next_free_ns_ = 0;
};

// How many cameras of the bench are active now, counted again at most every
// 20 ms of real time.
int ActiveBusMembers(const std::filesystem::path& bench);

}  // namespace sim
