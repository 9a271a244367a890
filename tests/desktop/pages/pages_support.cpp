#include "pages_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <sstream>
#include <variant>

#include "desktop/pages/path_edit.h"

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
  row->addWidget(form.SettingsPage());
  row->addWidget(form.SpamAssassinPage());
  row->addWidget(form.RecentLogLimit());
  window->show();
  QApplication::setActiveWindow(window.get());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  return window;
}

QLineEdit* FindLineEdit(SettingsForm& form, const char* name) {
  for (QWidget* page : {form.SettingsPage(), form.SpamAssassinPage()}) {
    if (auto* path = page->findChild<TPathEdit*>(QLatin1String(name))) return path->edit();
  }
  return Find<QLineEdit>(form, name);
}

std::string PageSettingsText(const TIniRec& rec) {
  using Field = std::variant<bool TIniRec::*, int32_t TIniRec::*, std::string TIniRec::*>;
  const std::pair<const char*, Field> fields[] = {
      {"DirToMonitor", &TIniRec::DirToMonitor},
      {"MonitorSubDirs", &TIniRec::MonitorSubDirs},
      {"StoreLayout", &TIniRec::StoreLayout},
      {"MessageExtention", &TIniRec::MessageExtention},
      {"MaxMessageSize", &TIniRec::MaxMessageSize},
      {"SpamAction", &TIniRec::SpamAction},
      {"DoSpamDelPoints", &TIniRec::DoSpamDelPoints},
      {"SpamDelPoints", &TIniRec::SpamDelPoints},
      {"MoveDir", &TIniRec::MoveDir},
      {"DoLogging", &TIniRec::DoLogging},
      {"LogFile", &TIniRec::LogFile},
      {"MaxRecentLogItems", &TIniRec::MaxRecentLogItems},
      {"ExePath", &TIniRec::ExePath},
      {"ConfigDir", &TIniRec::ConfigDir},
      {"UserPrefs", &TIniRec::UserPrefs},
      {"Options", &TIniRec::Options},
      {"SpamdHosts", &TIniRec::SpamdHosts},
      {"ParallelScans", &TIniRec::ParallelScans},
      {"ScanTimeout", &TIniRec::ScanTimeout},
  };
  std::ostringstream text;
  for (const auto& [key, field] : fields) {
    text << key << '=';
    std::visit([&](auto member) { text << rec.*member; }, field);
    text << '\n';
  }
  return text.str();
}

}  // namespace norvane::test
