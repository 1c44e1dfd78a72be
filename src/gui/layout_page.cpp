/*
 * Builds MainWindow's layout page and drives its index tree. Loading, analysing and automatic or
 * manual layout each change m_state.book.index through the text layer and then redraw. ShowIndex
 * rebuilds the three combo lists and the whole tree from the index and keeps m_items, so that
 * m_items[i] is the item of node i and each item holds i under Qt::UserRole. RefreshNodeTexts
 * updates texts in place while the node count still matches and rebuilds fully otherwise.
 * m_filling is raised during filling so that OnNodeEdited and OnSelectionChanged ignore the
 * signals the filling itself emits.
 */
#include "gui/main_window.h"

#include <QCursor>
#include <QFont>
#include <QBrush>
#include <QColor>
#include <QStringListModel>
#include <QTimer>
#include <QToolTip>
#include <QFontMetrics>

#include "gui/index_texts.h"
#include "gui/page_building.h"
#include "gui/qt_edge.h"
#include "text/chapters.h"
#include "text/layout.h"
#include "text/messages.h"
#include "text/preview.h"

namespace qx::gui {

using build::Make;
using build::OnPage;

namespace {

// Text colour for chapters carrying warnings from the headings check.
const QColor kSuspiciousColour(0xC0, 0x40, 0x00);

}  // namespace

// OnPage places widgets in the drawn window's coordinates; m_stretch then says how each one
// follows a larger window.
void MainWindow::BuildLayoutPage(QWidget* page) {
    QX_MAKE(组合框_卷章名, page);
    OnPage(组合框_卷章名, 15, 39, 336, 20);
    组合框_卷章名->setMaxVisibleItems(20);
    QX_MAKE(树型框_索引目录, page);
    OnPage(树型框_索引目录, 15, 72, 264, 215);
    树型框_索引目录->setHeaderHidden(true);
    树型框_索引目录->setUniformRowHeights(true);
    树型框_索引目录->setContextMenuPolicy(Qt::CustomContextMenu);
    树型框_索引目录->setEditTriggers(QAbstractItemView::NoEditTriggers);

    struct Row {
        QPushButton** button;
        const char* name;
        const char* caption;
    };
    // The buttons stack 31 pixels apart from y 72 in this order; the instant-preview box takes an
    // extra slot right after 按钮_分析.
    const Row rows[] = {
        {&按钮_扩展, "按钮_扩展", "展 开"}, {&按钮_载入, "按钮_载入", "载 入"},
        {&按钮_分析, "按钮_分析", "分 析"}, {&按钮_预览, "按钮_预览", "预 览"},
        {&按钮_排版, "按钮_排版", "排 版"}, {&按钮_下一步2, "按钮_下一步2", "下一步"},
    };
    int y = 72;
    for (const Row& row : rows) {
        Make(*row.button, page, row.name)->setText(QString::fromUtf8(row.caption));
        OnPage(*row.button, 288, y, 64, 24);
        y += 31;
        if (row.button == &按钮_分析) {
            QX_MAKE(选择框_即时预览, page)->setText(QStringLiteral("即时预览"));
            OnPage(选择框_即时预览, 288, y, 76, 24);
            选择框_即时预览->setChecked(true);
            y += 31;
        }
    }
    // Hidden, but ShowIndex still fills them with volume numbers and labels.
    QX_MAKE(组合框_卷序, page)->hide();
    QX_MAKE(组合框_卷章序, page)->hide();
    // The three lists hold a line per chapter: a plain list of strings takes
    // a book's thousands of lines in one step, where the default model makes
    // an item of each (two thirds of the time the window stood still after
    // loading a book of 7,000 chapters).
    for (QComboBox* combo : {组合框_卷章名, 组合框_卷序, 组合框_卷章序}) combo->setModel(new QStringListModel(combo));
    // The tree takes what a larger window gives; the buttons stay beside it.
    m_stretch.Add(组合框_卷章名, Follow::Grow, Follow::Stay);
    m_stretch.Add(树型框_索引目录, Follow::Grow, Follow::Grow);
    // The buttons shift right as the tree widens and keep their vertical place.
    for (const Row& row : rows) m_stretch.Add(*row.button, Follow::Move, Follow::Stay);
    m_stretch.Add(选择框_即时预览, Follow::Move, Follow::Stay);
    // The balloon is a tool-tip window of its own, shown at the mouse.
    气球提示框1 = new QLabel(this, Qt::ToolTip);
    气球提示框1->setObjectName(QStringLiteral("气球提示框1"));
    气球提示框1->setTextFormat(Qt::RichText);
    气球提示框1->setStyleSheet(
        QStringLiteral("QLabel { background: #ffffe1; border: 1px solid #808080; padding: 4px; }"));
    气球提示框1->hide();
}

// Shows a tooltip for a title cut off by the tree's width. It returns false, letting the event go
// on as usual, when no item is under the mouse or the item already has a tooltip (the warning
// reasons ShowIndex sets).
bool MainWindow::ShowCutTitle(QHelpEvent* event) {
    // Measured when asked, for the one item under the mouse: a book of a
    // million chapters gets no million tooltips.
    QTreeWidgetItem* item = 树型框_索引目录->itemAt(event->pos());
    if (!item || !item->toolTip(0).isEmpty()) return false;
    const QString title = item->text(0);
    const QRect shown = 树型框_索引目录->visualItemRect(item);
    // Adds 8 pixels of margin to the text width. Example: an item at left 40 with text 230 wide in
    // a viewport 264 wide gives 40 + 238 = 278 > 264, so the tip shows.
    const int needed = QFontMetrics(item->font(0)).horizontalAdvance(title) + 8;
    if (shown.left() + needed <= 树型框_索引目录->viewport()->width()) return false;
    // Passing the item's rect keeps the tip up only while the mouse stays over that item.
    QToolTip::showText(event->globalPos(), title, 树型框_索引目录->viewport(), shown);
    return true;
}

void MainWindow::OnLoad() {
    // Loading and analysing can give a different node set, so both rebuild the tree through
    // ShowIndex.
    text::LoadChapters(m_state.book, Mode(), *m_ui);
    ShowIndex();
}

void MainWindow::OnAnalyze() {
    text::AnalyzeChapters(m_state.book, Mode(), *m_ui);
    ShowIndex();
}

void MainWindow::OnNextOnLayoutPage() {
    // Index 2 is the third tab, 输出.
    选择夹_制作流程->setCurrentIndex(2);
}

void MainWindow::OnAutomaticLayout() {
    text::AutomaticLayout(m_state.book.index, Mode(), *m_ui);
    RefreshNodeTexts();
}

void MainWindow::RefreshNodeTexts() {
    const auto& nodes = m_state.book.index.tree.Nodes();
    // A different node count means m_items no longer lines up with the nodes, so a full rebuild is
    // needed.
    if (nodes.size() != m_items.size()) {
        ShowIndex();
        return;
    }
    // Each setText or setFont below emits itemChanged; m_filling keeps OnNodeEdited from writing
    // those back.
    m_filling = true;
    QFont bold = 树型框_索引目录->font();
    bold.setBold(true);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        QTreeWidgetItem* item = m_items[i];
        const QString text = FromGbk(nodes[i].text);
        // Only changed texts are set, and fonts are only switched to bold, which keeps signals and
        // repaints few.
        if (item->text(0) != text)
            item->setText(0, text);
        if (nodes[i].emphasised && !item->font(0).bold())
            item->setFont(0, bold);
    }
    m_filling = false;
}

int MainWindow::SelectedNode() const {
    const QTreeWidgetItem* item = 树型框_索引目录->currentItem();
    // Returns -1 with no current item, otherwise the node index stored in UserRole.
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void MainWindow::BringIntoView(int index) {
    // Out-of-range indices, including -1 from SelectedNode, are ignored.
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    树型框_索引目录->setCurrentItem(m_items[static_cast<std::size_t>(index)]);
    树型框_索引目录->scrollToItem(m_items[static_cast<std::size_t>(index)]);
}

void MainWindow::ManualLayoutOf(int node) {
    const auto result = text::ManualLayout(m_state.book.index, node, Mode(), *m_ui);
    // Nothing is redrawn when the layout neither changed anything nor named a node to show.
    if (!result.changed && result.showNode < 0)
        return;
    RefreshNodeTexts();
    // A node named by the layout result takes precedence over the one clicked.
    BringIntoView(result.showNode >= 0 ? result.showNode : node);
}

void MainWindow::OnTreeDoubleClicked() {
    const int node = SelectedNode();
    // A double click lays out chapter nodes only; the context menu's 排版 passes any selection to
    // ManualLayoutOf.
    if (text::IsChapterNode(m_state.book.index.tree, node))
        ManualLayoutOf(node);
}

void MainWindow::OnTreeContextMenu(const QPoint& at) {
    父项目处理->popup(树型框_索引目录->viewport()->mapToGlobal(at));
}

void MainWindow::OnEditNode() {
    QTreeWidgetItem* item = 树型框_索引目录->currentItem();
    if (!item)
        return;
    // The tree's edit triggers are off, so editing a title starts only here; the items are
    // editable through the flags ShowIndex sets.
    树型框_索引目录->editItem(item, 0);
}

void MainWindow::OnLayoutSelectedVolume() {
    ManualLayoutOf(SelectedNode());
}

void MainWindow::OnNodeEdited(QTreeWidgetItem* item) {
    if (m_filling || !item)
        return;
    // The stored index is checked against the tree's count before the edited text, converted to
    // GBK, is written back.
    const int index = item->data(0, Qt::UserRole).toInt();
    auto& tree = m_state.book.index.tree;
    if (index >= 0 && index < tree.Count())
        tree.SetText(index, ToGbk(item->text(0)));
}

void MainWindow::OnExpandCollapse() {
    // ToggleExpansion decides from the current caption; an empty result leaves everything as it
    // is.
    const auto toggle = text::ToggleExpansion(ToGbk(按钮_扩展->text()), m_state.book.index.tree.Count());
    if (!toggle)
        return;
    按钮_扩展->setText(FromGbk(toggle->newCaption));
    const bool expand = toggle->action == text::TreeExpansion::ExpandVolumes;
    // Only volumes have chapters under them. One call lays the tree out
    // once: opening each top-level item on its own lays it out again each
    // time, which stood still for minutes on a book of a million chapters.
    if (expand) {
        树型框_索引目录->expandAll();
    } else {
        树型框_索引目录->collapseAll();
    }
    // Scrolls back to the first node after the change.
    if (!m_items.empty())
        树型框_索引目录->scrollToItem(m_items.front());
}

void MainWindow::OnSelectionChanged() {
    if (m_filling)
        return;
    const auto balloon =
        text::BalloonText(m_state.book.index.tree, SelectedNode(), 选择框_即时预览->isChecked());
    if (!balloon)
        return;
    气球提示框1->setText(FromGbk(*balloon));
    气球提示框1->adjustSize();
    // Placed 12 pixels right of and below the cursor and hidden after 5000 ms; a later selection
    // moves and shows the same label again.
    气球提示框1->move(QCursor::pos() + QPoint(12, 12));
    气球提示框1->show();
    QTimer::singleShot(5000, 气球提示框1, &QWidget::hide);
}

void MainWindow::OnWholeBookPreview() {
    const auto page = text::BuildPreviewPage(m_state.book.index.tree, ToGbk(编辑框_书名->text()),
                                             ToGbk(编辑框_作者->text()),
                                             text::PictureDirectoryOf(通用对话框1->fileName.toStdString()));
    // With no page built, nothing is written and no preview opens.
    if (!page)
        return;
    text::WritePreviewFile(编辑框_输出目录->text().toStdString(), *page);
    previewOpener(编辑框_输出目录->text(), QString::fromStdString(m_state.ebookDirectory));
}

// Computes the texts from the current index and passes them to the overload below.
void MainWindow::ShowIndex() { ShowIndex(IndexTextsOf(m_state.book.index)); }

void MainWindow::ShowIndex(const IndexTexts& texts) {
    const auto& index = m_state.book.index;
    for (auto [combo, list] : {std::pair{组合框_卷章名, &texts.titles}, std::pair{组合框_卷序, &texts.volumeNumbers},
                               std::pair{组合框_卷章序, &texts.labels}}) {
        // Each combo's model is the QStringListModel set in BuildLayoutPage, which is what makes
        // this cast hold; one setStringList replaces each whole list.
        static_cast<QStringListModel*>(combo->model())->setStringList(*list);
    }
    组合框_卷章名->setCurrentIndex(index.cursor);

    // The tree is rebuilt in one go: items made first, then handed over.
    m_filling = true;
    气球提示框1->hide();
    // Painting is off while the tree is cleared and rebuilt, and turned back on once the warnings
    // are marked.
    树型框_索引目录->setUpdatesEnabled(false);
    树型框_索引目录->clear();
    const auto& nodes = index.tree.Nodes();
    std::vector<QTreeWidgetItem*> items(nodes.size());
    QList<QTreeWidgetItem*> top;
    QFont bold = 树型框_索引目录->font();
    bold.setBold(true);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // QList::value gives an empty string where texts.nodes is shorter than the node list.
        auto* item = new QTreeWidgetItem(QStringList{texts.nodes.value(static_cast<qsizetype>(i))});
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (nodes[i].emphasised)
            item->setFont(0, bold);
        items[i] = item;
        // The parent's item must already exist, so the code needs every node's parent to come
        // before it in the node list.
        if (nodes[i].parent >= 0) {
            items[static_cast<std::size_t>(nodes[i].parent)]->addChild(item);
        } else {
            top << item;
        }
    }
    // The top-level items are handed over in one call once the whole structure is built.
    树型框_索引目录->addTopLevelItems(top);
    // Chapters the check of headings mode found suspicious: marked, with the
    // reasons as tooltip.
    for (std::size_t k = 0; k < index.warnings.size(); ++k) {
        // Chapters without a node are skipped; several warnings on one chapter join in the
        // tooltip, one reason per line.
        const int node = index.NodeOfChapter(index.warnings[k].chapter);
        if (node < 0 || node >= static_cast<int>(items.size())) continue;
        QTreeWidgetItem* item = items[static_cast<std::size_t>(node)];
        const QString reason = texts.warnings.value(static_cast<qsizetype>(k));
        const QString tip = item->toolTip(0);
        item->setToolTip(0, tip.isEmpty() ? reason : tip + QStringLiteral("\n") + reason);
        item->setForeground(0, QBrush(kSuspiciousColour));
        // The item is marked under kSuspiciousRole as well as by its colour.
        item->setData(0, kSuspiciousRole, true);
    }
    树型框_索引目录->setUpdatesEnabled(true);
    // m_items is replaced only after the tree is filled, so m_items[i] matches node i.
    m_items = std::move(items);
    // The caption of 按钮_扩展 tells what the next click does; a new tree
    // starts collapsed.
    按钮_扩展->setText(FromGbk(text::msg::kExpandCaption));
    m_filling = false;
}

}  // namespace qx::gui
