// The FX3 boot image of an emergency boot: the input is the image, loaded into
// a controller that accepts every request. What reaches the controller must
// be the image's own words, in pieces of at most 64 bytes, and a load that
// reports success must have started the image last.

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/text_exception.h"
#include "firmware/update/fw_update_lib/usb3/CameraFW.h"
#include "firmware/update/fw_update_lib/usb3/VendorRequests.h"
#include "fuzz/support/FuzzEnvironment.h"
#include "tests/support/ScriptedUsbDriver.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fuzzsupport::CheckFailed("%s: %s", "FX3 boot image", what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace testsupport;
  // A copy of exactly the image's size: a read past its end is seen.
  const std::vector<uint8_t> image(data, data + size);
  ScriptedUsbDriver driver({}, {}, ScriptEnd::kAcceptAll);
  bool loaded = false;
  {
    const ScopedUsbDriver installed(driver);
    CameraFW camera;
    camera.SetBulkRequests(1);
    camera.OpenCamera();
    driver.KeepRequests();
    try {
      camera.LoadFW_From_Buffer(image.empty() ? nullptr : image.data(),
                                static_cast<uint32_t>(image.size()));
      loaded = true;
    } catch (const TextException&) {
    }
    camera.CloseCamera();
  }
  driver.CheckQuiescent();

  size_t sent = 0;
  const std::vector<SentRequest>& requests = driver.requests();
  for (const SentRequest& request : requests) {
    if (request.code != VR_WRITE_RAM) Fail("a request other than VR_WRITE_RAM");
    if (request.payload.size() > 64) Fail("a piece larger than 64 bytes");
    if (!request.payload.empty() && std::search(image.begin(), image.end(), request.payload.begin(),
                                                request.payload.end()) == image.end())
      Fail("a piece that is not part of the image");
    sent += request.payload.size();
  }
  // At least the signature and header, one section header, the entry address
  // and the checksum are not sent.
  if (sent > 0 && sent + 20 > size) Fail("more bytes sent than the image holds");
  if (loaded && (requests.empty() || !requests.back().payload.empty()))
    Fail("success reported without starting the image");
  return 0;
}
