#include "desktop/window_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>

#include "desktop/about_dialog.h"

namespace norvane {

namespace {
QString FileName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
}  // namespace

std::optional<std::vector<std::string>> QtWindowDialogs::ChooseImportFiles(QWidget* parent,
                                                                           const std::string& directory,
                                                                           const std::string& extension) {
  QFileDialog dialog(parent, QStringLiteral("Import messages"), FileName(directory), QStringLiteral("All files (*)"));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(FileName(extension.starts_with('.') ? extension.substr(1) : extension));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> paths;
  for (const QString& chosen : dialog.selectedFiles()) paths.push_back(QFile::encodeName(chosen).toStdString());
  return paths;
}

void QtWindowDialogs::ShowAbout(QWidget* parent) {
  AboutDialog dialog(parent);
  dialog.exec();
}

bool QtWindowDialogs::AskExitWithoutSaving(QWidget* parent, const std::string& reason) {
  const QString text = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())) +
                       QStringLiteral("\n\nExit without saving the window position?");
  return QMessageBox::question(parent, QGuiApplication::applicationDisplayName(), text,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace norvane
