#pragma once
// Runs code under test with standard output captured, for tests that check
// both what it printed and the error it raised.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/text_exception.h"

namespace testsupport {

// Runs `call` with standard output captured; returns the text of the
// TextException it raised ("" when none) and puts what it printed in `out`
// when given.
inline std::string CapturedError(const std::function<void()>& call, std::string* out = nullptr) {
  testing::internal::CaptureStdout();
  std::string error;
  try {
    call();
  } catch (const TextException& e) {
    error = e.what();
  }
  std::string printed = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = std::move(printed);
  return error;
}

}  // namespace testsupport
