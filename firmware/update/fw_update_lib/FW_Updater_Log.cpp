// The camera's firmware operation log.
#include <zip.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "FW_Updater.h"
#include "FirmwareRequest.h"
#include "firmware/update/fw_update_lib/api/qzAPIplus_Camera.h"
#include "platform/clock.h"
#include "platform/md5.h"

namespace {

constexpr size_t kMessageBufferSize = 1024;
constexpr size_t kDigestLength = 10;
constexpr int kCompressionLevel = 6;
// The log's text and its terminating zero must fit one flash file, or no later
// run could read the log back.
constexpr size_t kLogSizeMax = qzAPIplus_Camera::kFfsFileSizeMax;

// The first characters of the lower-case hex MD5 of the payload.
std::string ShortDigest(const uint8_t* data, size_t size) {
  const std::optional<platform::Md5Digest> md5 = platform::Md5(data, size);
  if (!md5) return {};
  std::string hex;
  for (const uint8_t byte : *md5) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex.substr(0, kDigestLength);
}

void PrintLogFull() {
  std::printf(
      "Firmware operation log not updated: the log in the camera has reached its size "
      "limit of %zu bytes.\n",
      kLogSizeMax);
}

// Reads the camera's log into `log` (empty when there is none, or none that can
// be read) and its archive into `stored`. False when the archive must stay as it
// is: the camera's history is worth more than one line.
bool ReadOperationLog(qzAPIplus_Camera& camera, std::string& log, std::vector<uint8_t>& stored) {
  log.clear();
  stored.clear();
  camera.SetFFSFileName(FW_Updater::kOperationLogFile);
  int stored_size = 0;
  try {
    stored_size = camera.GetFFSFileSize();
  } catch (const qzAPIplus_Exception&) {
    stored_size = 0;  // no log yet
  }
  if (stored_size == 0) return true;
  // The camera reports the size in 32 bits: 2 GiB and more read as negative,
  // which is no empty log either.
  if (stored_size < 0 || static_cast<uint32_t>(stored_size) > qzAPIplus_Camera::kFfsFileSizeMax) {
    std::printf(
        "Firmware operation log not updated: the camera reports a log archive of %u "
        "bytes, more than a flash file holds.\n",
        static_cast<uint32_t>(stored_size));
    return false;
  }
  stored.assign(static_cast<size_t>(stored_size), 0);
  camera.GetReadFileFFS(stored.data(), static_cast<uint32_t>(stored.size()));
  std::vector<uint8_t> content;
  std::string reason;
  switch (FW_Updater::UnpackFwLog(stored.data(), stored.size(), content, &reason)) {
    case FW_Updater::FwLogUnpack::kText:
      // An empty entry is an empty log (and has no bytes to point at).
      if (!content.empty()) {
        const char* text = reinterpret_cast<const char*>(content.data());
        log.assign(text, strnlen(text, content.size()));
      }
      return true;
    case FW_Updater::FwLogUnpack::kNoText:
      return true;  // a damaged or empty archive is replaced: the new line starts a new log
    case FW_Updater::FwLogUnpack::kTooLarge:
      PrintLogFull();
      return false;
    case FW_Updater::FwLogUnpack::kUnreadable:
      // After the unpacking's own message, which has no line end.
      std::printf(
          "\nFirmware operation log not updated: the log in the camera cannot be read (%s) "
          "and is kept as it is.\n",
          reason.c_str());
      return false;
  }
  return false;
}

// Closing after a failure must not raise a second error over the first.
void CloseQuietly(qzAPIplus_Camera& camera) {
  try {
    camera.Close();
  } catch (...) {
  }
}

}  // namespace

void FW_Updater::LogFirmwareOperation(int32_t firmware_type_id, const char* status) {
  const FirmwareTypeEntry& type = FindFirmwareTypeById(firmware_type_id);
  std::string digest;
  // A value given in place of a file name names no file to digest.
  if (!type.logged_without_digest && type.takes_file && !file_name_is_hex && !file_name_is_sn_sne) {
    // The record the back-end programs, loaded once for both.
    FirmwareRequest::Loaded& loaded = Firmware().Load(FirmwareRequest::Reading::kFile);
    FirmwareFile& file = loaded.file;
    if (!loaded.loaded) {
      std::printf("LogFirmwareOperation: Error loading file");
      return;
    }
    if (!loaded.checksum_ok) {
      std::printf("LogFirmwareOperation: Error file checksum");
      return;
    }
    if (file.GetData() == nullptr) {
      std::printf("LogFirmwareOperation: Error getting FW data");
      return;
    }
    if (file.GetPayloadSize() == 0) {
      std::printf("LogFirmwareOperation: Error zero size of file");
      return;
    }
    digest = ShortDigest(file.GetData(), file.GetPayloadSize());
  }
  const char* name = GetFirmwareTypeName(firmware_type_id);
  char line[kMessageBufferSize];
  if (!digest.empty())
    std::snprintf(line, sizeof line, "FW prog of %s [%s] %s", name, digest.c_str(), status);
  else
    std::snprintf(line, sizeof line, "FW prog of %s %s", name, status);
  AppendToOperationLog(line);
}

void FW_Updater::LogOperationMessage(const char* format, ...) {
  char message[kMessageBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  AppendToOperationLog(message);
}

void FW_Updater::AppendToOperationLog(const char* message) {
  try {
    qzAPIplus_Camera camera;
    if (OpenCameraForLogging(camera)) UpdateOperationLogArchive(camera, message);
    camera.Close();
  } catch (...) {
    std::printf("Failed to update firmware operation log in camera.\n");
  }
}

bool FW_Updater::OpenCameraForLogging(qzAPIplus_Camera& camera) {
  try {
    if (camera_id != -1) {
      camera.OpenByID(static_cast<uint32_t>(camera_id));
    } else if (!camera_sn.empty()) {
      camera.OpenBySN(camera_sn.c_str());
    } else if (!camera_path.empty()) {
      camera.OpenByPath(camera_path.c_str());
    } else if (!camera_location.empty()) {
      camera.OpenByLocation(camera_location.c_str());
    } else {
      std::printf("Unable to open camera for firmware operation logging.\n");
      return false;
    }
    return true;
  } catch (const qzAPIplus_Exception& e) {
    e.Print();
    return false;
  } catch (...) {
    return false;
  }
}

void FW_Updater::UpdateOperationLogArchive(qzAPIplus_Camera& camera, const char* message) {
  if (!camera.IsExist()) return;
  const bool sensor_init_was_disabled = camera.IsCameraSensorInitDisabled();
  try {
    // Opening for the log must not start the sensor.
    camera.EnableCameraSensorInitDisabled();
    std::string log;
    std::vector<uint8_t> stored;
    if (ReadOperationLog(camera, log, stored)) {
      if (!log.empty()) log += "\n";
      log += "[" + MakeTimeStamp() + "] " + message;
      const std::vector<uint8_t> archive =
          log.size() < kLogSizeMax ? PackFwLog(stored, log) : std::vector<uint8_t>();
      if (log.size() >= kLogSizeMax || archive.size() > kLogSizeMax)
        PrintLogFull();
      else if (!archive.empty())
        camera.SetQZAPIParamStr("write_file_ffs", archive.data(),
                                static_cast<uint32_t>(archive.size()));
    }
    camera.Close();
  } catch (const qzAPIplus_Exception& e) {
    CloseQuietly(camera);
    e.Print();
  } catch (...) {
    CloseQuietly(camera);
  }
  // With the camera closed this reaches the camera API's global setting.
  if (!sensor_init_was_disabled) camera.DisableCameraSensorInitDisabled();
}

namespace {

// Adds (or replaces) the log entry of an archive open for writing, deflated.
// False on failure, after the message of the step that failed.
bool AddLogEntry(zip_t* archive, const std::vector<char>& entry_data) {
  zip_source_t* entry = zip_source_buffer(archive, entry_data.data(), entry_data.size(), 0);
  const zip_int64_t index = entry != nullptr ? zip_file_add(archive, FW_Updater::kOperationLogEntry,
                                                            entry, ZIP_FL_OVERWRITE)
                                             : zip_int64_t{-1};
  if (index < 0) {
    if (entry != nullptr) zip_source_free(entry);
    std::printf("FW_Updater::PackFwLog ERROR: Failed create archive entry.");
    return false;
  }
  return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                  kCompressionLevel) == 0;
}

// Closes `archive` into `target` and copies the archive's bytes out; empty on
// failure. Frees both.
std::vector<uint8_t> CloseArchive(zip_t* archive, zip_source_t* target) {
  if (zip_close(archive) != 0) {
    std::printf("FW_Updater::PackFwLog ERROR: Failed close archive entry.");
    zip_discard(archive);
    zip_source_free(target);
    return {};
  }
  std::vector<uint8_t> bytes;
  if (zip_source_open(target) == 0) {
    if (zip_source_seek(target, 0, SEEK_END) == 0) {
      const zip_int64_t size = zip_source_tell(target);
      if (size > 0 && zip_source_seek(target, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<size_t>(size));
        if (zip_source_read(target, bytes.data(), static_cast<zip_uint64_t>(size)) != size)
          bytes.clear();
      }
    }
    zip_source_close(target);
  }
  zip_source_free(target);
  return bytes;
}

// An archive over `size` bytes at `bytes` (which it does not own) to read,
// its consistency checked; null when it does not open.
zip_t* OpenToRead(const uint8_t* bytes, size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error);
  zip_t* archive = source != nullptr
                       ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                       : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr && source != nullptr) zip_source_free(source);
  return archive;
}

// Whether an archive opens and holds an entry other than the log.
bool HoldsOtherEntries(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return false;
  zip_t* archive = OpenToRead(bytes.data(), bytes.size());
  if (archive == nullptr) return false;
  bool others = false;
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < entries && !others; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    others = name == nullptr || std::strcmp(name, FW_Updater::kOperationLogEntry) != 0;
  }
  zip_discard(archive);
  return others;
}

// Opens an archive over `target` (null: none could be made) with `flags`,
// adds the log entry holding `text` and closes it: the archive's bytes, or
// none after printing why.
std::vector<uint8_t> WriteLogArchive(zip_source_t* target, int flags, const std::string& text) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = target != nullptr ? zip_open_from_source(target, flags, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (target != nullptr) zip_source_free(target);
    std::printf("FW_Updater::PackFwLog ERROR: Failed to create firmware logs archive file.");
    return {};
  }
  // The archive's bytes stay in `target` after the archive is closed.
  zip_source_keep(target);
  // The entry's bytes are read when the archive is closed, so they live until then.
  const std::vector<char> entry_data(text.c_str(), text.c_str() + text.size() + 1);
  if (!AddLogEntry(archive, entry_data)) {
    zip_discard(archive);
    zip_source_free(target);
    return {};
  }
  return CloseArchive(archive, target);
}

}  // namespace

std::vector<uint8_t> FW_Updater::PackFwLog(const std::string& text) {
  return WriteLogArchive(zip_source_buffer_create(nullptr, 0, 0, nullptr), ZIP_TRUNCATE, text);
}

std::vector<uint8_t> FW_Updater::PackFwLog(const std::vector<uint8_t>& previous,
                                           const std::string& text) {
  if (!HoldsOtherEntries(previous)) return PackFwLog(text);
  // A buffer source takes the rewritten archive into a buffer of its own; the
  // entries that do not change are copied over as they are stored, so entries
  // this program cannot read (encrypted, other compression methods) survive.
  // The source holds a copy of its own, written into it: rewriting the archive
  // frees the buffer it started from, also one lent to it.
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  if (target != nullptr && (zip_source_begin_write(target) != 0 ||
                            zip_source_write(target, previous.data(), previous.size()) !=
                                static_cast<zip_int64_t>(previous.size()) ||
                            zip_source_commit_write(target) != 0)) {
    zip_source_free(target);
    target = nullptr;
  }
  return WriteLogArchive(target, ZIP_CHECKCONS, text);
}

namespace {

// Why the log entry of an open archive cannot be read.
std::string UnreadableReason(zip_t* archive, int error_code) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive, FW_Updater::kOperationLogEntry, 0, &stat) == 0) {
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && stat.encryption_method != ZIP_EM_NONE)
      return std::string("entry ") + FW_Updater::kOperationLogEntry + " is encrypted";
    if (error_code == ZIP_ER_COMPNOTSUPP && (stat.valid & ZIP_STAT_COMP_METHOD) != 0)
      return std::string("entry ") + FW_Updater::kOperationLogEntry +
             " is compressed with method " + std::to_string(stat.comp_method) +
             ", which this program does not read";
  }
  zip_error_t error;
  zip_error_init_with_code(&error, error_code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return std::string("entry ") + FW_Updater::kOperationLogEntry + ": " + text;
}

}  // namespace

FW_Updater::FwLogUnpack FW_Updater::UnpackFwLog(const uint8_t* archive_bytes, size_t size,
                                                std::vector<uint8_t>& content,
                                                std::string* reason) {
  content.clear();
  zip_t* archive = OpenToRead(archive_bytes, size);
  if (archive == nullptr) {
    std::printf("FW_Updater::UnpackFwLog ERROR: Failed to open firmware logs archive file.");
    return FwLogUnpack::kNoText;
  }
  if (zip_get_num_entries(archive, 0) <= 0) {
    zip_discard(archive);
    std::printf("FW_Updater::UnpackFwLog ERROR: Firmware logs archive file is empty.");
    return FwLogUnpack::kNoText;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_file_t* entry = zip_fopen(archive, kOperationLogEntry, 0);
  int failure = entry == nullptr ? zip_error_code_zip(zip_get_error(archive)) : ZIP_ER_OK;
  bool read = entry != nullptr && zip_stat(archive, kOperationLogEntry, 0, &stat) == 0 &&
              (stat.valid & ZIP_STAT_SIZE) != 0;
  if (entry != nullptr && !read) failure = zip_error_code_zip(zip_get_error(archive));
  // Not unpacked: neither can it be written back.
  if (read && stat.size > kLogSizeMax) {
    zip_fclose(entry);
    zip_discard(archive);
    return FwLogUnpack::kTooLarge;
  }
  if (read) {
    content.resize(static_cast<size_t>(stat.size));
    // Reading on to the end checks the entry's CRC.
    char after = 0;
    read = zip_fread(entry, content.data(), stat.size) == static_cast<zip_int64_t>(stat.size) &&
           zip_fread(entry, &after, 1) == 0;
    if (!read) failure = zip_error_code_zip(zip_file_get_error(entry));
  }
  if (entry != nullptr) zip_fclose(entry);
  // An entry that is there but cannot be read still holds the camera's history.
  const bool missing = entry == nullptr && failure == ZIP_ER_NOENT;
  std::string why;
  if (!read && !missing) why = UnreadableReason(archive, failure);
  zip_discard(archive);
  if (!read) {
    content.clear();
    std::printf("FW_Updater::UnpackFwLog ERROR: Failed to load log text file from archive.");
    if (missing) return FwLogUnpack::kNoText;
    if (reason != nullptr) *reason = why;
    return FwLogUnpack::kUnreadable;
  }
  return FwLogUnpack::kText;
}

std::string FW_Updater::MakeTimeStamp() {
  const std::tm local = platform::GetLocalTime();
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H%M%S", &local) == 0) return {};
  return text;
}
