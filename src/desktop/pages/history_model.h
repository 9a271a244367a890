#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

#include "processing/ledger/ledger.h"

namespace norvane {

// The History page's numbers: messages per hour over the last 24 hours or per day over the last
// 30 days, by verdict, from the ledger. Read whole when the range is chosen; after that each
// handled message rereads only the step it fell in. Ledger failures raise NorvaneError. Main thread.
class HistoryModel final : public QObject {
  Q_OBJECT

 public:
  enum class Range { Day, Month };  // 24 hours by hour, 30 days by day

  // now: the wall clock in milliseconds since the epoch (a seam for the tests). Empty steps until reload.
  HistoryModel(Ledger& ledger, std::function<std::int64_t()> now, QObject* parent = nullptr);

  void setRange(Range range);  // and reload
  void reload();               // reads the range whole
  Range range() const { return range_; }
  const std::vector<HistoryBucket>& buckets() const { return buckets_; }
  VerdictCounts totals() const;

  // A message was handled or a lesson learned: the current step is read again; a new step pushes
  // out the oldest.
  void messageHandled();

 signals:
  void changed();

 private:
  HistoryStep step() const { return range_ == Range::Day ? HistoryStep::Hour : HistoryStep::Day; }
  int count() const { return range_ == Range::Day ? 24 : 30; }

  Ledger& ledger_;
  std::function<std::int64_t()> now_;
  Range range_ = Range::Day;
  std::vector<HistoryBucket> buckets_;
};

}  // namespace norvane
