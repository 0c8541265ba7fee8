/*
 * Turns a caller's way of reading into a Key and reads the source at most once per Key: Load keeps
 * one Cache holding the last Key with its record or its failure, and a different Key replaces it.
 * Read loads files through FirmwareFile and values through the text parsers; values carry no
 * trailer.
 */
#include "FirmwareRequest.h"

// Only value readings look at the value flags, and kBinaryFile never sees hex_format. For example,
// kValue with value_is_sn_sne and hex_format gives kSnSneValue. value_is_hex wins over
// value_is_sn_sne. hex_capacity stays 0 unless the kind is kHexFile, so capacity never splits the
// other loads.
FirmwareRequest::Key FirmwareRequest::KeyOf(Reading reading) const {
  Key key;
  // given keeps a null source apart from an empty text.
  key.given = source != nullptr;
  if (key.given) key.text = source;
  key.encrypted = encrypted;
  const bool takes_value = reading == Reading::kValue || reading == Reading::kSensorValue;
  if (takes_value && value_is_hex) {
    key.kind = Key::Kind::kHexValue;
  } else if (takes_value && value_is_sn_sne) {
    key.kind =
        reading == Reading::kSensorValue ? Key::Kind::kSensorSerialValue : Key::Kind::kSnSneValue;
  } else if (reading != Reading::kBinaryFile && hex_format) {
    key.kind = Key::Kind::kHexFile;
    key.hex_capacity = hex_capacity;
  }
  return key;
}

void FirmwareRequest::Read(const Key& key, Loaded& loaded) {
  FirmwareFile& file = loaded.file;
  // Set before any branch, so it also holds for value kinds.
  if (!key.encrypted) file.SetPlainFile();
  const char* text = key.given ? key.text.c_str() : nullptr;
  switch (key.kind) {
    case Key::Kind::kHexValue:
      loaded.loaded = ParseHexFromStringToBuffer(file, text);
      loaded.checksum_ok = true;
      return;
    case Key::Kind::kSnSneValue:
      loaded.loaded = ParseSnSneFromStringToBuffer(file, text);
      loaded.checksum_ok = true;
      return;
    case Key::Kind::kSensorSerialValue:
      loaded.loaded = SSnFromNameToBuffer(file, text);
      loaded.checksum_ok = true;
      return;
    case Key::Kind::kHexFile:
      file.SetHexFormat();
      file.SetHexCapacity(key.hex_capacity);
      break;
    case Key::Kind::kBinaryFile:
      break;
  }
  // Binary and HEX files end up here; a value kind returned above with checksum_ok already true.
  loaded.loaded = file.LoadFile(text);
  // Deciphering consumes the content: a load is checked once, here.
  loaded.checksum_ok = loaded.loaded && file.VerifyChecksum();
}

FirmwareRequest::Loaded& FirmwareRequest::Load(Reading reading) {
  Key key = KeyOf(reading);
  // A matching Key reuses the record. A new one destroys the old Cache at 247, so a reference
  // returned earlier must not be held across a load with another Key, or across Forget.
  if (!cache_ || !(cache_->key == key)) {
    auto cache = std::make_unique<Cache>();
    cache->key = std::move(key);
    try {
      Read(cache->key, cache->loaded);
    } catch (...) {
      // The failure is stored, not thrown at once, so the cache is replaced first and a later Load
      // with the same Key throws it again without reading.
      cache->failure = std::current_exception();
    }
    cache_ = std::move(cache);
  }
  if (cache_->failure) std::rethrow_exception(cache_->failure);
  return cache_->loaded;
}
