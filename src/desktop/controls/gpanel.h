#pragma once

// The panel of which the main window is built: a plain panel in its own colour
// with optional bevels, over which one or two colour runs are painted in bands.

#include <QColor>
#include <QRect>
#include <QWidget>
#include <vector>

class QPainter;

namespace norvane {

// One band of a colour run: a solid fill of rect in color.
struct GradientBand {
  QRect rect;
  QRgb color;
  friend bool operator==(const GradientBand&, const GradientBand&) = default;
};

// What decides the runs of a panel: the three colours, the direction and where the first run ends.
struct GradientStyle {
  QColor Color_1;
  QColor Color_2;
  QColor Color_3;
  bool Horizontal = true;  // colours change from left to right; false: from top to bottom
  int Percent = 100;       // 1..100: the share of the first run; 100 draws Color_1 to Color_2 only
};

// The bands that paint the runs of style over area, in painting order. Integer arithmetic,
// at most one band per step of the largest channel difference. Pure; any thread.
std::vector<GradientBand> DrawGradient(const QRect& area, const GradientStyle& style);

// Main thread (a widget).
class TGPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool Active READ Active WRITE SetActive)
  Q_PROPERTY(QColor Color_1 READ Color_1 WRITE SetColor_1)
  Q_PROPERTY(QColor Color_2 READ Color_2 WRITE SetColor_2)
  Q_PROPERTY(QColor Color_3 READ Color_3 WRITE SetColor_3)
  Q_PROPERTY(bool Horizontal READ Horizontal WRITE SetHorizontal)
  Q_PROPERTY(int Percent READ Percent WRITE SetPercent)
  Q_PROPERTY(QColor Color READ Color WRITE SetColor)
  Q_PROPERTY(Bevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(Bevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)

 public:
  // Space keeps its width in the panel's colour; only Lowered and Raised take room from the runs.
  enum class Bevel { None, Lowered, Raised, Space };
  Q_ENUM(Bevel)

  explicit TGPanel(QWidget* parent = nullptr);

  bool Active() const { return FActive; }
  QColor Color_1() const { return FGradient.Color_1; }
  QColor Color_2() const { return FGradient.Color_2; }
  QColor Color_3() const { return FGradient.Color_3; }
  bool Horizontal() const { return FGradient.Horizontal; }
  int Percent() const { return FGradient.Percent; }
  QColor Color() const;  // the plain panel's background
  Bevel BevelInner() const { return FBevelInner; }
  Bevel BevelOuter() const { return FBevelOuter; }
  int BevelWidth() const { return FBevelWidth; }

  // Each setter stores and repaints.
  void SetActive(bool value);
  void SetColor_1(const QColor& value);
  void SetColor_2(const QColor& value);
  void SetColor_3(const QColor& value);
  void SetHorizontal(bool value);
  void SetPercent(int value);  // below 1 stores 1, above 99 stores 100
  void SetColor(const QColor& value);
  void SetBevelInner(Bevel value);
  void SetBevelOuter(Bevel value);
  void SetBevelWidth(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawBevels(QPainter& painter) const;
  int BevelInset() const;  // the width of the Lowered and Raised bevels together

  bool FActive = true;
  GradientStyle FGradient;
  Bevel FBevelInner = Bevel::None;
  Bevel FBevelOuter = Bevel::Raised;
  int FBevelWidth = 1;
};

}  // namespace norvane
