/*
 * Keeps recent entries as ready-made text rows behind a Qt table model and appends matching lines
 * to the log file. An analysed message becomes a row at the front, the surplus leaves at the back,
 * and then its line is written; a message without a verdict goes straight to the line. Settings
 * and clock are held by reference, so both must outlive the model, and a changed setting counts
 * from the next call.
 */
#include "processing/records/activity_log.h"

#include <cerrno>

#include "tools/text_utils.h"

namespace norvane {

namespace {
QString Display(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The order must match kHeaders and kUserColumn, since data() finds a cell by its column number
// alone.
std::array<QString, ActivityLog::kColumns> Row(const QDateTime& at, const AnalysedMessage& m) {
  return {Display(DateTimeText(at)), Display(m.MessagePath), Display(m.Points), Display(m.Result),
          Display(m.From), Display(m.To), Display(m.Subject), Display(m.User)};
}

// The user goes last and only when users are told apart, so readers of the older lines keep working.
std::string LogLine(const std::string& dateText, const AnalysedMessage& m, bool withUser) {
  const std::string line = TabSeparatedLine({dateText, m.MessagePath, m.Points, m.Result, m.From, m.To, m.Subject});
  return (withUser ? line + "\t" + TabSeparatedLine({m.User}) : line) + "\r\n";
}
}  // namespace

ActivityLog::ActivityLog(const TIniRec& settings, const Clock& clock, QObject* parent)
    : QAbstractTableModel(parent), settings_(settings), clock_(clock) {}

int ActivityLog::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ActivityLog::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant ActivityLog::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || static_cast<size_t>(index.row()) >= rows_.size() ||
      index.column() < 0 || index.column() >= kColumns)
    return {};
  return rows_[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
}

QVariant ActivityLog::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[kColumns] = {"Date", "Message", "Points", "Action", "From", "To", "Subject", "User"};
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  return QString::fromLatin1(kHeaders[section]);
}

void ActivityLog::record(const AnalysedMessage& message) {
  // Views are told before and after each change to rows_, insert and trim separately, so their row
  // numbers stay in step.
  beginInsertRows({}, 0, 0);
  rows_.push_front(Row(clock_.now(), message));
  endInsertRows();

  // A negative limit counts as 0; cast unclamped it would become huge and nothing would be
  // trimmed. With a limit of 3 and 4 rows after the insert, only row 3 is removed; with 0 the new
  // row goes again at once.
  const size_t keep = static_cast<size_t>(std::max(settings_.MaxRecentLogItems, 0));
  if (rows_.size() > keep) {
    beginRemoveRows({}, static_cast<int>(keep), static_cast<int>(rows_.size()) - 1);
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(keep), rows_.end());
    endRemoveRows();
  }
  appendLine(message);
}

void ActivityLog::logUnanalysed(const std::string& path, const std::string& result, const std::string& user) {
  AnalysedMessage message;
  message.MessagePath = path;
  message.Result = result;
  message.User = user;
  appendLine(message);
}

void ActivityLog::appendLine(const AnalysedMessage& message) {
  if (!settings_.DoLogging) return;
  const bool written =
      AppendToFile(settings_.LogFile, LogLine(DateTimeText(clock_.now()), message, !settings_.UserFromPath.empty()));
  // Successes are passed on too, since the warning that the file works again depends on them.
  const std::string news = logEpisode_.outcome(settings_.LogFile, written, errno);
  if (!news.empty()) emit warning(news);
}

void ActivityLog::restore(const std::vector<std::pair<QDateTime, AnalysedMessage>>& newestFirst) {
  const size_t keep = std::min(newestFirst.size(), static_cast<size_t>(std::max(settings_.MaxRecentLogItems, 0)));
  if (keep == 0) return;
  beginResetModel();
  rows_.clear();
  for (size_t i = 0; i < keep; ++i) rows_.push_back(Row(newestFirst[i].first, newestFirst[i].second));
  endResetModel();
}

void ActivityLog::clear() {
  // With no rows the last index would be -1, a range beginRemoveRows does not accept.
  if (rows_.empty()) return;
  beginRemoveRows({}, 0, static_cast<int>(rows_.size()) - 1);
  rows_.clear();
  endRemoveRows();
}

}  // namespace norvane
