#include "settings/app_paths.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/norvane_error.h"

namespace norvane {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string dir) {
  if (!dir.ends_with('/')) dir += '/';
  return dir;
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string OwnProgramFile() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return "";
  return std::string(buffer.data(), static_cast<size_t>(length));
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

StartEnvironment StartEnvironment::OfThisProcess() {
  return {EnvironmentValue("NORVANE_HOME"), EnvironmentValue("TMPDIR"), OwnProgramFile()};
}

std::string AppDirFor(const StartEnvironment& env) {
  if (IsDirectory(env.NorvaneHome)) return WithSlash(env.NorvaneHome);
  const size_t slash = env.ProgramFile.rfind('/');
  return slash == std::string::npos ? "./" : env.ProgramFile.substr(0, slash + 1);
}

std::string TempDirFor(const StartEnvironment& env) {
  return IsDirectory(env.TmpDir) ? WithSlash(env.TmpDir) : "/tmp/";
}

PrivateTempDirectory::PrivateTempDirectory(const std::string& tempDir) {
  std::string name = tempDir + "norvane-XXXXXX";
  if (::mkdtemp(name.data()) == nullptr) RaiseSystemError(errno);
  path_ = name + "/";
}

PrivateTempDirectory::~PrivateTempDirectory() {
  // Depth first and without following links: only our own entries go.
  ::nftw(path_.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
}

RuntimePaths MakeRuntimePaths(const StartEnvironment& env, const PrivateTempDirectory& privateDir) {
  RuntimePaths paths;
  paths.AppDir = AppDirFor(env);
  paths.TempDir = TempDirFor(env);
  paths.PrivateTempDir = privateDir.path();
  paths.SaTempFile = privateDir.path() + "sa.tmp";
  paths.DebugLogFile = paths.AppDir + "debug.log";
  return paths;
}

}  // namespace norvane
