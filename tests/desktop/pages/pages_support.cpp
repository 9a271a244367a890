/*
 * Shows a form's pages in one active window, finds its controls, and turns settings into text that
 * tests can compare. A test sets answer before it triggers a chooser, then checks in requests
 * which chooser ran and where it started.
 */
#include "pages_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <sstream>

#include "desktop/pages/path_edit.h"
#include "settings/setting_value.h"

namespace norvane::test {

std::optional<std::string> RecordingPageDialogs::ChooseDirectory(QWidget*, const std::string& start) {
  requests.push_back({"directory", start});
  return answer;
}

std::optional<std::string> RecordingPageDialogs::ChooseFile(QWidget*, const std::string& start, FileChoice choice) {
  requests.push_back({choice == FileChoice::ExistingFile ? "existing file" : "any file", start});
  return answer;
}

std::unique_ptr<QWidget> ShowPages(SettingsForm& form) {
  auto window = std::make_unique<QWidget>();
  auto* row = new QHBoxLayout(window.get());
  // The layout makes the window the parent of each widget, so deleting the window deletes them
  // too.
  row->addWidget(form.SettingsPage());
  row->addWidget(form.SpamAssassinPage());
  row->addWidget(form.StoreUsersPage());
  row->addWidget(form.RecentLogLimit());
  window->show();
  QApplication::setActiveWindow(window.get());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  return window;
}

QLineEdit* FindLineEdit(SettingsForm& form, const char* name) {
  for (QWidget* page : {form.SettingsPage(), form.SpamAssassinPage(), form.StoreUsersPage()}) {
    // A path field carries the name on its outer widget, so its inner edit is returned; other
    // names fall through to Find, which reports a missing one.
    if (auto* path = page->findChild<TPathEdit*>(QLatin1String(name))) return path->edit();
  }
  return Find<QLineEdit>(form, name);
}

std::string PageSettingsText(const TIniRec& rec) {
  // The keys the pages show: all but Debug and the window's own.
  std::ostringstream text;
  for (const SettingRow& row : SettingsTable()) {
    if (row.group != SettingGroup::Saved || row.key == std::string("Debug")) continue;
    // An unreadable value still gets its line, so the lines after it stay aligned.
    text << row.key << '=' << ValueText(row, rec).value_or("(unreadable)") << '\n';
  }
  return text.str();
}

}  // namespace norvane::test
