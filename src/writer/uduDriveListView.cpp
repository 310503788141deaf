/*
 * Shows the drives as a flat list of checkable rows in a Qt tree widget. Column 0 of each row
 * holds its drive letter in item data, plus its plain icon, risk text and erase-at-once flag where
 * it has them, so callers can read these back from the item alone. AddColumn records each column's
 * alignment in FAlignments and AddRow reads that vector, so the columns must exist before any rows
 * are added, which is the constructor's order.
 */
#include "writer/uduDriveListView.h"

#include <QFileIconProvider>
#include <QHeaderView>
#include <QStyle>

#include "marking/DriveRisks.h"

#include "platform/Platform.h"

namespace writer {

TuduDriveListView::TuduDriveListView(QWidget* Parent) : QTreeWidget(Parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setHeaderHidden(false);
    // Starting from zero columns keeps the column count equal to the size of FAlignments, which
    // AddColumn relies on for its indices.
    setColumnCount(0);
    setIconSize(QSize(16, 16));
    CreateDriveColumns();
    RefreshDrives();
}

void TuduDriveListView::ClearColumns() {
    FAlignments.clear();
    setColumnCount(0);
    setHeaderLabels({});
}

void TuduDriveListView::AddColumn(const QString& Caption, int Width, Qt::Alignment Alignment) {
    // The new column's index is the number of alignments stored so far: after the five default
    // columns, the next one gets index 5.
    const int column = static_cast<int>(FAlignments.size());
    FAlignments.push_back(Alignment);
    setColumnCount(column + 1);
    QTreeWidgetItem* header = headerItem();
    header->setText(column, Caption);
    header->setTextAlignment(column, Alignment | Qt::AlignVCenter);
    setColumnWidth(column, Width);
    // Rows that already exist also get the new column's alignment, so it lines up whether columns
    // or rows came first.
    for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setTextAlignment(column, Alignment | Qt::AlignVCenter);
}

void TuduDriveListView::CreateDriveColumns() {
    AddColumn(QStringLiteral("Name"), 150, Qt::AlignLeft);
    AddColumn(QStringLiteral("Type"), 120, Qt::AlignLeft);
    AddColumn(QStringLiteral("Total Size"), 100, Qt::AlignRight);
    AddColumn(QStringLiteral("Free Space"), 100, Qt::AlignRight);
    AddColumn(QStringLiteral("File System"), 60, Qt::AlignLeft);
}

QTreeWidgetItem* TuduDriveListView::AddRow(const marking::TDriveRow& Row) {
    auto* item = new QTreeWidgetItem(this);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    const QStringList cells{QString::fromStdString(Row.Name), QString::fromStdString(Row.TypeName),
                            QString::fromStdString(Row.TotalSize), QString::fromStdString(Row.FreeSpace),
                            QString::fromStdString(Row.FileSystem)};
    // The loop stops at columnCount, so with fewer than five columns the extra cells are dropped
    // and FAlignments is never indexed past its end.
    for (int column = 0; column < cells.size() && column < columnCount(); ++column) {
        item->setText(column, cells[column]);
        item->setTextAlignment(column, FAlignments[static_cast<size_t>(column)] | Qt::AlignVCenter);
    }
    if (FUseShellImages) {
        // One static provider serves every row and every list.
        static const QFileIconProvider icons;
        const QIcon icon = icons.icon(Row.DriveType == platform::DRIVE_REMOTE ? QFileIconProvider::Network
                                                                               : QFileIconProvider::Drive);
        item->setIcon(0, icon);
        // The undimmed icon is kept here so SetItemCut can put it back when the cut state is
        // cleared.
        item->setData(0, NormalIconRole, icon);
    }
    // The letter is widened through unsigned char, so the stored code is never negative; a code of
    // 0 means the row has no drive.
    item->setData(0, LetterRole, static_cast<int>(static_cast<unsigned char>(Row.Letter)));
    if (!Row.Risks.empty()) {
        // A warning sign before the type; the risks in full wherever the pointer rests on the row.
        const QString text = QString::fromLocal8Bit(marking::RiskLines(Row.Risks).c_str()).trimmed();
        item->setData(0, RiskRole, text);
        item->setData(0, ErasesAtOnceRole, marking::ErasesAtOnce(Row.Risks));
        // As rich text, so a long sentence wraps instead of running off the screen.
        const QString tip = QStringLiteral("<p>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("</p><p>")) +
                            QStringLiteral("</p>");
        for (int column = 0; column < columnCount(); ++column) item->setToolTip(column, tip);
        // The warning sign goes into column 1 only when that column exists.
        if (columnCount() > 1) item->setIcon(1, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    return item;
}

void TuduDriveListView::RefreshDrives() { ShowRows(marking::ReadDriveRows()); }

void TuduDriveListView::ShowRows(const std::vector<marking::TDriveRow>& Rows) {
    clear();
    for (const marking::TDriveRow& row : Rows) AddRow(row);
}

QString TuduDriveListView::GetItemRootPath(const QTreeWidgetItem* Item) const {
    if (Item == nullptr) return {};
    const int code = Item->data(0, LetterRole).toInt();
    // A row without stored letter data reads back as 0, so it yields an empty path.
    if (code == 0) return {};
    return QString::fromStdString(marking::RootPathOfLetter(static_cast<char>(code & 0xFF)));
}

void TuduDriveListView::SetItemCut(QTreeWidgetItem* Item, bool Cut) {
    if (Item == nullptr) return;
    Item->setData(0, CutRole, Cut);
    const QIcon normal = Item->data(0, NormalIconRole).value<QIcon>();
    // Rows built without shell images have no saved icon, so here the cut state changes only the
    // stored flag.
    if (normal.isNull()) return;
    if (!Cut) {
        Item->setIcon(0, normal);
        return;
    }
    // The dimmed look of a disabled icon, in every size the icon has.
    QIcon dimmed;
    // The disabled-mode pixmap is taken at the 16 and 32 pixel sizes.
    for (const QSize& size : {QSize(16, 16), QSize(32, 32)}) dimmed.addPixmap(normal.pixmap(size, QIcon::Disabled));
    Item->setIcon(0, dimmed);
}

QString TuduDriveListView::RiskText(const QTreeWidgetItem* Item) const {
    return Item == nullptr ? QString() : Item->data(0, RiskRole).toString();
}

bool TuduDriveListView::ErasesAtOnce(const QTreeWidgetItem* Item) const {
    return Item != nullptr && Item->data(0, ErasesAtOnceRole).toBool();
}

bool TuduDriveListView::IsItemCut(const QTreeWidgetItem* Item) const {
    return Item != nullptr && Item->data(0, CutRole).toBool();
}

}  // namespace writer
