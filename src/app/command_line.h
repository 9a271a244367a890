#pragma once

#include <QStringList>

namespace norvane {

// A switch is an argument whose first character is '-' or '/' (and '\' where the
// caller allows it) followed by the switch's name in any letter case; "--name" counts
// too. Cannot fail; any thread.
bool HasSwitch(const QStringList& arguments, const QString& name, bool allowBackslash = false);

// The argument after the switch (see HasSwitch); null when the switch is absent or last.
QString SwitchValue(const QStringList& arguments, const QString& name);

// The text of --help.
QString UsageText();

}  // namespace norvane
