/*
 * Helps a table show long cell texts and keep its column widths. A proxy model offers each cell's
 * text as its tooltip, a delegate shortens text in the middle, and KeepColumnFitting widens a
 * column as rows arrive or change. The widths are written as a comma-separated list, which the
 * parser accepts only whole.
 */
#include "desktop/grid_look.h"

#include <QHeaderView>
#include <algorithm>
#include <charconv>

namespace norvane {

QVariant TCellTips::data(const QModelIndex& index, int role) const {
  return QIdentityProxyModel::data(index, role == Qt::ToolTipRole ? Qt::DisplayRole : role);
}

void TMiddleElision::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Set after the base class has filled in the option, so that it has the last word.
  option->textElideMode = Qt::ElideMiddle;
}

void KeepColumnFitting(QTableView* view, int column) {
  const auto fit = [view, column](int first, int last) {
    const QAbstractItemModel* model = view->model();
    const int gridLine = view->showGrid() ? 1 : 0;
    // Starts from the present width, so a column only grows and a wider setting by the user stays.
    int widest = view->horizontalHeader()->sectionSize(column);
    for (int row = first; row <= last; ++row)
      widest = std::max(widest, view->sizeHintForIndex(model->index(row, column)).width() + gridLine);
    if (widest > view->horizontalHeader()->sectionSize(column)) view->horizontalHeader()->resizeSection(column, widest);
  };
  // The view needs its model before this call; a model set later is not watched.
  QObject::connect(view->model(), &QAbstractItemModel::rowsInserted, view,
                   [fit](const QModelIndex&, int first, int last) { fit(first, last); });
  QObject::connect(view->model(), &QAbstractItemModel::dataChanged, view,
                   [fit, column](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                     if (topLeft.column() <= column && column <= bottomRight.column()) fit(topLeft.row(), bottomRight.row());
                   });
}

std::string ColumnWidthsText(const std::vector<int>& widths) {
  std::string text;
  for (int width : widths) {
    if (!text.empty()) text += ',';
    text += std::to_string(width);
  }
  return text;
}

std::optional<std::vector<int>> ParseColumnWidths(const std::string& text, int count) {
  std::vector<int> widths;
  const char* at = text.data();
  const char* const end = at + text.size();
  while (at < end) {
    int width = 0;
    const auto [next, error] = std::from_chars(at, end, width);
    // Refuses empty fields, spaces, a plus sign, numbers too large for int, and widths of 0 or
    // less.
    if (error != std::errc() || width <= 0) return std::nullopt;
    widths.push_back(width);
    at = next;
    // Steps over the comma while checking it.
    if (at < end && *at++ != ',') return std::nullopt;
    // "80,120," would otherwise pass as two widths, since the loop ends after the last comma.
    if (at == end && text.back() == ',') return std::nullopt;
  }
  // An empty text gives no widths, so it fits only a count of 0.
  if (static_cast<int>(widths.size()) != count) return std::nullopt;
  return widths;
}

}  // namespace norvane
