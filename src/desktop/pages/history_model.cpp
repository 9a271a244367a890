#include "desktop/pages/history_model.h"

namespace norvane {

HistoryModel::HistoryModel(Ledger& ledger, std::function<std::int64_t()> now, QObject* parent)
    : QObject(parent), ledger_(ledger), now_(std::move(now)), buckets_(EmptyBuckets(step(), count(), now_())) {}

void HistoryModel::setRange(Range range) {
  range_ = range;
  reload();
}

void HistoryModel::reload() {
  buckets_ = ledger_.history(step(), count(), now_());
  emit changed();
}

VerdictCounts HistoryModel::totals() const {
  VerdictCounts sum;
  for (const HistoryBucket& bucket : buckets_) sum.add(bucket.counts);
  return sum;
}

void HistoryModel::messageHandled() {
  const HistoryBucket current = ledger_.history(step(), 1, now_()).front();
  // The clock moved into a new step (once an hour or a day): the range is read anew.
  if (buckets_.empty() || current.startMs != buckets_.back().startMs) return reload();
  buckets_.back() = current;
  emit changed();
}

}  // namespace norvane
