/*
 * Gets the learned counts by running sa-learn and picking three values out of its text. StartDump
 * and ReadDump are shared by two callers: DumpBayesCounts blocks until the process ends, while
 * BayesCountsRun leaves the process to the event loop and answers by signal. ReadDump keeps a
 * missing database apart from a failure, which it throws; BayesLine and the run turn both into a
 * line of text. A run owns at most one process, and hands it to deleteLater before it answers.
 */
#include "processing/learning/bayes_counts.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <charconv>

#include "processing/learning/sa_learn_program.h"
#include "processing/spamd/own_spamd_account.h"
#include "settings/spamd_host_list.h"
#include "tools/norvane_error.h"

namespace norvane {

namespace {
constexpr int kDefaultWaitS = 120;

// A magic line: "0.000          0          5          0  non-token data: nspam".
std::optional<std::int64_t> MagicValue(std::string_view dump, std::string_view name) {
  // The marker must end the line, so the name is matched together with the fixed text before it.
  // The first such line decides: if its value cannot be read, the search does not go on.
  const std::string marker = "non-token data: " + std::string(name);
  for (size_t start = 0; start < dump.size();) {
    size_t end = dump.find('\n', start);
    // The last line may lack a line feed; start then passes the end of the dump and the loop
    // stops.
    if (end == std::string_view::npos) end = dump.size();
    std::string_view line = dump.substr(start, end - start);
    start = end + 1;
    if (!line.ends_with(marker)) continue;
    // The third column holds the value.
    std::int64_t value = 0;
    size_t at = 0;
    // Runs of blanks separate the columns. In "0.000 0 5 0 non-token data: nspam" the words met
    // are "0.000", "0" and "5", so the value is 5.
    for (int column = 0; column < 3; ++column) {
      at = line.find_first_not_of(' ', at);
      if (at == std::string_view::npos) return std::nullopt;
      const size_t next = line.find(' ', at);
      if (column == 2) {
        const std::string_view word = line.substr(at, next - at);
        const auto [ptr, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // from_chars stops quietly at the first character that is no digit, so the end is compared
        // too: "5x" is refused rather than read as 5. A number too large for 64 bits comes back as
        // an error.
        if (error != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
      }
      at = next;
    }
    return value;
  }
  return std::nullopt;
}
}  // namespace

std::optional<BayesCounts> ReadBayesMagic(std::string_view dump) {
  const auto spam = MagicValue(dump, "nspam");
  const auto ham = MagicValue(dump, "nham");
  const auto tokens = MagicValue(dump, "ntokens");
  if (!spam || !ham || !tokens) return std::nullopt;
  return BayesCounts{*spam, *ham, *tokens};
}

namespace {
void StartDump(QProcess& process, const TIniRec& settings) {
  std::vector<std::string> action = {"--dump", "magic"};
  // Our own spamd may keep Bayes apart from where sa-learn, run by us, would look.
  if (IsPrivateSpamd(settings.SpamdHosts)) {
    // Preferences that cannot be read count as empty text; the option is added only when a path
    // comes out.
    const std::string own = OwnSpamdBayesPath(ReadPreferencesFile(settings.UserPrefs).value_or(std::string()));
    if (!own.empty()) action.push_back("--dbpath=" + own);
  }
  const std::vector<std::string> arguments = SaLearnArguments(settings, action);
  QStringList rest;
  // The first argument is the program itself, so the rest start at 1.
  for (size_t i = 1; i < arguments.size(); ++i) rest << QFile::decodeName(arguments[i].c_str());
  // Standard output is parsed and must be empty for the case of no database, so messages on
  // standard error must not mix with it. They serve for the error text.
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // A child that reads its input meets the end at once instead of waiting for a terminal.
  process.setStandardInputFile(QProcess::nullDevice());
  process.start(QFile::decodeName(arguments.front().c_str()), rest);
}

// A ScanTimeout of 0 or less does not mean an endless wait here: it gives 120 seconds.
int WaitSeconds(const TIniRec& settings) { return settings.ScanTimeout > 0 ? settings.ScanTimeout : kDefaultWaitS; }

// What a finished dump said. Raises NorvaneError.
std::optional<BayesCounts> ReadDump(QProcess& process) {
  const QByteArray out = process.readAllStandardOutput();
  constexpr int kNoDatabase = 2;
  // Exit code 2 alone is not enough: with output beside it, the run counts as failed and raises
  // below.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == kNoDatabase && out.isEmpty())
    return std::nullopt;
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw NorvaneError("sa-learn --dump magic failed (exit code " + std::to_string(process.exitCode()) +
                       "): " + process.readAllStandardError().trimmed().toStdString());
  const auto counts = ReadBayesMagic(std::string_view(out.constData(), static_cast<size_t>(out.size())));
  if (!counts) throw NorvaneError("sa-learn --dump magic gave no nspam, nham and ntokens lines.");
  return counts;
}

std::string LineOf(const std::optional<BayesCounts>& counts) {
  return counts ? BayesCountsText(*counts) : "Bayes has no database yet: it has learned nothing.";
}

std::string TroubleLine(const std::string& why) { return "Bayes' counts could not be read: " + why; }
}  // namespace

std::optional<BayesCounts> DumpBayesCounts(const TIniRec& settings) {
  QProcess process;
  StartDump(process, settings);
  // False also when the program could not be started, not just when the time ran out, so the error
  // text carries the process's own reason.
  if (!process.waitForFinished(WaitSeconds(settings) * 1000)) {
    process.kill();
    process.waitForFinished();
    throw NorvaneError("sa-learn --dump magic did not answer: " + process.errorString().toStdString());
  }
  return ReadDump(process);
}

std::string BayesLine(const TIniRec& settings) {
  try {
    return LineOf(DumpBayesCounts(settings));
  } catch (const NorvaneError& error) {
    return TroubleLine(error.what());
  }
}

// The order matters: killing and waiting can emit finished, whose handler would release process_
// and emit answered from an object being destroyed. Waiting keeps QProcess from being destroyed
// while its child still runs.
BayesCountsRun::~BayesCountsRun() {
  if (!process_) return;
  process_->disconnect(this);
  process_->kill();
  process_->waitForFinished();
}

void BayesCountsRun::start(const TIniRec& settings) {
  // Cut off from its handlers first, as in the destructor, so the old run can neither answer nor
  // release the process that replaces it.
  if (process_) {
    process_->disconnect(this);
    process_->kill();
    process_->waitForFinished();
  }
  process_ = std::make_unique<QProcess>();
  QProcess* process = process_.get();
  const int waitMs = WaitSeconds(settings) * 1000;
  // The process is the timer's context, so the call is dropped if the process is deleted earlier.
  // A kill ends in finished with a crash exit, which ReadDump reports as a failure, so a timeout
  // is answered too.
  QTimer::singleShot(waitMs, process, [process] { process->kill(); });
  connect(process, &QProcess::finished, this, [this, process] {
    std::string line;
    try {
      line = LineOf(ReadDump(*process));
    } catch (const NorvaneError& error) {
      line = TroubleLine(error.what());
    }
    process_.release()->deleteLater();  // we are inside its own signal
    // Emitted last, when process_ is already empty: a slot may call start() again from here.
    emit answered(line);
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    // Other errors are left to the finished handler, for instance a crash, which is followed by
    // finished. A failed start is not, so without this branch it would get no answer.
    if (error != QProcess::FailedToStart) return;
    const std::string why = process->errorString().toStdString();
    process_.release()->deleteLater();
    emit answered(TroubleLine("sa-learn --dump magic did not start: " + why));
  });
  // Comes after the connections, so that a failure to start is heard even if it is reported from
  // within this call.
  StartDump(*process, settings);
}

std::string BayesCountsText(const BayesCounts& counts) {
  return "Bayes has learned " + std::to_string(counts.spam) + " spam and " + std::to_string(counts.ham) + " ham, " +
         std::to_string(counts.tokens) + " tokens.";
}

}  // namespace norvane
