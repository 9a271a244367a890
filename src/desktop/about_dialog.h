#pragma once

#include <QDialog>

namespace norvane {

// "About": the program's 300 x 200 picture filling a fixed-size dialog with only a
// close box, centred on the screen. Main thread.
class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace norvane
