/*
 * Answers questions about the command line by matching arguments against the names in kSwitches.
 * NameOf turns the enum value into text, IsSwitch compares one argument with it, and each of the
 * three lookups scans the list afresh from index 1, since entry 0 is the program. Nothing is kept
 * between calls, so they may come in any order. An argument that matches no name is passed over
 * without a complaint.
 */
#include "app/command_line.h"

namespace norvane {

namespace {
// Each Switch needs its row in kSwitches. Without one the name is empty, and IsSwitch would then
// accept a bare "-" or "/" as that switch.
QString NameOf(Switch which) {
  for (const SwitchName& entry : kSwitches)
    if (entry.which == which) return QLatin1String(entry.name);
  return {};
}

bool IsSwitch(QString argument, const QString& name, bool allowBackslash) {
  // Dropping one dash lets a single comparison serve both spellings: "--days" becomes "-days".
  // Only one goes, so "---days" leaves "-days" after its first character and matches nothing.
  if (argument.startsWith(QLatin1String("--"))) argument.remove(0, 1);
  // front() must not be called on an empty string, and the shell can pass "" as an argument.
  if (argument.isEmpty()) return false;
  const QChar first = argument.front();
  const bool switchCharacter = first == u'-' || first == u'/' || (allowBackslash && first == u'\\');
  // The whole rest has to match, not a beginning of it: "--users" is not the switch "user", and
  // "--days=7" is not "days".
  return switchCharacter && argument.mid(1).compare(name, Qt::CaseInsensitive) == 0;
}
}  // namespace

bool HasSwitch(const QStringList& arguments, Switch which, bool allowBackslash) {
  const QString name = NameOf(which);
  for (qsizetype i = 1; i < arguments.size(); ++i)
    if (IsSwitch(arguments[i], name, allowBackslash)) return true;
  return false;
}

QString SwitchValue(const QStringList& arguments, Switch which) {
  const QString name = NameOf(which);
  // The bound keeps arguments[i + 1] inside the list, so a switch in last place ends the same way
  // as an absent one. The first match wins: "--days 3 --days 9" gives "3".
  for (qsizetype i = 1; i + 1 < arguments.size(); ++i)
    if (IsSwitch(arguments[i], name, false)) return arguments[i + 1];
  // Null rather than merely empty: DaysOf in main.cpp tests isNull() to tell a missing value from
  // one that is no number.
  return {};
}

QStringList SwitchValues(const QStringList& arguments, Switch which) {
  const QString name = NameOf(which);
  QStringList values;
  qsizetype i = 1;
  while (i < arguments.size() && !IsSwitch(arguments[i], name, false)) ++i;
  // A path may start with '/': only the table's names end the list.
  const auto isAnySwitch = [](const QString& argument) {
    // "/var/mail/7" compares as "var/mail/7", which is no name, and stays a value; "/list" ends
    // the values.
    for (const SwitchName& entry : kSwitches)
      if (IsSwitch(argument, QLatin1String(entry.name), false)) return true;
    return false;
  };
  // The first ++i steps over the switch itself. When it was absent, i is already the size and the
  // loop does not run. With "--restore 12 /var/mail/7 --list" the values are "12" and
  // "/var/mail/7".
  for (++i; i < arguments.size() && !isAnySwitch(arguments[i]); ++i) values << arguments[i];
  return values;
}

// The numbers here are written by hand: the default of 7 days and the limit of 3660 stand in
// main.cpp too, so change them together.
QString UsageText() {
  return QStringLiteral(
      "Usage: norvane [--console | --check | --install [--silent] | --uninstall [--silent] |\n"
      "                --stats [--days N] [--users] | --list [--spam] [--days N] [--user U] |\n"
      "                --restore <id|path>... | --retry | --help | --version]\n"
      "\n"
      "Removes spam from a file-based mail store: watches a directory tree for new message\n"
      "files, runs SpamAssassin on each and marks, deletes, ignores or moves the spam.\n"
      "\n"
      "  (no option)   the desktop window with its tray icon\n"
      "  --console     the same work without a window; one line per message on standard output;\n"
      "                Ctrl+C or SIGTERM stops after the message in hand\n"
      "  --check       check the settings, that the metrics port is free, and SpamAssassin (its --lint\n"
      "                and a scan of a small message, or that scan by each spamd host, each bounded),\n"
      "                print every problem; exit status 0 only when all is well\n"
      "  --install     install and enable the systemd service \"Norvane\" (not started)\n"
      "  --uninstall   disable and remove the systemd service\n"
      "  --silent      with --install or --uninstall: no message on success\n"
      "  --stats       the messages handled: the totals and a table per day of the last 7 days\n"
      "                (--days N: of the last N days, 1 to 3660), also while Norvane runs; --users\n"
      "                adds the same days' messages per user (UserFromPath)\n"
      "  --list        the messages whose kept original can be restored: id, time, user, path,\n"
      "                From, Subject, points (--days N: handled in the last N days; --user U: of\n"
      "                the user U, as UserFromPath names them; --spam: spam only, as it always is)\n"
      "  --restore     put each message (a --list id, or a path it had) back as it came, also\n"
      "                while Norvane runs\n"
      "  --spam, --user  see --list\n"
      "  --retry       scan again the messages given up on after 8 failed scans; a running Norvane\n"
      "                takes them within 10 s, else the next start\n"
      "  --help        this text\n"
      "  --version     the version\n"
      "\n"
      "Switches may also be written -name or /name, in any letter case.\n"
      "\n"
      "Signals to the console run and the service:\n"
      "  SIGTERM, SIGINT (Ctrl+C)  stop: the scans in hand finish, each within ScanTimeout; a\n"
      "                            second signal, or the first with ScanTimeout=0, ends them at\n"
      "                            once and leaves their messages as they were\n"
      "  SIGHUP                    reload norvane.ini; settings that fail the check leave the\n"
      "                            ones in force\n"
      "\n"
      "Norvane's home (norvane.ini, user_prefs.txt, the logs, the ledger norvane.db, the lock\n"
      "norvane.lock) is, in this order:\n"
      "  $NORVANE_HOME             when it names a directory\n"
      "  /etc/norvane              in the packaged service (systemd's $CONFIGURATION_DIRECTORY),\n"
      "                            with its state in /var/lib/norvane and its logs in /var/log/norvane\n"
      "  $XDG_CONFIG_HOME/norvane  (~/.config/norvane) for an installed copy, made at the first start\n"
      "                            with the shipped user_prefs.txt\n"
      "  the program's directory   otherwise (a build tree)\n"
      "See norvane(1).\n");
}

}  // namespace norvane
