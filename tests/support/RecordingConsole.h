#pragma once
// The console of the code under test while one of these lives: it records the
// debugger output and the control handlers registered (none reaches the real
// console; Raise delivers an event to them), answers the prompt from `input`, and passes the rest
// on to the console it replaced.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace testsupport {

class RecordingConsole : public platform::ConsoleWrapper {
 public:
  RecordingConsole()
      : platform::ConsoleWrapper(platform::GetConsole()), previous_(platform::SetConsole(this)) {}
  ~RecordingConsole() override { platform::SetConsole(previous_); }
  RecordingConsole(const RecordingConsole&) = delete;
  RecordingConsole& operator=(const RecordingConsole&) = delete;

  // Every text handed to the debugger output channel, in order.
  std::vector<std::string> lines;
  // Control handlers registered.
  int handlers_added = 0;
  // The one line standard input holds; none means the end of input.
  std::optional<std::string> input;

  bool AddControlHandler(platform::ConsoleControlHandlerFn handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++handlers_added;
    handlers_.push_back(handler);
    return true;
  }
  // A console event as the console delivers it: to the handlers, newest first,
  // until one handles it. False when none did.
  bool Raise(uint32_t event) {
    std::vector<platform::ConsoleControlHandlerFn> handlers;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      handlers = handlers_;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
      if ((*it)(event)) return true;
    return false;
  }
  bool ReadLine(std::string& line, size_t max_chars) override {
    line = input ? input->substr(0, max_chars) : std::string();
    return input.has_value();
  }
  void DebugOutput(const char* text) override {
    // As the system's channel, it takes text from any thread (a parallel run
    // traces from each worker's reader).
    std::lock_guard<std::mutex> lock(mutex_);
    lines.emplace_back(text);
  }

  // True when `text` was output whole, as one line of the channel.
  bool Has(const std::string& text) const {
    for (const std::string& line : lines)
      if (line == text) return true;
    return false;
  }

 private:
  platform::Console* previous_;
  std::mutex mutex_;  // output and events may come from other threads
  std::vector<platform::ConsoleControlHandlerFn> handlers_;
};

}  // namespace testsupport
