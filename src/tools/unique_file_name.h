#pragma once

// Numbered file names claimed atomically in a directory (spam_0.msg, spam_1.msg, ...).

#include <string>

#include "tools/unique_fd.h"

namespace norvane {

// A file claimed by exclusive create: its path and a write descriptor on it.
struct ClaimedFile {
  std::string path;  // empty when nothing could be claimed
  UniqueFd fd;
};

// Claims Dir + Prefix + "_" + n + Ext for the lowest free n from 0 (a '/' is added to Dir when missing),
// creating it empty with mode 0600 and O_EXCL, so two claimers never get the same name and no link is
// followed. Fails (empty path) when the directory is missing, not a directory or not writable, or when
// no free number is found. Any thread.
ClaimedFile ClaimUniqueFile(const std::string& Dir, const std::string& Prefix, const std::string& Ext);

// The same claim, closed at once: the path of the new empty file, or empty on failure.
std::string MakeUniqueFileName(const std::string& Dir, const std::string& Prefix, const std::string& Ext);

}  // namespace norvane
