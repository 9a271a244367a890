#pragma once

#include <QProgressBar>

namespace norvane {

// A bar that writes its value as a percentage across its middle in either orientation
// (styles leave a vertical bar without text). Main thread.
class TGauge final : public QProgressBar {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvane
