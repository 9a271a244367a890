#pragma once

// What the window's grids add to the engine's models: the whole text of a cell as its
// tip, a path shortened in its middle, a column that fits its texts, and column widths
// as the INI keeps them.

#include <QIdentityProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// The source model as it is, with each cell's text as its tooltip. Main thread.
class TCellTips final : public QIdentityProxyModel {
  Q_OBJECT
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override;
};

// Draws a cell's text shortened in the middle, so that a path keeps both ends. Main thread.
class TMiddleElision final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// Keeps column of view at least as wide as the widest text the model has put in it since,
// so that neither a scroll bar nor a narrow start cuts a status short. Main thread.
void KeepColumnFitting(QTableView* view, int column);

// Widths as the INI keeps them: "120,300,50". Pure; any thread.
std::string ColumnWidthsText(const std::vector<int>& widths);
// The widths of text when it holds exactly count positive whole numbers; nothing otherwise.
std::optional<std::vector<int>> ParseColumnWidths(const std::string& text, int count);

}  // namespace norvane
