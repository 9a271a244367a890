/*
 * Examines the key file's type and mode with stat, without opening it, and words the first problem
 * found.
 */
#include "settings/spamd_tls_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace norvane {

std::string SpamdKeyFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "the key file " + path + " cannot be read: " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "the key file " + path + " is not a regular file";
  // Mode 0640 is refused for its group bit; 0600 passes.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
    return "the key file " + path + " is readable by group or others (chmod 600 it)";
  return {};
}

}  // namespace norvane
