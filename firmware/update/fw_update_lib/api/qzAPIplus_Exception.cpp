/*
 * Builds a qzAPIplus_Exception's text once, in the constructor, from the status code and the name
 * of the failing operation. The code is looked up in a fixed table of API status texts, and the
 * result is formatted into description_. GetDescription copies that text out, and Print writes it
 * to standard output beside the code. A code without a row, or a text that would come out too
 * long, gets a fixed placeholder instead, so each code yields some description.
 */
#include "firmware/update/fw_update_lib/api/qzAPIplus_Exception.h"

#include <cstdio>
#include <cstring>

namespace {

// One table row: an API status code and the text reported for it.
struct ApiStatusText {
  int32_t code;
  const char* text;
};

// Searched from the top; the first row with the code wins (0 has two rows).
constexpr ApiStatusText kApiStatusTexts[] = {
    {0, "Function call succeeded"},
    {1, "Invalid handle"},
    {2, "Register read error"},
    {3, "Register write error"},
    {4, "Freeing resources error"},
    {5, "Freeing channel error"},
    {6, "Freeing bandwith error"},
    {7, "Read block error"},
    {8, "Write block error"},
    {9, "No image"},
    {10, "Timeout"},
    {11, "Invalid arguments supplied"},
    {12, "Not supported"},
    {13, "Attach buffers error"},
    {14, "Overlapped result"},
    {15, "Memory allocation error"},
    {16, "DLL context is NULL"},
    {17, "DLL context is non zero"},
    {18, "DLL context exists"},
    {19, "Too many devices connected"},
    {20, "Camera context error"},
    {21, "Unknown hardware"},
    {22, "Invalid TM file"},
    {23, "Invalid TM tag"},
    {24, "Incomplete TM"},
    {25, "Bus reset error"},
    {26, "Not implemented"},
    {27, "Shading is too bright"},
    {28, "Shading is too dark"},
    {29, "Gain is too low"},
    {30, "Invalid sensor defect correction list"},
    {31, "Error while sensor defect correction list reallocation"},
    {32, "Invalid pixel list"},
    {33, "Invalid Flash File System"},
    {34, "Invalid profile"},
    {35, "Invalid calibration"},
    {36, "Invalid buffer"},
    {38, "Invalid data"},
    {39, "Timing generator is busy"},
    {40, "Wrong operation open/write/read/close"},
    {41, "Acquisition already started"},
    {42, "Old version of device driver installed to the system."},
    {43, "To get error code please call GetLastError function."},
    {44, "Data cannot be processed"},
    {45, "Acquisition is stopped. It needs to be started to perform operation."},
    {46, "Acquisition has been stopped with an error."},
    {47, "Input ICC profile missing or corrupted"},
    {48, "Output ICC profile missing or corrupted"},
    {49, "Device not ready to operate"},
    {50, "Shading is too contrast"},
    {51, "Module already initialized"},
    {52, "Application does not have enough privileges (one or more app)"},
    {53, "Installed driver is not compatible with current software"},
    {54, "TM file was not loaded successfully from resources"},
    {55, "Device has been reset, abnormal initial state"},
    {56, "No Devices Found"},
    {57, "Resource (device) or function locked by mutex"},
    {58, "Buffer provided by user is too small"},
    {59, "Could not initialize processor."},
    {60, "The object/module/procedure/process being referred to has not been started."},
    {61, "Resource not found(could be processor, file, item...)."},
    {100, "Unknown parameter"},
    {101, "Wrong parameter value"},
    {103, "Wrong parameter type"},
    {104, "Wrong parameter size"},
    {105, "Input buffer is too small"},
    {106, "Parameter is not supported"},
    {107, "Parameter info not supported"},
    {108, "Data format is not supported"},
    {109, "Read only parameter"},
    {111, "This camera does not support currently available bandwidth"},
    {112, "FFS file selector is invalid or NULL"},
    {113, "FFS file not found"},
    {114, "Parameter value cannot be set (might be out of range or invalid)."},
    {115,
     "Safe buffer policy is not supported. E.g. when transport target is set to GPU (GPUDirect)."},
    {116,
     "GPUDirect is not available. E.g. platform isn't supported or CUDA toolkit isn't installed."},
    {117, "Incorrect sensor board unique identifier checksum."},
    {118, "Incorrect or unknown FPGA firmware type used for camera."},
    {119,
     "Parameter is not available in current context. Available only if another feature is turned "
     "on."},
    {120, "Frame buffer RAM initialization error."},
    {121, "Parameter is not supported while acquisition is running."},
    {201, "Processing error - other"},
    {202, "Error while image processing."},
    {203, "Input format is not supported for processing."},
    {204, "Output format is not supported for processing."},
    {205, "Parameter value is out of range"},
    {0, "Result OK"},
    {1001, "Invalid argument detected (out of range)"},
    {1002, "Implementation is not yet done"},
    {1003, "This value is not supported"},
    {1004, "Using of unknown parameter"},
    {1005, "Input buffer is not allocated"},
    {1006, "Output buffer is not allocated"},
    {1007, "Output buffer allocation error"},
    {1008, "There are no processors in chain"},
    {1009, "Some requirement is not met"},
    {1010, "Processors chain is full"},
    {1011, "Processor is not initialized yet"},
    {1012, "Processor generates error"},
    {1013, "Unknown data format"},
    {1014, "Unknown color filter array pattern type"},
    {1020, "Couldn't load library"},
    {1021, "Couldn't load function"},
    {1022, "Couldn't open process"},
    {1023, "Couldn't open process"},
    {1024, "Unsupported input format"},
    {1025, "Unsupported output format"},
    {1026, "Image intensity is our of range"},
    {1027, "Timeout waiting for event"},
    {1028, "Processor execution disabled"},
    {1029, "Defect already in list"},
    {1030, "Couldn't open input file"},
    {1031, "Couldn't allocate memory"},
    {1032, "Couldn't read"},
    {1033, "Couldn't write"},
    {1034, "Operation is read only"},
    {1035, "Input data not compatible with current FFC processor settings"},
    {1036,
     "Image can't be processed due to image width alignment is not supported by Image Processor."},
};

// A description is formatted only while the text, the operation and the reserve add up to less
// than 200. For example, Timeout (7 characters) with Close (5) gives 38 and becomes Timeout
// (qzAPIplus_Camera::Close), while a sum of exactly 200 gives the placeholder. The fixed
// decoration, " (qzAPIplus_Camera::" and ")", takes 21 of the 26 characters reserved.
constexpr size_t kDescriptionLimit = 200;
// Room kept for the operation's decoration around the two texts.
constexpr size_t kDecorationReserve = 26;

}  // namespace

// code_ keeps the code as given even when no row matches, so Print still shows the real number
// beside the placeholder. operation must not be null, since its length is taken whenever the code
// has a row.
qzAPIplus_Exception::qzAPIplus_Exception(int32_t code, const char* operation) : code_(code) {
  const char* text = nullptr;
  // The search stops at the first match, so code 0 always reads "Function call succeeded" and the
  // later "Result OK" row is never reached.
  for (const ApiStatusText& row : kApiStatusTexts) {
    if (row.code == code) {
      text = row.text;
      break;
    }
  }
  // Codes with no row, such as 37, 102 or 110, get the placeholder.
  if (text == nullptr)
    std::snprintf(description_, sizeof description_, "(missing_error_description)");
  else if (std::strlen(text) + std::strlen(operation) + kDecorationReserve >= kDescriptionLimit)
    std::snprintf(description_, sizeof description_, "(descr_too_long)");
  else
    std::snprintf(description_, sizeof description_, "%s (qzAPIplus_Camera::%s)", text, operation);
}

void qzAPIplus_Exception::GetDescription(char* buffer, size_t size) const {
  // Sizes of 7 or less leave buffer untouched, not even terminated; larger buffers get the
  // description cut to size - 1 characters and always terminated.
  if (buffer == nullptr || size <= 7) return;
  std::snprintf(buffer, size, "%s", description_);
}

void qzAPIplus_Exception::Print() const {
  // A timeout in Close prints as qzAPIplus-Error 10:Timeout (qzAPIplus_Camera::Close), with no
  // space after the colon.
  std::printf("qzAPIplus-Error %d:%s\n", code_, description_);
}
