#include "core/run_state_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/cp1250.h"
#include "platform/exception.h"
#include "platform/file_io.h"
#include "platform/file_ops.h"
#include "platform/paths.h"
#include "platform/safe_chase.h"
#include "platform/unique_fd.h"

namespace zelmora {

namespace {

constexpr std::string_view kHeader = "zelmora-run-state 1";
// A file larger than any the program writes for kMaxKeptProjects is not ours.
constexpr size_t kMaxFileBytes = 8 * 1024 * 1024;

std::string TimeText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

bool ReadTime(std::string_view& line, double& value) {
  const size_t end = line.find(' ');
  if (end == std::string_view::npos) return false;
  const auto [ptr, error] = std::from_chars(line.data(), line.data() + end, value);
  if (error != std::errc() || ptr != line.data() + end) return false;
  if (!std::isfinite(value) || value < 0) return false;
  line.remove_prefix(end + 1);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string RunStateText(const std::vector<TzeProjectRunRecord>& projects) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(kHeader);
  text += '\n';
  for (const TzeProjectRunRecord& project : projects) {
    text += TimeText(project.LastAttemptUnix) + ' ' + TimeText(project.LastSuccessUnix) + ' ' +
            TimeText(project.LastChangeUnix) + ' ';
    for (unsigned char c : project.Project) {
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
    text += '\n';
  }
  return text;
}

std::vector<TzeProjectRunRecord> ParseRunState(std::string_view text) {
  std::vector<TzeProjectRunRecord> projects;
  const size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, first_end) != kHeader) return projects;
  text.remove_prefix(first_end + 1);
  while (!text.empty() && projects.size() < kMaxKeptProjects) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    TzeProjectRunRecord record;
    if (!ReadTime(line, record.LastAttemptUnix) || !ReadTime(line, record.LastSuccessUnix) ||
        !ReadTime(line, record.LastChangeUnix) || line.empty() || line.size() % 2 != 0) {
      continue;
    }
    bool good = true;
    for (size_t at = 0; good && at < line.size(); at += 2) {
      const int high = HexDigit(line[at]);
      const int low = HexDigit(line[at + 1]);
      good = high >= 0 && low >= 0 && (high | low) != 0;
      record.Project += static_cast<char>(high * 16 + low);
    }
    // The last attempt succeeded when the last success is no older.
    record.Failed = record.LastSuccessUnix < record.LastAttemptUnix;
    if (good) projects.push_back(std::move(record));
  }
  return projects;
}

std::vector<TzeProjectRunRecord> ReadRunStateFile(const std::string& path) {
  std::optional<std::string> text;
  try {
    text = ReadFileIfPresent(path);
  } catch (const std::exception&) {
    return {};
  }
  if (!text || text->size() > kMaxFileBytes) return {};
  return ParseRunState(*text);
}

namespace {

// The state folder walked to as project roots are (platform/safe_chase.h),
// made where missing; raises when it cannot be had.
UniqueFd ReachStateFolder(const std::string& folder) {
  UniqueFd reached;
  ChaseRefusal refusal;
  if (const int error = ChaseFolder(folder, true, reached, refusal, 0755); error != 0) {
    throw Exception(Format("Mapa stanja %s nije dostupna: %s",
                           {Utf8ToCp1250Lossy(folder), SystemErrorText(error)}));
  }
  return reached;
}

}  // namespace

void WriteRunStateFile(const std::string& path, const std::vector<TzeProjectRunRecord>& projects) {
  const UniqueFd folder = ReachStateFolder(FolderOf(path));
  // Written below the folder reached, never through a link in its place.
  ReplaceFileContentsAt(folder.Get(), path.substr(path.rfind('/') + 1), path,
                        RunStateText(projects), 0600);
}

UniqueFd MakeStateFolder(const std::string& folder) { return ReachStateFolder(folder); }

}  // namespace zelmora
