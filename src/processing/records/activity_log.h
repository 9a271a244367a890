#pragma once

// The records of analysed messages: the recent-activity list (newest first, at most
// MaxRecentLogItems entries) and, while DoLogging is set, one line per entry in LogFile
// and per message that was not analysed; with UserFromPath set the line ends in the user.

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "processing/records/analysed_message.h"
#include "settings/ini_rec.h"
#include "tools/append_episode.h"
#include "tools/clock.h"

namespace norvane {

// Eight columns: "Date", "Message", "Points", "Action", "From", "To", "Subject", "User" (whose mail it
// was by UserFromPath; a window without that setting hides the column); row 0 is the newest
// entry. Holds entries only (a view that wants an empty bottom row adds it). Never fails: a log line
// that cannot be written is lost, with a warning when the log file starts failing and when it
// works again. Main thread.
class ActivityLog final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 8;
  static constexpr int kUserColumn = 7;

  ActivityLog(const TIniRec& settings, const Clock& clock, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Inserts the entry on top, stamped now, trims to MaxRecentLogItems, then appends the log line.
  void record(const AnalysedMessage& message);
  // A message that was not analysed (skipped, or its scan failed): only its log line, with the
  // path, the result text and the user it was scanned as, the other fields empty; the list shows
  // verdicts only.
  void logUnanalysed(const std::string& path, const std::string& result, const std::string& user = {});
  // Fills the list from earlier runs (newest first, each with its time), trimmed like any entry;
  // no log line is written.
  void restore(const std::vector<std::pair<QDateTime, AnalysedMessage>>& newestFirst);
  // "Clear screen": removes every entry; counters and the log file stay as they are.
  void clear();

 signals:
  void warning(const std::string& text);

 private:
  void appendLine(const AnalysedMessage& message);

  const TIniRec& settings_;
  const Clock& clock_;
  std::deque<std::array<QString, kColumns>> rows_;
  AppendEpisode logEpisode_;
};

}  // namespace norvane
