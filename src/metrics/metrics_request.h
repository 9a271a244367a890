#pragma once

// The metrics server's reading of a client's request head: where the head ends and what its
// request line asks for.

#include <QByteArray>
#include <optional>

namespace norvane {

// The head within the bytes received so far: everything before its blank line (CR LF CR LF, or
// LF LF from a lenient client); nothing while the blank line has not come. Any thread.
std::optional<QByteArray> CompleteRequestHead(const QByteArray& received);

struct MetricsRequest {
  enum class Kind { Page, NotFound, WrongMethod, BadRequest };
  Kind kind = Kind::BadRequest;
  bool withBody = true;  // false for HEAD: the answer's head alone
};

// What the request line "METHOD /path HTTP/1.x" of a head asks of a server of the one page
// /metrics: only GET and HEAD are methods, the query is not looked at. Never fails. Any thread.
MetricsRequest ReadMetricsRequest(const QByteArray& head);

}  // namespace norvane
