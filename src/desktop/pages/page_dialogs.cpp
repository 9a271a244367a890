/*
 * Shows Qt's modal choosers and hands web addresses to the desktop. Paths are byte strings outside
 * and QString inside: FileName decodes the start path, and Chosen encodes the picked one with the
 * matching QFile call.
 */
#include "desktop/pages/page_dialogs.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QUrl>

namespace norvane {
namespace {

QString FileName(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

// An empty name is how getExistingDirectory reports a cancel, so it becomes nullopt.
std::optional<std::string> Chosen(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  return QFile::encodeName(name).toStdString();
}

}  // namespace

std::optional<std::string> QtSettingsPageDialogs::ChooseDirectory(QWidget* parent, const std::string& start) {
  return Chosen(QFileDialog::getExistingDirectory(parent, QString(), FileName(start)));
}

std::optional<std::string> QtSettingsPageDialogs::ChooseFile(QWidget* parent, const std::string& start,
                                                             FileChoice choice) {
  QFileDialog dialog(parent, QString(), FileName(start));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A log file need not exist yet; the user preferences file must.
  dialog.setFileMode(choice == FileChoice::ExistingFile ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // An accepted dialog without a file also counts as no choice, which keeps constFirst() off an
  // empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return Chosen(dialog.selectedFiles().constFirst());
}

void QtSettingsPageDialogs::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

}  // namespace norvane
