// Console home of the simulated platform. Control events are the host's
// (console events on Windows, signals elsewhere); debugger output goes to the
// bench's trace.log.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/homes.h"
#include "simulator/Bench.h"

namespace platform {
namespace {

class SimConsole : public Console {
 public:
  bool AddControlHandler(ConsoleControlHandlerFn handler) override {
    return AddSystemControlHandler(handler);
  }

  bool SetPriorityClass(uint32_t) override { return false; }

  bool ReadLine(std::string& line, size_t max_chars) override {
    return ReadStdinLine(line, max_chars);
  }

  void DebugOutput(const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::filesystem::path bench = sim::BenchFromEnvironment();
    if (bench.empty()) return;
    const std::string file = (bench / "trace.log").string();
    if (file != trace_name_) {
      if (trace_ != nullptr) std::fclose(trace_);
      trace_ = std::fopen(file.c_str(), "ab");
      trace_name_ = trace_ != nullptr ? file : std::string();
    }
    if (trace_ == nullptr) return;
    std::fputs(text, trace_);
    std::fflush(trace_);
  }

 private:
  std::mutex mutex_;  // guards the trace file
  std::FILE* trace_ = nullptr;
  std::string trace_name_;
};

}  // namespace

Console& DefaultConsole() {
  static SimConsole console;
  return console;
}

}  // namespace platform
