#pragma once

// Fixtures of the settings-page tests: a chooser seam that answers as told, the
// pages shown in an active window, and the page settings of a record as text.

#include <gtest/gtest.h>

#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/pages/page_dialogs.h"
#include "desktop/pages/settings_form.h"
#include "settings/ini_rec.h"

class QLineEdit;

namespace norvane::test {

class RecordingPageDialogs final : public SettingsPageDialogs {
 public:
  struct Request {
    std::string chooser;  // "directory", "any file" or "existing file"
    std::string start;
  };
  std::optional<std::string> ChooseDirectory(QWidget* parent, const std::string& start) override;
  std::optional<std::string> ChooseFile(QWidget* parent, const std::string& start, FileChoice choice) override;
  void OpenUrl(const QUrl& url) override { urls.push_back(url); }

  std::optional<std::string> answer;  // what every chooser answers; nothing: the user cancels
  std::vector<Request> requests;
  std::vector<QUrl> urls;
};

// The form's four widgets in one shown, active window, so that focus moves as it
// does for a user. Destroy it before the form.
std::unique_ptr<QWidget> ShowPages(SettingsForm& form);

// A form control by its object name; fails the test when it is missing.
template <class Control>
Control* Find(SettingsForm& form, const char* name) {
  for (QWidget* page : {form.SettingsPage(), form.SpamAssassinPage(), form.StoreUsersPage(), form.RecentLogLimit()}) {
    if (auto* control = page->findChild<Control*>(QLatin1String(name))) return control;
  }
  ADD_FAILURE() << "no control " << name;
  return nullptr;
}
QLineEdit* FindLineEdit(SettingsForm& form, const char* name);  // of a text or path field

// The settings the pages edit, one "Key=value" line each, so that a mismatch shows which.
std::string PageSettingsText(const TIniRec& rec);

}  // namespace norvane::test
