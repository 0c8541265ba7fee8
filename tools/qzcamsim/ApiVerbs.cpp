// Camera-API cameras on the bench.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CalibratedCamera.h"
#include "CameraFamily.h"
#include "simulator/Bench.h"
#include "simulator/api/ApiCamera.h"

namespace qzcamsim {
namespace {
namespace fs = std::filesystem;
using sim::api::ApiCamera;

// Help text for the API family, handed to CameraFamily in ApiFamily. The keys it lists for `set
// api` are only text: what Set accepts is decided by kSettingKeys below, so the two must be kept
// in agreement by hand.
const char* const kHelp =
    "  add-api --model NAME [--sn TEXT] [--device-id TEXT] [--model-id N] [--path TEXT]\n"
    "          [--location TEXT] [--ffs NAME=FILE]... [--cpu-version V]\n"
    "          [--eeprom-version S.D [--calibrated]]\n"
    "                            creates an API camera, prints its id. For a model with\n"
    "                            calibration data: --cpu-version is the version its\n"
    "                            calibration CPU runs (default: the first that reads data\n"
    "                            S.D), --eeprom-version makes File_EEPROM1 the model's\n"
    "                            factory image at S.D, --calibrated moves four calibration\n"
    "                            words of every page off their defaults; the CPU's device\n"
    "                            unit holds its bootloader versions (registers 0 and 1)\n"
    "  ffs-get [api|usb3] ID NAME OUT  copies flash file NAME of camera ID (an API\n"
    "                            camera unless usb3 is given) to OUT\n"
    "  ffs-put [api|usb3] ID NAME IN   stores IN as flash file NAME of camera ID\n"
    "  Settings of `set api ID` (KEY= with nothing after it removes a map entry):\n"
    "    model=TEXT serial=TEXT device_id=TEXT model_id=N path=TEXT location=TEXT\n"
    "    golden=true|false        runs its golden firmware: counted only while the\n"
    "                             updater enables golden cameras\n"
    "    versions.mcu1|mcu2|mcu3|fpga1|xmlman=TEXT   answers of version_<unit>; mcu1 to\n"
    "                             mcu3 answer the version in bytes 6 and 5 of a stored\n"
    "                             File_FW_CPU1 to File_FW_CPU3 instead (\"%02x.%02x\")\n"
    "    version_units.N=TEXT     answer of version for version_selector N (selectors 2\n"
    "                             and 3 answer the version of File_FW_CPU1 / CPU2 as above)\n"
    "    units.U.R=N              register R of device unit U (unknown registers read 0)\n"
    "    leds.min=N leds.max=N    LED selectors from min up to but excluding max\n"
    "    sne_models.PREFIX=MODEL  model named by a forced SNE starting with PREFIX\n"
    "  Faults of `set api ID`:\n"
    "    faults.fail_opens=N      the next N opens of the camera fail (status 49)\n"
    "    faults.key_status.KEY=S  every call with KEY answers status S (0 or empty: off)\n"
    "    faults.cut_write=K       the K-th write_file_ffs from now stores only the first\n"
    "                             half of its data and fails (status 8): a power cut\n"
    "    faults.absent_after_reset_ms=T  after a device reset the camera is absent (not\n"
    "                             counted, opens fail, open handles are lost) for T ms:\n"
    "                             the virtual time a run waits while it watches the\n"
    "                             camera, and the real time between runs\n"
    "    faults.flip_read.NAME=N  reads of flash file NAME return its byte N with its\n"
    "                             bits inverted (empty: off)\n"
    "    faults.flip_read_once.NAME=N  the next read of flash file NAME that covers its\n"
    "                             byte N returns it inverted, once: a transient misread\n"
    "    faults.vanish_mid_transfer=K  the K-th read_file_ffs or write_file_ffs from now\n"
    "                             stops half way (a write keeps its first half), fails\n"
    "                             and the camera is absent for faults.vanish_ms (5000)\n"
    "  A camera is opened by one process at a time: while one process holds a handle,\n"
    "  the opens of others answer status 57.\n";

// Chooses how ParseValue turns the text after '=' into JSON: a string, a 64-bit integer or a
// boolean.
enum class Kind { kText, kInt, kBool };

// The keys `set` takes; "*" stands for one segment of the caller's choice.
struct SettingKey {
  // Dotted key in which each "*" matches any one non-empty segment. For example, "units.*.*"
  // accepts "units.3.0" but not "units.3" or "units..0".
  const char* pattern;
  // Type the value of a matching key is parsed to.
  Kind kind;
};
// FindSetting returns the first row that matches. No two rows can match the same key, since
// wildcards only stand in final segments under distinct fixed prefixes, so the order of rows
// carries no meaning.
constexpr SettingKey kSettingKeys[] = {
    {"model", Kind::kText},
    {"serial", Kind::kText},
    {"device_id", Kind::kText},
    {"model_id", Kind::kInt},
    {"path", Kind::kText},
    {"location", Kind::kText},
    {"golden", Kind::kBool},
    {"versions.*", Kind::kText},
    {"version_units.*", Kind::kText},
    {"units.*.*", Kind::kInt},
    {"leds.min", Kind::kInt},
    {"leds.max", Kind::kInt},
    {"sne_models.*", Kind::kText},
    {"faults.fail_opens", Kind::kInt},
    {"faults.key_status.*", Kind::kInt},
    {"faults.cut_write", Kind::kInt},
    {"faults.absent_after_reset_ms", Kind::kInt},
    {"faults.flip_read.*", Kind::kInt},
    {"faults.flip_read_once.*", Kind::kInt},
    {"faults.vanish_mid_transfer", Kind::kInt},
    {"faults.vanish_ms", Kind::kInt},
};

// Splits at every dot and keeps empty segments: "a..b" gives {"a","","b"}, "a." gives {"a",""} and
// "" gives {""}. FindSetting rejects those empty segments.
std::vector<std::string> Split(const std::string& key) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1)
    parts.push_back(key.substr(start, dot - start));
  parts.push_back(key.substr(start));
  return parts;
}

// Linear scan that re-splits each pattern per call. A row matches only when the segment counts are
// equal and every segment is non-empty and equal to the pattern's or matched by "*". For example,
// "faults.key_status.X" matches "faults.key_status.*", while "faults.key_status" matches no row.
// Returns nullptr when nothing matches.
const SettingKey* FindSetting(const std::vector<std::string>& parts) {
  for (const SettingKey& row : kSettingKeys) {
    const std::vector<std::string> pattern = Split(row.pattern);
    if (pattern.size() != parts.size()) continue;
    bool match = true;
    for (size_t i = 0; i < parts.size() && match; ++i)
      match = !parts[i].empty() && (pattern[i] == "*" || pattern[i] == parts[i]);
    if (match) return &row;
  }
  return nullptr;
}

// Base 0 lets std::stoll also take a leading sign, leading whitespace, and octal for a leading 0
// ("010" is 8). The whole text must be consumed: "12ab" stops after two characters and is
// rejected, and so is an out-of-range number.
int64_t ParseInt(const std::string& text, const std::string& key) {
  size_t used = 0;
  int64_t value = 0;
  try {
    value = std::stoll(text, &used, 0);  // decimal, or hex with 0x
  } catch (const std::exception&) {
    // Routes every stoll exception (invalid_argument, out_of_range) to the single error message
    // below.
    used = 0;
  }
  if (text.empty() || used != text.size())
    throw std::runtime_error("bad number for " + key + ": " + text);
  return value;
}

// Booleans accept only "true"/"1" and "false"/"0". Text is stored exactly as given, including the
// empty string.
nlohmann::json ParseValue(Kind kind, const std::string& text, const std::string& key) {
  switch (kind) {
    case Kind::kText:
      return text;
    case Kind::kInt:
      return ParseInt(text, key);
    case Kind::kBool:
      if (text == "true" || text == "1") return true;
      if (text == "false" || text == "0") return false;
      throw std::runtime_error("bad value for " + key + ": " + text + " (true or false)");
  }
  // Reached only if kind holds a value outside the three enumerators.
  return nullptr;
}

// Turns a missing camera into an exception so that callers can use the result directly, and moves
// the camera out of the optional.
ApiCamera LoadCamera(const fs::path& bench, int id) {
  std::optional<ApiCamera> camera = ApiCamera::Load(bench, id);
  if (!camera) throw std::runtime_error("no API camera " + std::to_string(id) + " on the bench");
  return std::move(*camera);
}

// Accepts anything ParseInt does, so "0x10" is camera 16, limited to 0..999999 before narrowing to
// int.
int ParseCameraId(const std::string& text) {
  const int64_t id = ParseInt(text, "camera id");
  if (id < 0 || id > 999999) throw std::runtime_error("bad camera id: " + text);
  return static_cast<int>(id);
}

// Every flash file name that becomes a path under a camera's ffs directory passes through here,
// both for --ffs and for ffs-get/ffs-put.
std::string CheckedFfsName(const std::string& name) {
  if (!sim::api::IsValidFfsName(name)) throw std::runtime_error("bad flash file name: " + name);
  return name;
}

// Options come in any order. Repeated --sn, --device-id, --path or --location entries are applied
// in order at the settings step, so the last one wins. A repeated --model or --model-id overwrites
// the earlier one. A repeated --ffs NAME writes the file twice, so the later content stays.
int Add(const fs::path& bench, const Args& args) {
  std::string model;
  std::vector<std::pair<const char*, std::string>> texts;
  std::optional<int64_t> model_id;
  std::vector<std::pair<std::string, fs::path>> files;
  std::string cpu_version;
  std::string eeprom_version;
  bool calibrated = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--calibrated") {
      calibrated = true;
      continue;
    }
    // Every option except --calibrated takes the next argument. An unknown option given last is
    // therefore reported as needing a value rather than as unknown.
    if (i + 1 >= args.size()) throw std::runtime_error(option + " needs a value");
    const std::string& value = args[++i];
    if (option == "--model") {
      model = value;
    } else if (option == "--sn") {
      texts.emplace_back("serial", value);
    } else if (option == "--device-id") {
      texts.emplace_back("device_id", value);
    } else if (option == "--path") {
      texts.emplace_back("path", value);
    } else if (option == "--location") {
      texts.emplace_back("location", value);
    } else if (option == "--model-id") {
      model_id = ParseInt(value, option);
    } else if (option == "--cpu-version") {
      cpu_version = value;
    } else if (option == "--eeprom-version") {
      eeprom_version = value;
    } else if (option == "--ffs") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos) throw std::runtime_error("--ffs needs NAME=FILE");
      files.emplace_back(CheckedFfsName(value.substr(0, eq)), value.substr(eq + 1));
    } else {
      throw std::runtime_error("unknown option of add-api: " + option);
    }
  }
  if (model.empty()) throw std::runtime_error("add-api needs --model NAME");
  if (calibrated && eeprom_version.empty())
    throw std::runtime_error("--calibrated needs --eeprom-version S.D");
  // Read and make every file before the camera exists, so a bad name or version
  // leaves no half camera.
  std::vector<std::vector<uint8_t>> contents;
  // One extra slot for the EEPROM image that may be appended after the --ffs files. contents[i]
  // always belongs to files[i].
  contents.reserve(files.size() + 1);
  for (const auto& file : files) contents.push_back(sim::ReadBinaryFile(file.second));
  if (!eeprom_version.empty()) {
    // Empty path because the content is generated, not read. Coming after any --ffs entries, this
    // image overwrites a File_EEPROM1 given with --ffs.
    files.emplace_back("File_EEPROM1", fs::path());
    contents.push_back(MakeEepromImage(model, eeprom_version, calibrated));
    // An explicit --cpu-version wins. Otherwise the version comes from the compatibility table for
    // S.D.
    if (cpu_version.empty()) cpu_version = CpuVersionOfEepromVersion(model, eeprom_version);
  }
  nlohmann::json calibration = nlohmann::json::object();
  // Also computed before the directory exists, so a model without calibration data fails here with
  // nothing created.
  if (!cpu_version.empty()) SetCalibratedCameraSettings(calibration, model, cpu_version);

  // From this point the camera directory exists. A failure below, for example while writing a
  // file, leaves a partly written camera.
  const int id = sim::CreateCameraDir(bench, "api");
  const fs::path dir = sim::CameraDir(bench, "api", id);
  nlohmann::json settings = sim::api::DefaultApiCameraSettings(id, model);
  // merge_patch merges nested objects member by member, so the calibration's versions,
  // version_units and units entries add to the defaults instead of replacing whole maps.
  settings.merge_patch(calibration);
  // Options are applied after the defaults and the calibration settings, so they override both.
  for (const auto& text : texts) settings[text.first] = text.second;
  if (model_id) settings["model_id"] = *model_id;
  fs::create_directories(dir / "ffs");
  for (size_t i = 0; i < files.size(); ++i)
    sim::WriteBinaryFile(dir / "ffs" / files[i].first, contents[i]);
  // camera.json is written after the flash files.
  sim::SaveJson(dir / "camera.json", settings);
  // The new id alone on stdout, so a script can capture it.
  std::printf("%d\n", id);
  return 0;
}

// One line per camera: "api ID serial model path". Ids whose camera cannot be loaded are skipped
// without a message.
void List(const fs::path& bench) {
  for (int id : sim::ListCameraIds(bench, "api")) {
    std::optional<ApiCamera> camera = ApiCamera::Load(bench, id);
    if (!camera) continue;
    std::printf("api %d %s %s %s\n", id, camera->Text("serial").c_str(),
                camera->Text("model").c_str(), camera->Text("path").c_str());
  }
}

// Prints the settings plus "ffs_files", a map from file name to size in bytes. Directory errors go
// into ec and are not reported, so a missing ffs directory shows an empty map.
int Show(const fs::path& bench, int id) {
  const ApiCamera camera = LoadCamera(bench, id);
  nlohmann::json shown = camera.settings();
  nlohmann::json files = nlohmann::json::object();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(camera.dir() / "ffs", ec))
    if (entry.is_regular_file(ec)) files[entry.path().filename().string()] = entry.file_size(ec);
  shown["ffs_files"] = files;
  std::printf("%s\n", shown.dump(2).c_str());
  return 0;
}

// Every KEY=VALUE is applied to the loaded copy and saved once at the end. If any argument fails,
// the exception skips Save and the camera on disk stays unchanged.
int Set(const fs::path& bench, int id, const Args& settings) {
  if (settings.empty()) throw std::runtime_error("set api needs KEY=VALUE");
  ApiCamera camera = LoadCamera(bench, id);
  for (const std::string& setting : settings) {
    const size_t eq = setting.find('=');
    if (eq == std::string::npos) throw std::runtime_error("not KEY=VALUE: " + setting);
    const std::string key = setting.substr(0, eq);
    const std::string value = setting.substr(eq + 1);
    const std::vector<std::string> parts = Split(key);
    const SettingKey* row = FindSetting(parts);
    if (row == nullptr)
      throw std::runtime_error("unknown setting: " + key + " (see qzcamsim help)");
    // Walks or creates the objects along all segments but the last. A non-object found on the way
    // is replaced by an empty object. For example, "units.3.0=5" sets settings["units"]["3"]["0"]
    // to 5.
    nlohmann::json* node = &camera.settings();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      nlohmann::json& next = (*node)[parts[i]];
      if (!next.is_object()) next = nlohmann::json::object();
      node = &next;
    }
    // Only wildcard keys are map entries. For them, an empty value erases the final segment:
    // "versions.mcu1=" removes mcu1 from versions. For a fixed key, an empty value is parsed
    // normally, so a text key becomes "" and an integer key is rejected.
    const bool is_map_entry = std::string(row->pattern).find('*') != std::string::npos;
    if (value.empty() && is_map_entry)
      node->erase(parts.back());
    else
      (*node)[parts.back()] = ParseValue(row->kind, value, key);
  }
  camera.Save();
  return 0;
}

// The flash file system named by `[api|usb3] ID` at the start of `args`, which
// are then NAME and FILE. Every USB3 camera has one, whichever driver serves it.
struct FfsOf {
  // The camera's flash file directory on the bench.
  fs::path dir;
  std::string camera;  // "API camera 0", for messages
  // Already checked by CheckedFfsName.
  std::string name;
  // Host file: OUT for ffs-get, IN for ffs-put.
  std::string file;
};

// The kind counts as given when there are four arguments, or when the first one is "api" or
// "usb3". "ffs-get 5 F out" means API camera 5. "ffs-get api 5 F" has three arguments and fails
// with the usage message. With four arguments, any other first word is an unknown kind.
FfsOf ParseFfsArgs(const fs::path& bench, const Args& args, const char* usage) {
  const bool kind_given =
      args.size() == 4 || (!args.empty() && (args[0] == "api" || args[0] == "usb3"));
  if (args.size() != (kind_given ? 4u : 3u)) throw std::runtime_error(usage);
  const std::string kind = kind_given ? args[0] : "api";
  const size_t at = kind_given ? 1 : 0;
  const int id = ParseCameraId(args[at]);
  FfsOf ffs;
  if (kind == "api") {
    // Loads the whole API camera, both to check that it exists and to get its directory.
    ffs.dir = LoadCamera(bench, id).dir() / "ffs";
    ffs.camera = "API camera " + args[at];
  } else if (kind == "usb3") {
    // USB3 cameras are not loaded. A regular camera.json in the camera directory is taken as proof
    // that the camera exists.
    const fs::path dir = sim::CameraDir(bench, "usb3", id);
    std::error_code ec;
    if (!fs::is_regular_file(dir / "camera.json", ec))
      throw std::runtime_error("no USB3 camera " + std::to_string(id) + " on the bench");
    ffs.dir = dir / "ffs";
    ffs.camera = "USB3 camera " + args[at];
  } else {
    throw std::runtime_error("unknown camera kind: " + kind + " (usb3 or api)");
  }
  ffs.name = CheckedFfsName(args[at + 1]);
  ffs.file = args[at + 2];
  return ffs;
}

// Checks for the flash file first so that the error names the camera, then copies its bytes to OUT
// in one piece.
int FfsGet(const fs::path& bench, const Args& args) {
  const FfsOf ffs = ParseFfsArgs(bench, args, "ffs-get needs [api|usb3] ID NAME OUT");
  const fs::path file = ffs.dir / ffs.name;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw std::runtime_error(ffs.camera + " has no flash file " + ffs.name);
  sim::WriteBinaryFile(ffs.file, sim::ReadBinaryFile(file));
  return 0;
}

// IN is read before the ffs directory is created. create_directories covers a camera that has no
// ffs directory yet, and an existing file of the same name is overwritten.
int FfsPut(const fs::path& bench, const Args& args) {
  const FfsOf ffs = ParseFfsArgs(bench, args, "ffs-put needs [api|usb3] ID NAME IN");
  const std::vector<uint8_t> content = sim::ReadBinaryFile(ffs.file);
  fs::create_directories(ffs.dir);
  sim::WriteBinaryFile(ffs.dir / ffs.name, content);
  return 0;
}

}  // namespace

// Function-local static, built once on the first call: it ties the "api" kind to add-api, List,
// Show and Set, the two flash-file verbs, and the help text.
const CameraFamily& ApiFamily() {
  static const CameraFamily family{
      "api", {"add-api", Add}, List, Show, Set, {{"ffs-get", FfsGet}, {"ffs-put", FfsPut}}, kHelp};
  return family;
}

}  // namespace qzcamsim
