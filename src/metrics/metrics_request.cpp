/*
 * Finds where a request head ends in the bytes gathered so far, then classifies its first line
 * alone; the header fields are not looked at.
 */
#include "metrics/metrics_request.h"

#include <QList>

namespace norvane {

std::optional<QByteArray> CompleteRequestHead(const QByteArray& received) {
  qsizetype end = received.indexOf("\r\n\r\n");
  if (end < 0) end = received.indexOf("\n\n");
  if (end < 0) return std::nullopt;
  return received.left(end);
}

MetricsRequest ReadMetricsRequest(const QByteArray& head) {
  using Kind = MetricsRequest::Kind;
  const QList<QByteArray> words = head.split('\n').first().trimmed().split(' ');
  // Two spaces in a row make an empty fourth word, so "GET  /metrics HTTP/1.1" is a bad request.
  if (words.size() != 3 || !words[2].startsWith("HTTP/1.") || !words[1].startsWith('/')) return {Kind::BadRequest};
  const QByteArray& method = words[0];
  if (method != "GET" && method != "HEAD") return {Kind::WrongMethod};
  const bool withBody = method == "GET";
  const QByteArray path = words[1].split('?').first();
  return {path == "/metrics" ? Kind::Page : Kind::NotFound, withBody};
}

}  // namespace norvane
