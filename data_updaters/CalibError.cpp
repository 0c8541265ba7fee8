/*
 * Builds the converter's error texts and sends each one to the platform debug output. The throwing
 * functions then raise it as a TextException; ReportCDSError only sends it. StringPrintf formats
 * printf-style into a string whose size it measures first.
 */
#include "CalibError.h"

#include <cstdarg>
#include <cstdio>

#include "common/text_exception.h"
#include "platform/console.h"

namespace {

void SendToDebugger(const std::string& text) {
  // Adds a newline so each text ends its own debug line.
  platform::DebugOutput((text + "\n").c_str());
}

}  // namespace

std::string FormatCDSError(const char* operation, const char* message, const std::string& detail) {
  std::string text = std::string(operation) + " - " + message;
  // ("Pack", "ERROR", "3") gives "Pack - ERROR (3)". An empty detail adds nothing.
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

void ThrowCDSError(const char* operation, const char* message, const std::string& detail) {
  ThrowCDSText(FormatCDSError(operation, message, detail));
}

void ReportCDSError(const char* operation, const char* message, const std::string& detail) {
  SendToDebugger(FormatCDSError(operation, message, detail));
}

void ThrowCDSText(const std::string& text) {
  SendToDebugger(text);
  throw TextException(text);
}

std::string StringPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring call consumes its va_list, so it gets a copy, which keeps `args` unused for the
  // real write.
  va_copy(copy, args);
  // A null buffer of size 0 returns the needed length without the terminator. A negative result
  // gives an empty string.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // Passing size + 1 lets vsnprintf write its terminator into the string's own trailing null.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  return text;
}
