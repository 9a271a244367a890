#include "settings/settings_store.h"

#include <span>
#include <type_traits>
#include <variant>

#include "settings/ini_file.h"

namespace norvane {
namespace {

using Field = std::variant<bool TIniRec::*, int32_t TIniRec::*, std::string TIniRec::*>;

struct Setting {
  const char* section;
  const char* key;
  Field field;
  // A limit whose text is there but no number loads as kNotANumber, outside its
  // range, so the check names it instead of a default silently taking its place.
  bool refuseMalformed = false;
};

// The saved settings in the order they are read and written.
const Setting kSavedSettings[] = {
    {"settings", "Debug", &TIniRec::Debug},
    {"settings", "DirToMonitor", &TIniRec::DirToMonitor},
    {"settings", "MonitorSubDirs", &TIniRec::MonitorSubDirs},
    {"settings", "StoreLayout", &TIniRec::StoreLayout},
    {"settings", "MessageExtention", &TIniRec::MessageExtention},
    {"settings", "MaxMessageSize", &TIniRec::MaxMessageSize},
    {"settings", "SpamAction", &TIniRec::SpamAction},
    {"settings", "DoSpamDelPoints", &TIniRec::DoSpamDelPoints},
    {"settings", "SpamDelPoints", &TIniRec::SpamDelPoints},
    {"settings", "MoveDir", &TIniRec::MoveDir},
    {"settings", "DoLogging", &TIniRec::DoLogging},
    {"settings", "LogFile", &TIniRec::LogFile},
    {"settings", "MaxRecentLogItems", &TIniRec::MaxRecentLogItems},
    {"settings", "CatchUp", &TIniRec::CatchUp},
    {"settings", "HistoryDays", &TIniRec::HistoryDays},
    {"settings", "MetricsListen", &TIniRec::MetricsListen},
    {"spamassassin", "ExePath", &TIniRec::ExePath},
    {"spamassassin", "ConfigDir", &TIniRec::ConfigDir},
    {"spamassassin", "UserPrefs", &TIniRec::UserPrefs},
    {"spamassassin", "Options", &TIniRec::Options},
    {"spamassassin", "SpamdHosts", &TIniRec::SpamdHosts},
    {"spamassassin", "ParallelScans", &TIniRec::ParallelScans, true},
    {"spamassassin", "ScanTimeout", &TIniRec::ScanTimeout, true},
};

const Setting kFormPosition[] = {
    {"form", "FormTop", &TIniRec::FormTop},
    {"form", "FormLeft", &TIniRec::FormLeft},
};

const Setting kFormColumns[] = {
    {"form", "ActivityColumns", &TIniRec::ActivityColumns},
};

TIniRec Defaults(const RuntimePaths& paths) {
  TIniRec rec;
  rec.StoreLayout = kFilesLayout;
  rec.MessageExtention = ".msg";
  rec.MaxMessageSize = 100;
  rec.SpamAction = 1;
  rec.SpamDelPoints = 10;
  rec.MoveDir = paths.TempDir;
  rec.DoLogging = true;
  rec.LogFile = paths.LogDirectory() + "norvane.log";
  rec.MaxRecentLogItems = 100;
  rec.CatchUp = true;
  rec.HistoryDays = 90;
  rec.ExePath = "/usr/bin/spamassassin";
  rec.ConfigDir = "/usr/share/spamassassin";
  rec.UserPrefs = paths.AppDir + "user_prefs.txt";
  rec.Options = "-L";
  rec.ParallelScans = 1;
  rec.ScanTimeout = 120;
  return rec;
}

void Read(const IniFile& ini, std::span<const Setting> settings, const TIniRec& defaults, TIniRec& rec) {
  for (const Setting& s : settings) {
    std::visit(
        [&](auto member) {
          using Type = std::remove_cvref_t<decltype(rec.*member)>;
          if constexpr (std::is_same_v<Type, bool>) {
            rec.*member = ini.ReadBool(s.section, s.key, defaults.*member);
          } else if constexpr (std::is_same_v<Type, int32_t>) {
            const bool present = ini.ReadValue(s.section, s.key).has_value();
            rec.*member = ini.ReadInteger(s.section, s.key, s.refuseMalformed && present ? kNotANumber : defaults.*member);
          } else {
            rec.*member = ini.ReadString(s.section, s.key, defaults.*member);
          }
        },
        s.field);
  }
}

void Write(IniFile& ini, std::span<const Setting> settings, const TIniRec& rec) {
  for (const Setting& s : settings) {
    std::visit(
        [&](auto member) {
          using Type = std::remove_cvref_t<decltype(rec.*member)>;
          if constexpr (std::is_same_v<Type, bool>) {
            ini.WriteBool(s.section, s.key, rec.*member);
          } else if constexpr (std::is_same_v<Type, int32_t>) {
            ini.WriteInteger(s.section, s.key, rec.*member);
          } else {
            ini.WriteString(s.section, s.key, rec.*member);
          }
        },
        s.field);
  }
  ini.Save();
}

}  // namespace

std::string IniPath(const RuntimePaths& paths) { return paths.AppDir + "norvane.ini"; }

std::string LoadSettings(TIniRec& rec, const RuntimePaths& paths) {
  const IniFile ini(IniPath(paths));
  const TIniRec defaults = Defaults(paths);
  Read(ini, kSavedSettings, defaults, rec);
  Read(ini, kFormPosition, defaults, rec);
  Read(ini, kFormColumns, defaults, rec);
  return ini.problem();
}

void SaveSettings(const TIniRec& rec, const RuntimePaths& paths) {
  IniFile ini(IniPath(paths));
  Write(ini, kSavedSettings, rec);
}

void SaveFormPosition(const TIniRec& rec, const RuntimePaths& paths) {
  IniFile ini(IniPath(paths));
  Write(ini, kFormPosition, rec);
}

void SaveFormLayout(const TIniRec& rec, const RuntimePaths& paths) {
  IniFile ini(IniPath(paths));
  // Widths the user never set stay out of the file, so the grid keeps sizing itself.
  Write(ini, kFormPosition, rec);
  if (!rec.ActivityColumns.empty()) Write(ini, kFormColumns, rec);
}

}  // namespace norvane
