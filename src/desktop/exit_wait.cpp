/*
 * Puts the number of scans and the time limit into words, with singular and plural forms, for the
 * status line and the caption.
 */
#include "desktop/exit_wait.h"

namespace norvane {

namespace {
QString Scans(size_t count) {
  return count == 1 ? QStringLiteral("1 scan") : QStringLiteral("%1 scans").arg(count);
}
}  // namespace

QString ExitWait::StatusLine() const {
  // Without scans there is nothing to end early, so Exit is not offered again.
  if (scans == 0) return QStringLiteral("Finishing before exit.");
  QString text = QStringLiteral("Finishing %1 in hand before exit").arg(Scans(scans));
  // Rounded up to whole seconds: 1500 ms reads as 2, and 1 ms as 1 rather than 0.
  if (longest.count() > 0) text += QStringLiteral(", at most %1 s").arg((longest.count() + 999) / 1000);
  return text + QStringLiteral("; Exit again ends %1 now.").arg(scans == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

QString ExitWait::CaptionNote() const {
  if (scans == 0) return QStringLiteral(" (exiting)");
  return QStringLiteral(" (exiting: %1 in hand)").arg(Scans(scans));
}

}  // namespace norvane
