/*
 * Reads a user-set XML file from the camera's flash file system and copies the content_version
 * text of its root element into the caller's buffer. The camera calls run in a fixed order: the
 * file name is set first so that the size query and the read refer to that file, and the offset is
 * set to 0 before reading. Every failure is thrown as a TextException.
 */
#include "firmware/update/fw_update_lib/api/UserSetVersion.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "XML/parse/browser/XMLBrowser.h"
#include "common/text_exception.h"

namespace {
// Longer versions are cut to this length, so a buffer of 260 bytes always passes the size check
// below.
constexpr size_t kVersionTextMax = 259;
}  // namespace

void ReadUserSetVersion(qzAPIplus_Camera& camera, const char* ffs_name, char* buffer,
                        int32_t size) {
  camera.SetFFSFileName(ffs_name);
  const int stored = camera.GetFFSFileSize();
  if (stored <= 0)
    throw TextException("GetVersionFactorySet EROR: Factory set XML is not stored in FFS");
  camera.SetFFSFileOffset(0);
  std::vector<uint8_t> xml;
  try {
    // A size no flash file can have is not believed.
    if (static_cast<uint32_t>(stored) > qzAPIplus_Camera::kFfsFileSizeMax) throw std::bad_alloc();
    xml.assign(static_cast<size_t>(stored), 0);
  } catch (const std::bad_alloc&) {
    throw TextException("GetVersionFactorySet EROR: Memory allocation error - dump buffer");
  }
  camera.GetReadFileFFS(xml.data(), static_cast<uint32_t>(xml.size()));

  XMLBrowser browser;
  browser.OpenFromMemory(xml.data(), xml.size());
  browser.GoRoot();
  // The document's first child is its root element; a root without children
  // holds no version either.
  if (!browser.GoFirstChild() || !browser.HasChildren())
    throw TextException(
        "GetVersionFactorySet EROR: parsing UserSet XML failed, structure is not valid");
  std::string version;
  browser.GetNodeData("content_version", version);
  if (version.size() > kVersionTextMax) version.resize(kVersionTextMax);
  if (version.empty())
    throw TextException("GetVersionFactorySet EROR: factory set version is not defined");
  // The terminator needs a byte too: a 5-character version needs a size of 6 or more, and a size
  // of 5 throws.
  if (size <= 0 || version.size() >= static_cast<size_t>(size))
    throw TextException(
        "GetVersionFactorySet EROR: provided buffer is too small for factory set version string");
  std::memcpy(buffer, version.c_str(), version.size() + 1);
}
