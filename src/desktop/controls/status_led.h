#pragma once

#include <QColor>
#include <QWidget>

namespace norvane {

// The status light of the bottom band: a small round lamp in one colour, centred
// in its area. Main thread.
class TStatusLed final : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)

 public:
  explicit TStatusLed(QWidget* parent = nullptr);

  QColor Color() const { return FColor; }
  void SetColor(const QColor& value);  // repaints

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor FColor{255, 0, 0};
};

}  // namespace norvane
