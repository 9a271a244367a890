// Pictures of the two settings pages for the documentation: the pages filled from
// a sample record, at the size the main window gives them, saved as PNG files.
//   pages_screenshot <settings.png> <spamassassin.png>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>

#include "desktop/pages/page_dialogs.h"
#include "desktop/pages/path_edit.h"
#include "desktop/pages/settings_form.h"
#include "settings/settings_store.h"
#include "settings/user_messages.h"

namespace {

constexpr const char kSamplePrefs[] =
    "# SpamAssassin user preferences\n"
    "required_score 5.0\n"
    "add_header all Status _YESNO_, hits=_SCORE_ required=_REQD_ tests=_TESTS_\n"
    "rewrite_header Subject *****SPAM*****\n"
    "whitelist_from *@example.com\n"
    "blacklist_from offers@spam.example\n"
    "score BAYES_99 4.0\n";

constexpr const char kShownPrefsPath[] = "/var/lib/norvane/user_prefs.txt";

// The room the main window's page control gives a page.
constexpr QSize kPageSize(616, 467);

class PrintedMessages final : public norvane::UserMessages {
 public:
  void showMessage(const std::string& text) override { std::cerr << text << '\n'; }
  void showError(const std::string& text) override { std::cerr << text << '\n'; }
};

// A new installation's settings, watching a mail store's inbound tree.
norvane::TIniRec SampleRecord(const std::string& userPrefs) {
  norvane::RuntimePaths paths;
  paths.AppDir = "/var/lib/norvane/";
  paths.TempDir = "/tmp/";
  norvane::TIniRec rec;
  norvane::LoadSettings(rec, paths);
  rec.DirToMonitor = "/var/mail/inbound";
  rec.MonitorSubDirs = true;
  rec.UserPrefs = userPrefs;
  return rec;
}

// A page as the window shows it: its font and white background, at the page's size.
bool Save(QWidget* page, const QString& file) {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPointSize(8);
  page->setFont(font);
  QPalette colours = page->palette();
  colours.setColor(QPalette::Window, Qt::white);
  page->setPalette(colours);
  page->setAutoFillBackground(true);
  page->resize(kPageSize);
  page->show();
  return page->grab().save(file, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: pages_screenshot <settings.png> <spamassassin.png>\n";
    return 2;
  }
  PrintedMessages messages;
  norvane::QtSettingsPageDialogs dialogs;
  norvane::SettingsForm form(messages, dialogs);
  QTemporaryDir home;
  const QString prefs = home.filePath(QStringLiteral("user_prefs.txt"));
  QFile file(prefs);
  if (!file.open(QIODevice::WriteOnly) || file.write(kSamplePrefs) < 0) return 1;
  file.close();
  form.SettingsToForm(SampleRecord(QFile::encodeName(prefs).toStdString()));
  // The path an installed copy would show; the memo keeps what it loaded, as no such file exists here.
  form.SpamAssassinPage()->findChild<norvane::TPathEdit*>(QStringLiteral("JvFilenameEdit3"))->setBytes(kShownPrefsPath);
  int status = 0;
  // After the first turn of the event loop, when the pages have been laid out and polished.
  QTimer::singleShot(0, [&] {
    if (!Save(form.SettingsPage(), QString::fromLocal8Bit(argv[1])) ||
        !Save(form.SpamAssassinPage(), QString::fromLocal8Bit(argv[2])))
      status = 1;
    app.quit();
  });
  app.exec();
  return status;
}
