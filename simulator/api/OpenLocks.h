#pragma once
// An API camera is opened by one process at a time, as a device is: the first
// process to open it locks the camera's folder until it closes its last handle
// (or ends), and the opens of other processes find the camera busy meanwhile.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "simulator/HostFile.h"

namespace sim::api {

class OpenLocks {
 public:
  OpenLocks() = default;
  ~OpenLocks();
  OpenLocks(const OpenLocks&) = delete;
  OpenLocks& operator=(const OpenLocks&) = delete;

  // One more handle of this process on the camera in `dir`; false while another
  // process has the camera open.
  bool Take(const std::filesystem::path& dir);
  // One handle fewer; with the last one the camera is free for other processes.
  void Give(const std::filesystem::path& dir);
  // Frees every camera this process holds.
  void GiveAll();

 private:
  struct Held {
    std::unique_ptr<HostFile> file;  // open.lock, locked
    int handles = 0;
  };
  std::map<std::string, Held> held_;
};

}  // namespace sim::api
