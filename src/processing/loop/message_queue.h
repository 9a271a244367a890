#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <deque>
#include <string>

namespace norvane {

// The processing queue, head first, as a two-column model ("Message queue", "Status").
// The same path may stand in it more than once. Entries being scanned are always a
// prefix of the queue. Main thread.
class MessageQueue final : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::string& path(size_t row) const { return entries_[row].path; }
  bool processing(size_t row) const { return entries_[row].processing; }
  // Entries are numbered in the order they were appended: row's number, and the next one's.
  uint64_t sequence(size_t row) const { return removed_ + row; }
  uint64_t nextSequence() const { return removed_ + entries_.size(); }

  void append(std::string path);
  void markProcessing(size_t row);
  void removeHead();

 private:
  struct Entry {
    std::string path;
    bool processing = false;
  };
  std::deque<Entry> entries_;
  uint64_t removed_ = 0;
};

}  // namespace norvane
