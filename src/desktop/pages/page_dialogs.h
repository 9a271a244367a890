#pragma once

// The settings pages' choosers and web link behind a seam, so that tests never open one.

#include <optional>
#include <string>

class QUrl;
class QWidget;

namespace norvane {

// What a file chooser accepts.
enum class FileChoice { AnyName, ExistingFile };

// Main thread; nothing fails.
class SettingsPageDialogs {
 public:
  virtual ~SettingsPageDialogs() = default;
  // A directory, the chooser opened at start; nothing when the user cancels.
  virtual std::optional<std::string> ChooseDirectory(QWidget* parent, const std::string& start) = 0;
  // A file name, the chooser opened at start; nothing when the user cancels.
  virtual std::optional<std::string> ChooseFile(QWidget* parent, const std::string& start, FileChoice choice) = 0;
  // Hands the address to the desktop's browser; whether that worked is not examined.
  virtual void OpenUrl(const QUrl& url) = 0;
};

// The real choosers (modal, each with its own event loop while open) and the desktop's browser.
class QtSettingsPageDialogs final : public SettingsPageDialogs {
 public:
  std::optional<std::string> ChooseDirectory(QWidget* parent, const std::string& start) override;
  std::optional<std::string> ChooseFile(QWidget* parent, const std::string& start, FileChoice choice) override;
  void OpenUrl(const QUrl& url) override;
};

}  // namespace norvane
