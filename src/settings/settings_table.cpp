/*
 * Holds the table that drives loading, checking and saving: each row ties an INI key to a record
 * field, its default, its limits and, where needed, a test. LoadSettings walks the rows to fill
 * the record, the save functions walk them again and write one group at a time, and ValuePasses
 * applies a row's limits and then its test. Several tests read other fields besides their own, so
 * they give a meaningful answer only on a record that has been filled completely. The tests look
 * at the file system at the moment they run, so the same record can pass once and fail later.
 */
#include "settings/settings_table.h"

#include <sys/stat.h>

#include <stdexcept>

#include "settings/listen_address.h"
#include "settings/spamd_host_list.h"
#include "settings/spamd_tls_files.h"
#include "settings/user_path_pattern.h"
#include "tools/paths.h"

namespace norvane {
namespace {

// These texts serve both reading and writing. If one is changed, files that hold the old word load
// as kUnknownLayout, which the check refuses.
constexpr ChoiceText kLayouts[] = {{"files", kFilesLayout}, {"maildir", kMaildirLayout}};
// The digits are compared as text, not parsed: "1" is kMarkAction, but "01" or "+1" matches no
// choice and loads as kUnknownAction.
constexpr ChoiceText kActions[] = {{"1", kMarkAction}, {"2", kDeleteAction}, {"3", kIgnoreAction}, {"4", kMoveAction}};

// The form has always offered this much; SpamAssassin's scores stay far below it.
constexpr int32_t kMaxSpamDelPoints = 500;
// The row's lower limit is 1, so 0 is refused here, unlike in HistoryDays, where it means no
// limit.
constexpr int32_t kMaxRecentLogItems = 1000;
// About a century: 0 is the way to keep every row.
constexpr int32_t kMaxHistoryDays = 36500;
// 1048576 MiB is 1 TiB, or 2^40 bytes, so the cap needs 64-bit arithmetic once it is turned into
// bytes.
constexpr int32_t kMaxKeepOriginalsMB = 1048576;

// Accepts whatever exists and is not a directory, so a device or socket passes as well as a
// regular file. It does not tell whether the file can be opened.
bool IsExistingFile(const std::string& path) {
  struct stat st {};
  // The empty check lets callers pass an unset path. stat follows links, so a link counts as its
  // target and a dangling one fails.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The extension test compares the text after a file name's last dot, so only one
// dot, at the start, and no '/' can ever match: ".msg" yes; "msg", ".d/msg" and ".msg.gz" no.
bool IsMatchableExtension(const std::string& name) {
  // rfind gives the last dot, so position 0 means it is also the only one: for ".msg.gz" it
  // returns 4 and the name fails. An empty text already fails the first test.
  return name.starts_with('.') && name.rfind('.') == 0 && name.find('/') == std::string::npos;
}

// Hosts of the administrator's: our own daemon reads ConfigDir and UserPrefs as the program does.
bool UsesSpamd(const TIniRec& rec) { return !rec.SpamdHosts.empty() && !IsPrivateSpamd(rec.SpamdHosts); }

// A switch's row: off or on, nothing else.
SettingRow Flag(const char* key, TFlag TIniRec::*field, const char* defaultText, const char* problem) {
  // A switch has limits rather than choices, so its text goes through the integer parser: "0x1"
  // loads as 1, and "2" loads as 2 and then fails the range of 0 to 1. Keeping the 2 in the record
  // lets the check name the key, and a save would write the same number back.
  return {.section = "settings",
          .key = key,
          .field = field,
          .group = SettingGroup::Saved,
          .defaultText = defaultText,
          .lowest = 0,
          .highest = 1,
          .problem = problem};
}

// Row order is visible: problems are listed in it, and keys new to the file are added in it. The
// designated initialisers must follow the order of SettingRow's members, or the table does not
// compile. Some tests hang on other keys. MoveDir matters only when SpamAction is "4"; then
// ".Junk" passes by its name alone under the maildir layout, but must be an existing directory
// under the files layout. ExePath and ConfigDir are not looked at when SpamdHosts names the
// administrator's hosts, while UserPrefs is tested in every case.
const SettingRow kRows[] = {
    Flag("Debug", &TIniRec::Debug, "0", "- Debug log"),
    {.section = "settings",
     .key = "DirToMonitor",
     .field = &TIniRec::DirToMonitor,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .problem = "- Directory to monitor",
     .passes = [](const TIniRec& r) { return IsDirectory(r.DirToMonitor); }},
    Flag("MonitorSubDirs", &TIniRec::MonitorSubDirs, "0", "- Monitor subdirectories"),
    {.section = "settings",
     .key = "StoreLayout",
     .field = &TIniRec::StoreLayout,
     .group = SettingGroup::Saved,
     .defaultText = "files",
     .choices = kLayouts,
     .problem = "- Store layout"},
    {.section = "settings",
     .key = "MessageExtention",
     .field = &TIniRec::MessageExtention,
     .group = SettingGroup::Saved,
     .defaultText = ".msg",
     .problem = "- Message extension",
     // Maildirs name their messages by place, not by extension.
     .passes = [](const TIniRec& r) { return UsesMaildir(r) || IsMatchableExtension(r.MessageExtention); }},
    {.section = "settings",
     .key = "MaxMessageSize",
     .field = &TIniRec::MaxMessageSize,
     .group = SettingGroup::Saved,
     .defaultText = "100",
     .lowest = 1,
     .problem = "- Maximum message size"},
    {.section = "settings",
     .key = "SpamAction",
     .field = &TIniRec::SpamAction,
     .group = SettingGroup::Saved,
     .defaultText = "1",
     .choices = kActions,
     .problem = "- Spam action"},
    Flag("DoSpamDelPoints", &TIniRec::DoSpamDelPoints, "0", "- Delete spam over points"),
    {.section = "settings",
     .key = "SpamDelPoints",
     .field = &TIniRec::SpamDelPoints,
     .group = SettingGroup::Saved,
     .defaultText = "10",
     .lowest = 0,
     .highest = kMaxSpamDelPoints,
     .problem = "- Spam points"},
    {.section = "settings",
     .key = "MoveDir",
     .field = &TIniRec::MoveDir,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .defaultBase = DefaultBase::TempDir,
     .problem = "- Message move directory",
     .passes =
         [](const TIniRec& r) { return r.SpamAction != kMoveAction || MovesToOwnFolder(r) || IsDirectory(r.MoveDir); }},
    Flag("DoLogging", &TIniRec::DoLogging, "1", "- Keep a log file"),
    {.section = "settings",
     .key = "LogFile",
     .field = &TIniRec::LogFile,
     .group = SettingGroup::Saved,
     .defaultText = "norvane.log",
     .defaultBase = DefaultBase::LogDir,
     .problem = "- Log file location",
     .passes = [](const TIniRec& r) { return r.LogFile.find('/') != std::string::npos; }},
    {.section = "settings",
     .key = "MaxRecentLogItems",
     .field = &TIniRec::MaxRecentLogItems,
     .group = SettingGroup::Saved,
     .defaultText = "100",
     .lowest = 1,
     .highest = kMaxRecentLogItems,
     .problem = "- Recent activity log items"},
    Flag("CatchUp", &TIniRec::CatchUp, "1", "- Catch up"),
    {.section = "settings",
     .key = "HistoryDays",
     .field = &TIniRec::HistoryDays,
     .group = SettingGroup::Saved,
     .defaultText = "90",
     .lowest = 0,
     .highest = kMaxHistoryDays,
     .problem = "- History days"},
    {.section = "settings",
     .key = "KeepOriginals",
     .field = &TIniRec::KeepOriginals,
     .group = SettingGroup::Saved,
     .defaultText = "14",
     .lowest = 0,
     .highest = kMaxHistoryDays,
     .problem = "- Keep originals days"},
    {.section = "settings",
     .key = "KeepOriginalsMB",
     .field = &TIniRec::KeepOriginalsMB,
     .group = SettingGroup::Saved,
     .defaultText = "1024",
     .lowest = 0,
     .highest = kMaxKeepOriginalsMB,
     .problem = "- Keep originals size cap"},
    {.section = "settings",
     .key = "MetricsListen",
     .field = &TIniRec::MetricsListen,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .problem = "- Metrics address",
     .passes = [](const TIniRec& r) { return r.MetricsListen.empty() || ReadListenAddress(r.MetricsListen); }},
    {.section = "settings",
     .key = "UserFromPath",
     .field = &TIniRec::UserFromPath,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .problem = "- User from path",
     .passes = [](const TIniRec& r) { return r.UserFromPath.empty() || IsUserPathPattern(r.UserFromPath); }},
    Flag("LearnFromMoves", &TIniRec::LearnFromMoves, "0", "- Learn from moves"),
    {.section = "settings",
     .key = "JunkFolders",
     .field = &TIniRec::JunkFolders,
     .group = SettingGroup::Saved,
     .defaultText = ".Junk,.Spam",
     .problem = "- Junk folders"},
    {.section = "settings",
     .key = "TrashFolders",
     .field = &TIniRec::TrashFolders,
     .group = SettingGroup::Saved,
     .defaultText = ".Trash,.Deleted Messages,.Deleted Items",
     .problem = "- Trash folders"},
    {.section = "spamassassin",
     .key = "ExePath",
     .field = &TIniRec::ExePath,
     .group = SettingGroup::Saved,
     .defaultText = "/usr/bin/spamassassin",
     .problem = "- SpamAssassin executable location",
     .passes = [](const TIniRec& r) { return UsesSpamd(r) || IsExistingFile(r.ExePath); }},
    {.section = "spamassassin",
     .key = "ConfigDir",
     .field = &TIniRec::ConfigDir,
     .group = SettingGroup::Saved,
     .defaultText = "/usr/share/spamassassin",
     .problem = "- SpamAssassin config directory",
     .passes = [](const TIniRec& r) { return UsesSpamd(r) || IsDirectory(r.ConfigDir); }},
    {.section = "spamassassin",
     .key = "UserPrefs",
     .field = &TIniRec::UserPrefs,
     .group = SettingGroup::Saved,
     .defaultText = "user_prefs.txt",
     .defaultBase = DefaultBase::AppDir,
     .problem = "- SpamAssassin user preference file",
     .passes = [](const TIniRec& r) { return IsExistingFile(r.UserPrefs); }},
    {.section = "spamassassin",
     .key = "Options",
     .field = &TIniRec::Options,
     .group = SettingGroup::Saved,
     .defaultText = "-L"},
    {.section = "spamassassin",
     .key = "SpamdHosts",
     .field = &TIniRec::SpamdHosts,
     .group = SettingGroup::Saved,
     .defaultText = "private",
     .problem = "- Spamd hosts",
     .passes = [](const TIniRec& r) { return !UsesSpamd(r) || IsSpamdHostList(r.SpamdHosts); }},
    {.section = "spamassassin",
     .key = "SpamdCAFile",
     .field = &TIniRec::SpamdCAFile,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .problem = "- Spamd CA file",
     .passes = [](const TIniRec& r) { return r.SpamdCAFile.empty() || IsExistingFile(r.SpamdCAFile); }},
    {.section = "spamassassin",
     .key = "SpamdCertFile",
     .field = &TIniRec::SpamdCertFile,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .problem = "- Spamd client certificate file",
     .passes = [](const TIniRec& r) { return r.SpamdCertFile.empty() || IsExistingFile(r.SpamdCertFile); }},
    // Without its certificate a key is of no use, and a key others can read is no secret.
    {.section = "spamassassin",
     .key = "SpamdKeyFile",
     .field = &TIniRec::SpamdKeyFile,
     .group = SettingGroup::Saved,
     .defaultText = "",
     .problem = "- Spamd client key file",
     .passes =
         [](const TIniRec& r) {
           // Comparing the two empty() results demands both files or neither. With both unset the
           // key passes without a look at the disk; with only a certificate the comparison is
           // false, and the problem is listed under the key file although that is the one left
           // out. With both set, the key passes only if SpamdKeyFileProblem returns an empty text.
           return r.SpamdKeyFile.empty() == r.SpamdCertFile.empty() &&
                  (r.SpamdKeyFile.empty() || SpamdKeyFileProblem(r.SpamdKeyFile).empty());
         }},
    {.section = "spamassassin",
     .key = "ParallelScans",
     .field = &TIniRec::ParallelScans,
     .group = SettingGroup::Saved,
     .defaultText = "1",
     .lowest = 1,
     .highest = kMaxParallelScans,
     .problem = "- Parallel scans"},
    {.section = "spamassassin",
     .key = "ScanTimeout",
     .field = &TIniRec::ScanTimeout,
     .group = SettingGroup::Saved,
     .defaultText = "120",
     .lowest = 0,
     .highest = kMaxScanTimeout,
     .problem = "- Scan timeout"},
    // The window's own memory: a position it cannot read is simply not restored.
    {.section = "form",
     .key = "FormTop",
     .field = &TIniRec::FormTop,
     .group = SettingGroup::FormPosition,
     .defaultText = "0",
     .malformed = Malformed::TakesDefault},
    {.section = "form",
     .key = "FormLeft",
     .field = &TIniRec::FormLeft,
     .group = SettingGroup::FormPosition,
     .defaultText = "0",
     .malformed = Malformed::TakesDefault},
    {.section = "form",
     .key = "ActivityColumns",
     .field = &TIniRec::ActivityColumns,
     .group = SettingGroup::FormColumns,
     .defaultText = "",
     .malformed = Malformed::TakesDefault},
};

}  // namespace

// The span refers to the static array, so rows may be kept by reference for the whole run. Flag is
// not constexpr, so the array may be filled only during static initialisation; a global in another
// source file must not read it from its own initialiser.
std::span<const SettingRow> SettingsTable() { return kRows; }

// Finds a row by its member pointer, so a caller can get a field's limits without repeating its
// key. TFlag is an alias of int32_t, so switches are found too; strings, StoreLayout and
// SpamAction have other member types and cannot be passed.
const SettingRow& RowOf(int32_t TIniRec::*field) {
  for (const SettingRow& row : kRows) {
    // get_if gives null for a row whose field is of another type, so the pointer must be tested
    // before it is compared.
    const auto* number = std::get_if<int32_t TIniRec::*>(&row.field);
    if (number && *number == field) return row;
  }
  // Reached only when a number field was added to TIniRec without a row here: a programming
  // mistake, not bad input, hence logic_error rather than NorvaneError.
  throw std::logic_error("a number field without its row in the settings table");
}

}  // namespace norvane
