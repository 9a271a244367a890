#pragma once

// The main window's own dialogs behind a seam, so that tests never open one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace norvane {

// Main thread; nothing fails.
class WindowDialogs {
 public:
  virtual ~WindowDialogs() = default;
  // "Import messages": existing files, several at once, starting in directory. The chosen
  // paths in the dialog's order; nothing when the user cancels.
  virtual std::optional<std::vector<std::string>> ChooseImportFiles(QWidget* parent, const std::string& directory,
                                                                    const std::string& extension) = 0;
  // The modal "About" dialog; returns when it is closed.
  virtual void ShowAbout(QWidget* parent) = 0;
  // Exit could not save: says why and asks "Exit without saving the window position?";
  // true when the user answers yes.
  virtual bool AskExitWithoutSaving(QWidget* parent, const std::string& reason) = 0;
};

// The "Import messages" dialog as ChooseImportFiles opens it: existing files, several at
// once, starting in directory, wide enough for long message names. Main thread.
std::unique_ptr<QFileDialog> ImportDialog(QWidget* parent, const std::string& directory, const std::string& extension);

// The real dialogs (modal, each with its own event loop while open).
class QtWindowDialogs final : public WindowDialogs {
 public:
  std::optional<std::vector<std::string>> ChooseImportFiles(QWidget* parent, const std::string& directory,
                                                            const std::string& extension) override;
  void ShowAbout(QWidget* parent) override;
  bool AskExitWithoutSaving(QWidget* parent, const std::string& reason) override;
};

}  // namespace norvane
