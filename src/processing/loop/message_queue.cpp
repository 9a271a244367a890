/*
 * Presents the scan queue to Qt views as a table and announces each change to them. Entries join
 * at the tail and leave only at the head, so each removal moves the remaining rows up by one.
 */
#include "processing/loop/message_queue.h"

namespace norvane {

int MessageQueue::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int MessageQueue::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant MessageQueue::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || static_cast<size_t>(index.row()) >= entries_.size()) return {};
  const Entry& entry = entries_[static_cast<size_t>(index.row())];
  if (index.column() == 0) return QString::fromUtf8(entry.path.data(), static_cast<qsizetype>(entry.path.size()));
  return entry.processing ? QStringLiteral("Processing") : QStringLiteral("Waiting for processing");
}

QVariant MessageQueue::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return section == 0 ? QStringLiteral("Message queue") : QStringLiteral("Status");
}

void MessageQueue::append(std::string path) {
  const int row = static_cast<int>(entries_.size());
  beginInsertRows({}, row, row);
  entries_.push_back({std::move(path), false});
  endInsertRows();
}

// The row must exist, as nothing here checks it. Only the status cell is announced, since the path
// stays the same.
void MessageQueue::markProcessing(size_t row) {
  entries_[row].processing = true;
  const QModelIndex cell = index(static_cast<int>(row), 1);
  emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void MessageQueue::removeHead() {
  beginRemoveRows({}, 0, 0);
  entries_.pop_front();
  // Counting removals keeps an entry's sequence number fixed: row 3 with removed_ at 4 is number
  // 7, and after this it is row 2 with removed_ at 5, still 7.
  ++removed_;
  endRemoveRows();
}

}  // namespace norvane
