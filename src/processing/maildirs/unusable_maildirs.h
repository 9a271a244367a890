#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "settings/ini_rec.h"

namespace norvane {

// The Maildirs that mail arrives in but Norvane cannot use (tmp/ no directory, cur/ missing, new/ a
// link): each is named in a warning once, and looked at again every few seconds; once it is a
// Maildir, the messages its new/ holds by then are handed over. Main thread; nothing raises.
class UnusableMaildirs final : public QObject {
  Q_OBJECT

 public:
  explicit UnusableMaildirs(const TIniRec& settings, QObject* parent = nullptr);

  // relative: a path below the watched directory that the message rule did not take. Notes the
  // Maildir it belongs to (a file in its new/, or its new/, cur/ or tmp/ itself) when that is no
  // usable Maildir. Only with StoreLayout=maildir.
  void noteRejected(const std::string& relative);

  // For tests: a shorter pause than 3 s between the looks.
  void setInterval(std::chrono::milliseconds interval) { timer_.setInterval(interval); }

 signals:
  void warning(const std::string& text);
  // The message files in the new/ of a Maildir that has become usable.
  void usable(const std::vector<std::string>& paths);

 private:
  void lookAgain();

  const TIniRec& settings_;
  std::set<std::string> waiting_;  // Maildirs not usable yet, by path
  std::set<std::string> warned_;   // each named once per run
  QTimer timer_;
};

}  // namespace norvane
