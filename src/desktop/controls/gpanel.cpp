/*
 * Paints a panel in layers: Qt fills the background colour, then paintEvent draws the bevels and,
 * while the panel is active, the colour bands inside them. DrawGradient splits the area between
 * one or two runs, PrepareRun works out the channel differences of each, and DrawRun cuts it into
 * solid rectangles. The bands are computed without a painter, and afresh at each paint, so the
 * setters only store a value and cause a repaint.
 */
#include "desktop/controls/gpanel.h"

#include <qdrawutil.h>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace norvane {

namespace {

// Keeps two decimal places in integer arithmetic: a channel of 255 becomes 25500.
constexpr int Scale = 100;

// The working values of the run being drawn, all channels times Scale.
struct Run {
  std::array<int, 3> Start;
  std::array<int, 3> Delta;
  // The largest absolute channel difference, never 0 in a run that PrepareRun returns; DrawRun
  // divides by it.
  int Steps = 0;
  bool Horizontal = true;
};

// Fails on equal colour values, and on values that differ but name the same RGB colour:
// there is no difference to divide by.
std::optional<Run> PrepareRun(const QColor& a, const QColor& b, bool horizontal) {
  if (a == b) return std::nullopt;
  const QRgb from = a.rgb();
  const QRgb to = b.rgb();
  const std::array<int, 3> first{qRed(from), qGreen(from), qBlue(from)};
  const std::array<int, 3> last{qRed(to), qGreen(to), qBlue(to)};
  Run run;
  run.Horizontal = horizontal;
  for (size_t c = 0; c < 3; ++c) {
    run.Start[c] = first[c] * Scale;
    run.Delta[c] = last[c] * Scale - run.Start[c];
    run.Steps = std::max(run.Steps, std::abs(run.Delta[c]));
  }
  if (run.Steps == 0) return std::nullopt;
  return run;
}

GradientBand FillBand(const Run& run, int count, int i, const QRect& rect) {
  std::array<int, 3> value{};
  // The division by count comes first and drops its fraction, so a run may end slightly short of
  // its last colour. From 0 to 255 in 250 bands, each band adds 102 hundredths, and band 100 has
  // the value 102.
  for (size_t c = 0; c < 3; ++c) value[c] = run.Delta[c] / count * i / Scale + run.Start[c] / Scale;
  return {rect, qRgb(value[0], value[1], value[2])};
}

// Count bands of BandSize pixels moving from the first colour towards the second, then
// the remainder in the colour of band Count. Empty bands are left out.
void DrawRun(const Run& run, int left, int top, int width, int height, std::vector<GradientBand>& bands) {
  if (width <= 0 || height <= 0) return;
  const int len = run.Horizontal ? width : height;
  // Rounded up, so that there are no more bands than channel steps: 1000 pixels over a difference
  // of 255 give (255 + 999) * 100 / 25500 = 4 pixels a band. A run no longer than its steps gets
  // bands of one pixel.
  const int bandSize = len * Scale <= run.Steps ? 1 : (run.Steps / Scale + len - 1) * Scale / run.Steps;
  // At least 1, since a band is never longer than the run; FillBand divides by it.
  const int count = len / bandSize;
  int thickness = bandSize;
  for (int i = 0; i <= count; ++i) {
    // The last pass takes what is left over. 1001 pixels in bands of 4 leave one pixel, drawn with
    // the value 255; 1000 leave none, so the loop ends after band 249 with the value 253.
    if ((i + 1) * bandSize > len) thickness = len - bandSize * i;
    if (thickness <= 0) break;
    const int offset = bandSize * i;
    const QRect rect =
        run.Horizontal ? QRect(left + offset, top, thickness, height) : QRect(left, top + offset, width, thickness);
    bands.push_back(FillBand(run, count, i, rect));
  }
}

// Grants at least one pixel, so the first run does not vanish in a small panel: 1 percent of 50
// would be 0.
int PercentOf(int v, int percent) {
  const int part = v * percent / 100;
  return part == 0 ? 1 : part;
}

}  // namespace

std::vector<GradientBand> DrawGradient(const QRect& area, const GradientStyle& style) {
  std::vector<GradientBand> bands;
  const int left = area.left(), top = area.top(), width = area.width(), height = area.height();
  const bool horizontal = style.Horizontal;
  // Without room nothing is drawn: the one pixel that PercentOf grants would land on a bevel.
  if (width <= 0 || height <= 0) return bands;
  if (style.Percent == 100) {
    if (auto run = PrepareRun(style.Color_1, style.Color_2, horizontal)) DrawRun(*run, left, top, width, height, bands);
    return bands;
  }
  // Only the share along the run's direction is used below. A width of 200 at 30 percent gives 60
  // pixels to the first run and 140 to the second.
  const int pw = PercentOf(width, style.Percent);
  const int ph = PercentOf(height, style.Percent);
  if (auto run = PrepareRun(style.Color_1, style.Color_2, horizontal)) {
    if (horizontal)
      DrawRun(*run, left, top, pw, height, bands);
    else
      DrawRun(*run, left, top, width, ph, bands);
  }
  // Prepared apart from the first run: where two neighbouring colours are equal, their share keeps
  // the panel's background and the other run is still drawn. In a panel one pixel wide nothing is
  // left for this run, and DrawRun returns at once.
  if (auto run = PrepareRun(style.Color_2, style.Color_3, horizontal)) {
    if (horizontal)
      DrawRun(*run, left + pw, top, width - pw, height, bands);
    else
      DrawRun(*run, left, top + ph, width, height - ph, bands);
  }
  return bands;
}

TGPanel::TGPanel(QWidget* parent) : QWidget(parent) {
  FGradient.Color_1 = palette().color(QPalette::Button);
  FGradient.Color_2 = QColor(255, 255, 255);
  FGradient.Color_3 = QColor(0, 255, 255);
  SetColor(palette().color(QPalette::Button));
  // The background is filled before paintEvent runs, so bevels and bands land on top of it.
  setAutoFillBackground(true);
}

QColor TGPanel::Color() const { return palette().color(QPalette::Window); }

void TGPanel::SetActive(bool value) {
  FActive = value;
  update();
}

void TGPanel::SetColor_1(const QColor& value) {
  FGradient.Color_1 = value;
  update();
}

void TGPanel::SetColor_2(const QColor& value) {
  FGradient.Color_2 = value;
  update();
}

void TGPanel::SetColor_3(const QColor& value) {
  FGradient.Color_3 = value;
  update();
}

void TGPanel::SetHorizontal(bool value) {
  FGradient.Horizontal = value;
  update();
}

void TGPanel::SetPercent(int value) {
  FGradient.Percent = value < 1 ? 1 : value > 99 ? 100 : value;
  update();
}

void TGPanel::SetColor(const QColor& value) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, value);
  // The palette change itself causes the repaint, so update() is not called here.
  setPalette(colours);
}

void TGPanel::SetBevelInner(Bevel value) {
  FBevelInner = value;
  update();
}

void TGPanel::SetBevelOuter(Bevel value) {
  FBevelOuter = value;
  update();
}

void TGPanel::SetBevelWidth(int value) {
  FBevelWidth = value;
  update();
}

int TGPanel::BevelInset() const {
  const auto drawn = [](Bevel b) { return b == Bevel::Lowered || b == Bevel::Raised; };
  return (drawn(FBevelInner) ? FBevelWidth : 0) + (drawn(FBevelOuter) ? FBevelWidth : 0);
}

void TGPanel::DrawBevels(QPainter& painter) const {
  QRect frame = rect();
  // From the outside in: each bevel except None shrinks the frame for the next one. Space draws
  // nothing but still moves the inner bevel inwards.
  for (Bevel bevel : {FBevelOuter, FBevelInner}) {
    if (bevel == Bevel::None) continue;
    if (bevel != Bevel::Space)
      qDrawShadePanel(&painter, frame, palette(), bevel == Bevel::Lowered, FBevelWidth, nullptr);
    frame.adjust(FBevelWidth, FBevelWidth, -FBevelWidth, -FBevelWidth);
  }
}

void TGPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawBevels(painter);
  if (!FActive) return;
  // With the default single raised bevel of width 1, a panel of 100 x 40 leaves 98 x 38 for the
  // bands.
  const int e = BevelInset();
  for (const GradientBand& band : DrawGradient(rect().adjusted(e, e, -e, -e), FGradient))
    painter.fillRect(band.rect, QColor(band.color));
}

}  // namespace norvane
