#pragma once

// Maildir file names: "<unique>[,S=<size>][,W=<size with CRLF lines>][:<info>]". The unique part
// names one delivery; S= and W= let a reader know the size without opening the file; the info
// (":2,<flags>") is what a client has said about the message.

#include <cstdint>
#include <string>

namespace norvane {

// What an existing name says besides its unique part.
struct MaildirNameTraits {
  bool hasSize = false;       // carried ",S="
  bool hasCrlfSize = false;   // carried ",W="
  std::string info;           // from the first ':' on; empty without one
};

MaildirNameTraits ReadMaildirName(const std::string& name);

// A new name for a file of size bytes (crlfSize with every bare LF counted as CR LF) that takes
// the place of, or is moved from, a file named like: a fresh unique part
// "<seconds>.M<microseconds>P<pid>Q<n>.<host>" (n counts the names made by this process), S= and
// W= with the new sizes where like had them, and like's info. Any thread.
std::string NewMaildirName(const MaildirNameTraits& like, std::int64_t size, std::int64_t crlfSize);

// The host part of a unique name: '/', ':' and ',' would end or split it, so they are written as
// the octal escapes \057, \072 and \054.
std::string MaildirHostPart(const std::string& host);

}  // namespace norvane
