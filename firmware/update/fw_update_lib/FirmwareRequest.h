#pragma once
// The firmware one operation works with: a file (binary, by default enciphered
// and ending in its checksum trailer, or Intel HEX text) or a value written on
// the command line in place of the file name, and how to read it. The
// pre-check, the operation log and the back-end each ask for it with their
// own way of reading; when two ways come to the same load, the first asks it
// to load and the others get the record it loaded. So a run reads and
// deciphers its file once, and the digest in the camera's log is of the bytes
// that were programmed.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "FirmwareFile.h"

class FirmwareRequest {
 public:
  // How a caller reads the source.
  enum class Reading {
    // The named file as binary, whatever its format: the checksum pre-check.
    kBinaryFile,
    // The named file in its format: the operation log and the USB3 back-end,
    // which take no value in place of a file name.
    kFile,
    // A value given in place of the file name (hex digits, or a serial
    // number), else the named file in its format: the camera-API back-end.
    kValue,
    // As kValue, for the sensor information file: a serial number given in
    // place of the file name is the sensor's serial text itself.
    kSensorValue,
  };

  // One load: the record, LoadFile's (or the value parser's) result, and
  // whether the checksum trailer matched (always true for what has none).
  struct Loaded {
    FirmwareFile file;
    bool loaded = false;
    bool checksum_ok = false;
  };

  // The source and its flags. Copies of the caller's settings: changing them
  // makes the next load a new one.
  const char* source = nullptr;  // the file name, or the value written in its place
  bool encrypted = true;         // an enciphered binary file with its trailer
  bool hex_format = false;       // an Intel HEX text file
  bool value_is_hex = false;     // source holds hex digits, not a file name
  bool value_is_sn_sne = false;  // source holds a serial number, not a file name
  uint32_t start_address = 0;    // the range of the firmware the operation uses
  uint32_t stop_address = 0;
  // How many bytes the target holds: a HEX record reaching beyond them is refused.
  uint32_t hex_capacity = FirmwareFile::kHexAddressLimit;

  // The source read as `reading`. The first call for a load reads it; a later
  // call that comes to the same load (same source text, flags and, for HEX,
  // capacity) gets the same record, or the same failure thrown again, without
  // reading anything. Failures of the file or the parser are thrown as
  // TextException with their own texts.
  Loaded& Load(Reading reading);

  // Drops what was loaded: the next Load reads again.
  void Forget() { cache_.reset(); }

 private:
  // What decides a load's result.
  struct Key {
    enum class Kind { kBinaryFile, kHexFile, kHexValue, kSnSneValue, kSensorSerialValue };
    Kind kind = Kind::kBinaryFile;
    bool given = false;  // a source text at all
    std::string text;
    bool encrypted = true;
    uint32_t hex_capacity = 0;  // HEX files only
    bool operator==(const Key&) const = default;
  };
  struct Cache {
    Key key;
    Loaded loaded;
    std::exception_ptr failure;
  };

  Key KeyOf(Reading reading) const;
  static void Read(const Key& key, Loaded& loaded);

  std::unique_ptr<Cache> cache_;
};
