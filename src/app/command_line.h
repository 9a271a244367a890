#pragma once

#include <QStringList>

namespace norvane {

// The switches, named once: the program asks for them by this name, and the documentation
// test checks that README.md, the manual page and --help name each one.
enum class Switch { Console, Check, Install, Uninstall, Silent, Stats, Days, Users, Restore, List, Spam, User, Retry, Help, Version };

struct SwitchName {
  Switch which;
  const char* name;  // written "--name" (or "-name", "/name") on the command line
};

inline constexpr SwitchName kSwitches[] = {
    {Switch::Console, "console"},     {Switch::Check, "check"},   {Switch::Install, "install"},
    {Switch::Uninstall, "uninstall"}, {Switch::Silent, "silent"}, {Switch::Stats, "stats"},
    {Switch::Days, "days"},           {Switch::Users, "users"},   {Switch::Restore, "restore"},
    {Switch::List, "list"},           {Switch::Spam, "spam"},     {Switch::User, "user"},
    {Switch::Retry, "retry"},         {Switch::Help, "help"},
    {Switch::Version, "version"},
};

// A switch is an argument whose first character is '-' or '/' (and '\' where the
// caller allows it) followed by the switch's name in any letter case; "--name" counts
// too. Cannot fail; any thread.
bool HasSwitch(const QStringList& arguments, Switch which, bool allowBackslash = false);

// The argument after the switch (see HasSwitch); null when the switch is absent or last.
QString SwitchValue(const QStringList& arguments, Switch which);

// The arguments after the switch up to the next switch of the table; empty when it is absent.
QStringList SwitchValues(const QStringList& arguments, Switch which);

// The text of --help.
QString UsageText();

}  // namespace norvane
