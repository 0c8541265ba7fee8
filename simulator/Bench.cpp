#include "simulator/Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "simulator/HostFile.h"

namespace sim {
namespace fs = std::filesystem;

fs::path BenchFromEnvironment() {
  const char* dir = std::getenv("QZCAM_BENCH");
  if (dir == nullptr || *dir == '\0') return {};
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {};
  return fs::path(dir);
}

std::vector<int> ListCameraIds(const fs::path& bench, const std::string& kind) {
  std::vector<int> ids;
  std::error_code ec;
  fs::directory_iterator it(bench / kind, ec);
  if (ec) return ids;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.size() > 6 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    if (entry.is_directory(ec)) ids.push_back(std::stoi(name));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

fs::path CameraDir(const fs::path& bench, const std::string& kind, int id) {
  return bench / kind / std::to_string(id);
}

int CreateCameraDir(const fs::path& bench, const std::string& kind) {
  fs::create_directories(bench / kind);
  // create_directory reports whether it made the folder, so two tools adding
  // cameras at the same time never share an id.
  for (int id = 0;; ++id) {
    if (fs::create_directory(CameraDir(bench, kind, id))) return id;
  }
}

nlohmann::json LoadJson(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  try {
    return nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("malformed " + file.string() + ": " + e.what());
  }
}

void SaveJson(const fs::path& file, const nlohmann::json& value) {
  const fs::path tmp = file.string() + ".tmp" + std::to_string(HostProcessId());
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << value.dump(2) << '\n';
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  // Windows refuses to replace a file another process is reading at that
  // moment; such a reader is done within moments.
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (!ec) return;
    if (attempt == 200) {
      fs::rename(tmp, file);  // throws, naming the files
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<uint8_t> ReadBinaryFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An existing file is written over in place and only then cut to size: a
// virtual camera of this process may have it mapped, and Windows refuses to
// truncate a mapped file.
void WriteBinaryFile(const fs::path& file, const std::vector<uint8_t>& data) {
  std::error_code ec;
  const bool existed = fs::is_regular_file(file, ec);  // a missing file sets ec
  {
    std::ofstream out(file, existed ? std::ios::binary | std::ios::in | std::ios::out
                                    : std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  if (!existed) return;
  const uintmax_t size = fs::file_size(file, ec);
  if (!ec && size > data.size()) fs::resize_file(file, data.size(), ec);
  if (ec) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace sim
