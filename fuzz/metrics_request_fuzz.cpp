// The metrics request reader on any bytes a client sends: a complete head is the start of what came
// before its first blank line, and only a GET or HEAD of /metrics is taken for the page.
#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "metrics/metrics_request.h"

namespace {

using norvane::MetricsRequest;

void CheckRequest(const QByteArray& head) {
  const MetricsRequest request = norvane::ReadMetricsRequest(head);
  const QByteArray line = head.split('\n').first().trimmed();
  const bool headMethod = line.startsWith("HEAD ");
  if (request.kind == MetricsRequest::Kind::Page)
    FUZZ_CHECK(line.startsWith("GET /metrics") || line.startsWith("HEAD /metrics"));
  if (!request.withBody)
    FUZZ_CHECK(headMethod && (request.kind == MetricsRequest::Kind::Page || request.kind == MetricsRequest::Kind::NotFound));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray received = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const std::optional<QByteArray> head = norvane::CompleteRequestHead(received)) {
    FUZZ_CHECK(received.startsWith(*head));
    FUZZ_CHECK(!head->contains("\r\n\r\n"));
    CheckRequest(*head);
  }
  CheckRequest(received);
  return 0;
}
