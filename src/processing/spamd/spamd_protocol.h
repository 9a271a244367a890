#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

// The head of a PROCESS request for a message of `length` bytes; the message bytes follow it.
// An empty user (or one that would break the line) sends no User line. Any thread.
std::string SpamdProcessRequestHead(uint64_t length, std::string_view user);

// Reads spamd's answer to PROCESS as it arrives: the "SPAMD/x.y 0 EX_OK" line, the header
// lines (Content-length required), an empty line, then exactly Content-length bytes of the
// judged message. An empty body, or a Content-length above the limit, is no verdict either.
// Never fails: a bad answer ends in Failed with a text. Any thread.
class SpamdAnswerReader {
 public:
  enum class State { Reading, Complete, Failed };

  // maxLength: the largest Content-length taken (OutputLimit of the message).
  explicit SpamdAnswerReader(uint64_t maxLength = UINT64_MAX) : maxLength_(maxLength) {}

  // Takes the next received bytes and returns the part of them that belongs to the body.
  std::string_view take(std::string_view bytes);
  // The stream has ended: an unfinished answer fails as cut short.
  void end();

  State state() const { return state_; }
  bool answered() const { return answered_; }  // any byte arrived
  // For Failed: the result text naming `host`.
  std::string failureText(std::string_view host) const;

 private:
  enum class Part { StatusLine, Headers, Body };
  enum class Fault { None, Protocol, Refused, CutShort, NoAnswer, EmptyBody, TooLarge };

  bool takeLine(std::string_view line);
  void fail(Fault fault, std::string detail);

  State state_ = State::Reading;
  Part part_ = Part::StatusLine;
  Fault fault_ = Fault::None;
  std::string detail_;
  std::string line_;
  bool answered_ = false;
  bool haveLength_ = false;
  uint64_t length_ = 0;
  uint64_t received_ = 0;
  uint64_t maxLength_;
};

}  // namespace norvane
