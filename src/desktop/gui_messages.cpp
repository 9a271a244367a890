#include "desktop/gui_messages.h"

#include <QGuiApplication>
#include <QMessageBox>

namespace norvane {

namespace {
// The engine's texts break lines with CR LF; a label would show the CR.
QString BoxText(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
      .replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void ShowBox(QMessageBox::Icon icon, const std::string& text) {
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(), BoxText(text), QMessageBox::Ok);
  box.exec();
}
}  // namespace

std::string ErrorReportText(std::string text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

void GuiMessages::showMessage(const std::string& text) { ShowBox(QMessageBox::Information, text); }

void GuiMessages::showError(const std::string& text) { ShowBox(QMessageBox::Critical, text); }

}  // namespace norvane
