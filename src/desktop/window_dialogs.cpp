/*
 * Builds and runs the main window's modal dialogs and turns their results into plain values. The
 * import dialog is set up by a function of its own, which ChooseImportFiles then executes; paths
 * cross between bytes and Qt strings through QFile's name coding in both directions.
 */
#include "desktop/window_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

#include "desktop/about_dialog.h"

namespace norvane {

namespace {
constexpr QSize ImportDialogSize(960, 540);
constexpr int PlacesWidth = 130;  // the side bar of places

QString FileName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
}  // namespace

std::unique_ptr<QFileDialog> ImportDialog(QWidget* parent, const std::string& directory, const std::string& extension) {
  // The caller owns the dialog although it has a parent. Deleting it first also takes it off the
  // parent's list of children; a parent deleted earlier would delete it too.
  auto dialog = std::make_unique<QFileDialog>(parent, QStringLiteral("Import messages"), FileName(directory),
                                              QStringLiteral("All files (*)"));
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // One leading dot is dropped, so ".eml" and "eml" give the same suffix. The extension does not
  // narrow the list, whose filter stays at all files.
  dialog->setDefaultSuffix(FileName(extension.starts_with('.') ? extension.substr(1) : extension));
  // Message names are long (Maildir names above all): the name column takes the room the
  // size, type and date leave, in a dialog wide enough for them.
  dialog->resize(std::max(dialog->width(), ImportDialogSize.width()), std::max(dialog->height(), ImportDialogSize.height()));
  // These object names belong to Qt's own widget dialog. Where a child is not found, its step is
  // skipped and the dialog keeps its usual layout.
  if (auto* split = dialog->findChild<QSplitter*>(QStringLiteral("splitter")); split && split->count() == 2)
    split->setSizes({PlacesWidth, ImportDialogSize.width() - PlacesWidth});
  if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    // The call without an index sets all the columns, so it must come before the one for column 0,
    // which it would otherwise undo.
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  return dialog;
}

std::optional<std::vector<std::string>> QtWindowDialogs::ChooseImportFiles(QWidget* parent,
                                                                           const std::string& directory,
                                                                           const std::string& extension) {
  const std::unique_ptr<QFileDialog> dialog = ImportDialog(parent, directory, extension);
  // Cancelling gives nullopt, which a caller can tell from a list of paths.
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  std::vector<std::string> paths;
  for (const QString& chosen : dialog->selectedFiles()) paths.push_back(QFile::encodeName(chosen).toStdString());
  return paths;
}

void QtWindowDialogs::ShowAbout(QWidget* parent) {
  AboutDialog dialog(parent);
  dialog.exec();
}

bool QtWindowDialogs::AskExitWithoutSaving(QWidget* parent, const std::string& reason) {
  const QString text = QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())) +
                       QStringLiteral("\n\nExit without saving the window position?");
  // No is the default button, so pressing Enter at once does not exit; any result but Yes gives
  // false.
  return QMessageBox::question(parent, QGuiApplication::applicationDisplayName(), text,
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace norvane
