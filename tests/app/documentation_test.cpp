// README.md and the manual page name every key of the settings table, every switch and
// every signal the program answers, each read from the table the code itself uses.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "settings/settings_table.h"
#include "testsupport/testsupport.h"
#include "tools/run_signals.h"

namespace norvane {
namespace {

// README's settings table: every row whose first cell is a section, with the `Key`
// names of its second cell, as "section/Key".
std::set<std::string> ReadmeSettingRows(const QString& readme) {
  static const QRegularExpression row(QStringLiteral(R"(^\|\s*(settings|spamassassin|form)\s*\|([^|]*)\|)"),
                                      QRegularExpression::MultilineOption);
  static const QRegularExpression name(QStringLiteral("`([A-Za-z]+)`"));
  std::set<std::string> keys;
  for (const QRegularExpressionMatch& line : row.globalMatch(readme)) {
    for (const QRegularExpressionMatch& key : name.globalMatch(line.captured(2)))
      keys.insert((line.captured(1) + u'/' + key.captured(1)).toStdString());
  }
  return keys;
}

// A tag line of the manual page (".BR CatchUp \" (settings, 1)\"") as its words, with the
// font macros, quotes and escapes taken off: "CatchUp", "(settings", "1)".
std::vector<QString> TagWords(QString tag) {
  static const QRegularExpression macro(QStringLiteral(R"(^\.[A-Z]+\s)"));
  static const QRegularExpression font(QStringLiteral(R"(\\f[A-Z])"));
  static const QRegularExpression separators(QStringLiteral(R"([\s",]+)"));
  tag.remove(macro).remove(font).replace(QStringLiteral("\\-"), QStringLiteral("-"));
  std::vector<QString> words;
  for (const QString& word : tag.split(separators, Qt::SkipEmptyParts)) words.push_back(word);
  return words;
}

// The manual page's tags (the line after each .TP) by the section (.SH) they are in.
std::map<QString, std::vector<std::vector<QString>>> ManTags(const QString& page) {
  std::map<QString, std::vector<std::vector<QString>>> tags;
  QString section;
  const QStringList lines = page.split(u'\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].startsWith(QStringLiteral(".SH "))) section = lines[i].mid(4).remove(u'"').trimmed();
    if (lines[i].trimmed() == QStringLiteral(".TP") && i + 1 < lines.size())
      tags[section].push_back(TagWords(lines[i + 1]));
  }
  return tags;
}

bool TagNames(const std::vector<std::vector<QString>>& tags, const QString& name) {
  for (const std::vector<QString>& words : tags)
    for (const QString& word : words)
      if (word == name) return true;
  return false;
}

// In SETTINGS, a key's tag also names its section first in the brackets: "(settings, 1)".
bool ManSettingTag(const std::vector<std::vector<QString>>& tags, const SettingRow& row) {
  const QString section = QLatin1Char('(') + QLatin1String(row.section);
  for (const std::vector<QString>& words : tags) {
    bool key = false;
    bool inSection = false;
    for (const QString& word : words) {
      key = key || word == QLatin1String(row.key);
      inSection = inSection || word == section || word == section + u')';
    }
    if (key && inSection) return true;
  }
  return false;
}

// The name as a word of its own: "--check" but not "--checks"; "SIGHUP" but not "SIGHUPS".
bool NamesWord(const QString& text, const QString& name) {
  const QRegularExpression word(QStringLiteral("(?<![\\w-])") + QRegularExpression::escape(name) +
                                QStringLiteral("(?![\\w-])"));
  return word.match(text).hasMatch();
}

struct Documents {
  QString readme = QString::fromStdString(test::ReadFile(test::SourcePath("README.md")));
  QString manPage = QString::fromStdString(test::ReadFile(test::SourcePath("packaging/norvane.1")));
};

// What each document lacks, one line each; empty when all is there.
std::vector<std::string> Missing(const Documents& docs) {
  std::vector<std::string> missing;
  const std::set<std::string> readmeRows = ReadmeSettingRows(docs.readme);
  const auto man = ManTags(docs.manPage);
  const auto tagsOf = [&](const char* section) {
    const auto found = man.find(QLatin1String(section));
    return found == man.end() ? std::vector<std::vector<QString>>() : found->second;
  };
  for (const SettingRow& row : SettingsTable()) {
    const std::string name = std::string(row.section) + "/" + row.key;
    if (!readmeRows.contains(name)) missing.push_back("README.md: no settings table row for " + name);
    if (!ManSettingTag(tagsOf("SETTINGS"), row)) missing.push_back("norvane.1: no SETTINGS entry for " + name);
  }
  const QString help = UsageText();
  for (const SwitchName& entry : kSwitches) {
    const QString name = QStringLiteral("--") + QLatin1String(entry.name);
    if (!NamesWord(docs.readme, name)) missing.push_back("README.md: no " + name.toStdString());
    if (!TagNames(tagsOf("OPTIONS"), name)) missing.push_back("norvane.1: no OPTIONS entry for " + name.toStdString());
    if (!NamesWord(help, name)) missing.push_back("--help: no " + name.toStdString());
  }
  for (const RunSignal& signal : kRunSignals) {
    const QString name = QLatin1String(signal.name);
    if (!NamesWord(docs.readme, name)) missing.push_back("README.md: no " + name.toStdString());
    if (!TagNames(tagsOf("SIGNALS"), name)) missing.push_back("norvane.1: no SIGNALS entry for " + name.toStdString());
  }
  return missing;
}

TEST(Documentation, NamesEveryKeySwitchAndSignalOfTheCode) {
  const Documents docs;
  ASSERT_FALSE(docs.readme.isEmpty());
  ASSERT_FALSE(docs.manPage.isEmpty());
  const std::vector<std::string> missing = Missing(docs);
  std::string list;
  for (const std::string& line : missing) list += "\n  " + line;
  EXPECT_TRUE(missing.empty()) << "the documents lack:" << list;
}

// The check itself: an entry taken out of either document is missed.
TEST(Documentation, AMissingEntryIsNamed) {
  const struct {
    const char* what;
    bool manPage;  // else README
    const char* from;
    const char* to;
    const char* complaint;
  } cases[] = {
      {"a README settings row", false, "| spamassassin | `ScanTimeout` |", "| spamassassin | ScanTimeout |",
       "README.md: no settings table row for spamassassin/ScanTimeout"},
      {"a key under another section", false, "| spamassassin | `ScanTimeout` |", "| settings | `ScanTimeout` |",
       "README.md: no settings table row for spamassassin/ScanTimeout"},
      {"a manual page setting", true, ".BR ScanTimeout ", ".BR ScanTimeOut ",
       "norvane.1: no SETTINGS entry for spamassassin/ScanTimeout"},
      {"a manual page option", true, ".B \\-\\-version", ".B version", "norvane.1: no OPTIONS entry for --version"},
      {"a manual page signal", true, "SIGHUP", "SIGHUPS", "norvane.1: no SIGNALS entry for SIGHUP"},
      {"a README signal", false, "SIGHUP", "HUP", "README.md: no SIGHUP"},
  };
  for (const auto& c : cases) {
    Documents docs;
    QString& text = c.manPage ? docs.manPage : docs.readme;
    ASSERT_TRUE(text.contains(QLatin1String(c.from))) << c.what;
    text.replace(QLatin1String(c.from), QLatin1String(c.to));
    const std::vector<std::string> missing = Missing(docs);
    EXPECT_EQ(missing, std::vector<std::string>{c.complaint}) << c.what;
  }
}

}  // namespace
}  // namespace norvane
