// The desktop program's main window, driven through its named widgets.
#include "gui/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <QMessageBox>
#include <QToolTip>

#include "gui/gui_main.h"
#include "gui/preview_window.h"
#include "gui/title_dialog.h"
#include "runtime/encoding.h"
#include "gui_test_support.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

namespace qx::gui {
namespace {

// U turns a UTF-8 literal into a QString; every object name and expected caption goes through it,
// because findChild and the widgets' text() compare QStrings.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// This file is UTF-8; the core's texts and book files are GBK.
std::string G(const char* utf8) { return runtime::Utf8ToGbk(utf8); }

// Each test gets a new MainWindow over this fixture's AppState. state is declared before window,
// so it is built first and destroyed last, outliving the window that was given it. The tests
// change fields of state after SetUp (inputDirectory) and read fields back (book, inputDirectory),
// so the window works on this same object.
class MainWindowTest : public ::testing::Test {
protected:
    // A new window for each test, so every test starts from the initial widget states that
    // OpensWithTheInitialStatesOfEveryPage checks.
    void SetUp() override { window = std::make_unique<MainWindow>(state); }

    // Looks up a child of the window by its object name.
    template <class W>
    W* Find(const char* name) {
        W* w = window->findChild<W*>(U(name));
        // EXPECT rather than ASSERT: gtest's ASSERT_* macros return void, so they cannot be used
        // in a function that returns a pointer. A missing widget is reported with its name and
        // null is still returned.
        EXPECT_NE(w, nullptr) << "no control " << name;
        return w;
    }
    QPushButton* Button(const char* name) { return Find<QPushButton>(name); }
    // Works through QAbstractButton, so the same helper clicks push buttons, check boxes and radio
    // buttons. click() toggles checkable buttons and emits clicked as a user's click does, so the
    // window's handlers for it run.
    void Click(const char* name) {
        QAbstractButton* b = window->findChild<QAbstractButton*>(U(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    // Chooses `path` in the open-file dialog (or cancels when empty).
    void ChooseFile(const std::string& path) {
        // The chooser is installed before the dialog opens and captures path by value, so the
        // lambda stays valid after ChooseFile returns. It records the initial directory and filter
        // that the dialog was given. An empty path returns nullopt, the cancelled case.
        window->FileDialog()->chooser = [this, path](const CommonDialog& d) -> std::optional<QString> {
            seenInitialDirectory = d.initialDirectory;
            seenFilter = d.filter;
            if (path.empty()) return std::nullopt;
            return QString::fromStdString(path);
        };
        // The open-file dialog is reached only through 按钮_浏览1, so the chooser above has to be
        // installed before this click.
        Click("按钮_浏览1");
    }
    // Counts only top-level nodes of 树型框_索引目录; their children are not included.
    int TopLevelNodes() { return Find<QTreeWidget>("树型框_索引目录")->topLevelItemCount(); }

    app::AppState state;
    std::unique_ptr<MainWindow> window;
    test::TempDir dir;
    // Written only by the chooser lambda, so they stay empty in a test that never opens the
    // dialog.
    QString seenInitialDirectory;
    QString seenFilter;
};

// Checks each of the four pages as built, with no user action.
TEST_F(MainWindowTest, OpensWithTheInitialStatesOfEveryPage) {
    EXPECT_EQ(window->windowTitle(), U("QX电子书制作软件 v3.2 Final"));
    // The window opens at DrawnSize and cannot be made smaller. The resize and status tests
    // measure growth from this size and expect exactly this size back.
    EXPECT_EQ(window->size(), MainWindow::DrawnSize());
    EXPECT_EQ(window->minimumSize(), MainWindow::DrawnSize());
    auto* tabs = Find<QTabWidget>("选择夹_制作流程");
    // ASSERT here because the tabText calls below read indexes 0 to 3.
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), U("文件"));
    EXPECT_EQ(tabs->tabText(1), U("排版"));
    EXPECT_EQ(tabs->tabText(2), U("输出"));
    EXPECT_EQ(tabs->tabText(3), U("设置"));
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(window->状态条1_部分1->text(), U("请点击“浏览”按钮选择输入文件！"));
    // Only required to be non-empty; its exact content depends on the chosen file, which
    // ChoosingAFileProposesTitleAndAuthorAndShowsTheStem checks.
    EXPECT_FALSE(window->状态条1_部分2->text().isEmpty());

    // Page "文件".
    EXPECT_TRUE(Find<QLineEdit>("编辑框_文件名")->isReadOnly());
    EXPECT_EQ(Button("按钮_浏览1")->text(), U("浏览"));
    EXPECT_EQ(Find<QLabel>("标签4")->text(), U("书名："));
    EXPECT_EQ(Find<QLabel>("标签3")->text(), U("作者："));
    EXPECT_EQ(Find<QGroupBox>("分组框1")->title(), U("打开"));
    EXPECT_EQ(Find<QGroupBox>("分组框3")->title(), U("分析"));
    EXPECT_TRUE(Find<QRadioButton>("单选_卷章分行")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>("单选_卷章一行")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("选择框_内码转换")->isChecked());
    EXPECT_EQ(Find<QCheckBox>("选择框_内码转换")->text(), U("内码转换"));
    // These radios stay disabled and unchecked while 选择框_内码转换 is unchecked;
    // ConversionRadiosFollowTheCheckBox toggles them.
    for (const char* r : {"单选_BIG5转码", "单选_GBK繁体转码", "单选_Unicode转码"}) {
        EXPECT_FALSE(Find<QRadioButton>(r)->isEnabled()) << r;
        EXPECT_FALSE(Find<QRadioButton>(r)->isChecked()) << r;
    }
    EXPECT_EQ(Find<QRadioButton>("单选_BIG5转码")->text(), U("BIG5 -> GBK简"));
    EXPECT_EQ(Find<QRadioButton>("单选_GBK繁体转码")->text(), U("GBK繁 -> GBK简"));
    EXPECT_EQ(Find<QRadioButton>("单选_Unicode转码")->text(), U("Unicode -> GBK简"));
    EXPECT_EQ(Button("按钮_下一步1")->text(), U("下一步"));

    // Page "排版".
    const std::pair<const char*, const char*> layoutButtons[] = {
        {"按钮_扩展", "展 开"}, {"按钮_载入", "载 入"}, {"按钮_分析", "分 析"},
        {"按钮_预览", "预 览"}, {"按钮_排版", "排 版"}, {"按钮_下一步2", "下一步"}};
    // Streaming name into the failure message shows which of the six buttons differs.
    for (const auto& [name, caption] : layoutButtons) EXPECT_EQ(Button(name)->text(), U(caption)) << name;
    // Exact pixel sizes of the drawn layout; the resize test below grows both of these by the
    // window's extra size.
    EXPECT_EQ(Find<QComboBox>("组合框_卷章名")->geometry().size(), QSize(336, 20));
    EXPECT_EQ(Find<QTreeWidget>("树型框_索引目录")->geometry().size(), QSize(264, 215));
    EXPECT_TRUE(Find<QCheckBox>("选择框_即时预览")->isChecked());
    // findChild is called directly because these are QWidgets of different kinds. isHidden is true
    // only for widgets hidden explicitly, while isVisible is false for every child of a window
    // that has not been shown. So this check means something even though the window is never
    // shown.
    for (const char* hidden : {"组合框_卷序", "组合框_卷章序", "气球提示框1"}) {
        EXPECT_TRUE(window->findChild<QWidget*>(U(hidden))->isHidden()) << hidden;
    }
    // The context menu is a child of the window, found by object name like the widgets.
    auto* menu = Find<QMenu>("父项目处理");
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), U("编辑"));
    EXPECT_EQ(menu->actions()[1]->text(), U("排版"));

    // Page "输出".
    const std::tuple<const char*, const char*, int, bool> outputButtons[] = {
        {"按钮_预览1", "预览HTM", 91, true}, {"按钮_预览2", "预览CHM", 120, true}, {"按钮_清理", "清理HTM", 149, true},
        {"按钮_EPE", "启动EPE", 177, true},  {"按钮_EPJ", "输出EPJ", 205, true},   {"按钮_编译", "编译CHM", 234, true},
        {"按钮_输出", "输 出", 264, false}};
    // previousTop starts at 0, so the first button only has to be below the page's top edge. Each
    // later button must be strictly lower than the one before. The array order is therefore the
    // column order from top to bottom. Every button but 按钮_输出 starts hidden.
    int previousTop = 0;
    for (const auto& [name, caption, top, hidden] : outputButtons) {
        QPushButton* b = Button(name);
        EXPECT_EQ(b->text(), U(caption)) << name;
        EXPECT_EQ(b->isHidden(), hidden) << name;
        EXPECT_EQ(b->size(), QSize(56, 24)) << name;
        EXPECT_GT(b->y(), previousTop) << name;  // one column, in this order from the top
        previousTop = b->y();
    }
    EXPECT_EQ(Find<QGroupBox>("分组框5")->title(), U("输出目录"));
    EXPECT_EQ(Find<QGroupBox>("分组框7")->title(), U("模板"));
    EXPECT_EQ(Find<QGroupBox>("分组框_编队组件")->title(), U("在选模板编号"));
    for (const char* counter : {"标签_已选模板数量", "标签_可用模板数量", "标签_在选模板编号"}) {
        // All three counters read "0" while no templates have been loaded.
        EXPECT_EQ(Find<QLabel>(counter)->text(), U("0")) << counter;
    }
    EXPECT_EQ(Find<QLabel>("标签1")->text(), U("已选模板："));
    EXPECT_EQ(Find<QLabel>("标签2")->text(), U("可用模板："));
    EXPECT_EQ(Find<QLabel>("标签_编号标签")->text(), U("模板编号："));
    EXPECT_EQ(Button("按钮_编号减一")->text(), U("减一"));
    EXPECT_EQ(Button("按钮_编号加一")->text(), U("加一"));
    EXPECT_EQ(Button("按钮_移至队首")->text(), U("移至队首"));
    EXPECT_EQ(Button("按钮_移至队尾")->text(), U("移至队尾"));
    EXPECT_EQ(Button("按钮_模板自动排序")->text(), U("自动排序"));
    EXPECT_FALSE(Button("按钮_编号减一")->isEnabled());
    EXPECT_FALSE(Button("按钮_移至队首")->isEnabled());
    EXPECT_TRUE(Find<QCheckBox>("选择框_自动开启输出目录")->isChecked());
    EXPECT_EQ(Find<QCheckBox>("选择框_自动开启输出目录")->text(), U("输出成功后打开输出目录"));

    // Page "设置".
    EXPECT_EQ(Find<QGroupBox>("分组框_参数")->title(), U("参数"));
    // A fresh AppState has no parameters, so the list is empty.
    EXPECT_EQ(Find<QListWidget>("列表框_参数")->count(), 0);
    // Drawn geometry of the code editor. The Ctrl+W check in the resize test expects x 6 and width
    // 331: 6 + 331 = 337 = 109 + 228. So the wide editor keeps this right edge and grows to the
    // left.
    EXPECT_EQ(Find<QPlainTextEdit>("编辑框_代码")->geometry(), QRect(109, 16, 228, 210));
    EXPECT_TRUE(Find<QCheckBox>("选择框_参数_自动保存")->isChecked());
    EXPECT_EQ(Button("按钮_保存")->text(), U("保 存"));
    EXPECT_EQ(Button("按钮_还原")->text(), U("还 原"));
}

// show() is needed so that resize() produces the resize handling the window lays its controls out
// in.
TEST_F(MainWindowTest, ALargerWindowGrowsTheTreeListsAndStatusAndMovesTheButtonsAlong) {
    window->show();
    struct Control {
        const char* name;
        // Each factor is 0 or 1. For 按钮_下一步1, {1,1,0,0} moves it right by all the extra width and
        // down by all the extra height and keeps its size. For the tree, {0,0,1,1} keeps its
        // top-left corner and stretches it by both.
        int dx, dy, dw, dh;  // in units of the extra width and height
    };
    const Control controls[] = {
        {"树型框_索引目录", 0, 0, 1, 1}, {"按钮_下一步2", 1, 0, 0, 0},  {"组合框_卷章名", 0, 0, 1, 0},
        {"编辑框_书名", 0, 0, 1, 0},     {"按钮_浏览1", 1, 0, 0, 0},    {"按钮_下一步1", 1, 1, 0, 0},
        {"选择列表框_模板", 0, 0, 1, 1}, {"按钮_输出", 1, 1, 0, 0},     {"编辑框_代码", 0, 0, 1, 1},
        {"按钮_还原", 1, 1, 0, 0},       {"选择夹_制作流程", 0, 0, 1, 1}};
    // Geometries are recorded at the drawn size, before any resize, in the same order as controls.
    std::vector<QRect> drawn;
    for (const Control& c : controls) drawn.push_back(Find<QWidget>(c.name)->geometry());
    const QRect status = window->状态条1->geometry();
    // QRect::bottom() is y + height − 1, so this puts the status bar flush with the window's lower
    // edge.
    EXPECT_EQ(status.bottom(), MainWindow::DrawnSize().height() - 1);

    // For example, at a drawn size of 400×300, extra is 800×500. A {1,1,0,0} button drawn at (300,
    // 250) is then expected at (1100, 750) with its size unchanged.
    const QSize extra = QSize(1200, 800) - MainWindow::DrawnSize();
    window->resize(1200, 800);
    // Lets any queued resize handling run before the geometries are read.
    QApplication::processEvents();
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const Control& c = controls[i];
        const QRect expected(drawn[i].x() + c.dx * extra.width(), drawn[i].y() + c.dy * extra.height(),
                             drawn[i].width() + c.dw * extra.width(), drawn[i].height() + c.dh * extra.height());
        EXPECT_EQ(Find<QWidget>(c.name)->geometry(), expected) << c.name;
    }
    // The status bar spans the new full width and sits at the new bottom, keeping its height.
    EXPECT_EQ(window->状态条1->geometry(), QRect(0, 800 - status.height(), 1200, status.height()));
    // The first status part takes most of the extra width.
    EXPECT_GT(window->状态条1_部分1->width(), 1000);

    // Ctrl+W's wide editor keeps the room the window gives it.
    Find<QTabWidget>("选择夹_制作流程")->setCurrentIndex(3);
    auto* editor = Find<QPlainTextEdit>("编辑框_代码");
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(editor->geometry(), QRect(6, 16, 331 + extra.width(), 210 + extra.height()));
    // The second Ctrl+W turns the wide editor off again, so the shrink check below compares the
    // editor with its drawn geometry.
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier);

    // Shrinking back must return every control exactly to its drawn rectangle, with no drift left
    // by the round trip.
    window->resize(MainWindow::DrawnSize());
    QApplication::processEvents();
    for (std::size_t i = 0; i < std::size(controls); ++i)
        EXPECT_EQ(Find<QWidget>(controls[i].name)->geometry(), drawn[i]) << controls[i].name;
}

TEST_F(MainWindowTest, ALongStatusIsShownWholeOnMoreLinesAndTheWindowGivesThemRoom) {
    window->show();
    const QString warning =
        U("载入完成：共 180 章、40 卷，其中 4 个章节的编号不连续（第 12、57、98、133 章），请检查目录后点击下一步继续！");
    // Status takes GBK text, as the core's texts are GBK, so the UTF-8 warning is converted first.
    // The label must show it decoded back to the same QString.
    window->Ui().Status(runtime::Utf8ToGbk(warning.toStdString()));
    QApplication::processEvents();
    QLabel* label = window->状态条1_部分1;
    EXPECT_EQ(label->text(), warning);
    // The whole text is also the tooltip, so it can be read even where the label cuts it.
    EXPECT_EQ(label->toolTip(), warning);
    EXPECT_TRUE(label->wordWrap());
    const QFontMetrics metrics(label->font());
    // Every line of the wrapped text fits in the label, and the pages'
    // lowest buttons are still above the status bar.
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width() - 4, 1 << 20), Qt::TextWordWrap, warning);
    EXPECT_LE(needed.height(), label->height());
    // The window grew taller than drawn to make room for the extra lines.
    EXPECT_GT(window->height(), MainWindow::DrawnSize().height());
    // Mapping the point (0, height) of 按钮_下一步1 gives its lower edge in window coordinates. That
    // edge must not reach into the status bar.
    const QPoint nextButton = Button("按钮_下一步1")->mapTo(window.get(), QPoint(0, Button("按钮_下一步1")->height()));
    EXPECT_LE(nextButton.y(), window->状态条1->y());

    // A short text again: the window goes back to the size it was drawn for.
    window->Ui().Status(G("就绪"));
    QApplication::processEvents();
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(window->size(), MainWindow::DrawnSize());

    // A wide window shows the same warning on one line and keeps its size.
    window->resize(1200, 800);
    window->Ui().Status(runtime::Utf8ToGbk(warning.toStdString()));
    QApplication::processEvents();
    EXPECT_FALSE(label->wordWrap());
    EXPECT_EQ(window->size(), QSize(1200, 800));
}

TEST_F(MainWindowTest, QtsOwnButtonsSpeakChinese) {
    // Without Qt's Chinese translations the captions stay in English, so the test is skipped
    // instead of failing.
    if (!UseChineseQtTexts()) GTEST_SKIP() << "Qt's translations are not installed";
    QMessageBox box(QMessageBox::Question, U("t"), U("x"), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // startsWith allows anything after the word in the caption. The failure message prints the
    // caption actually found.
    EXPECT_TRUE(box.button(QMessageBox::Yes)->text().startsWith(U("是"))) << box.button(QMessageBox::Yes)->text().toStdString();
    EXPECT_TRUE(box.button(QMessageBox::No)->text().startsWith(U("否")));
    EXPECT_TRUE(box.button(QMessageBox::Cancel)->text().startsWith(U("取消")));
}

TEST_F(MainWindowTest, APictureNamedTxtIsToldOnChoosingAndNoEncodingIsProposed) {
    // A file with a .txt name whose content is a binary header followed by 4000 repeated control
    // bytes. The explicit length of 11 is needed because the literal contains a zero byte, where
    // the const char* constructor would stop.
    const auto picture = dir.Write("封面.txt", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(4000, '\x07'));
    // AnswerNextBox arranges for the next message box to be answered with Ok and records what it
    // showed. seen stays false if no box appeared, and the ASSERT then stops before its text is
    // read.
    auto box = test::AnswerNextBox(QMessageBox::Ok);
    ChooseFile(picture.string());
    ASSERT_TRUE(box->seen);
    EXPECT_TRUE(box->text.startsWith(U("这不是文本文件"))) << box->text.toStdString();
    EXPECT_TRUE(window->状态条1_部分1->text().startsWith(U("这不是文本文件")));
    // No conversion is proposed for such a file: neither conversion check box gets ticked.
    EXPECT_FALSE(Find<QCheckBox>("选择框_内码转换")->isChecked());
    EXPECT_FALSE(Find<QCheckBox>("选择框_繁体转简体")->isChecked());
}

TEST_F(MainWindowTest, ChoosingAFileProposesTitleAndAuthorAndShowsTheStem) {
    // Set before choosing, so it must arrive as the dialog's initial directory.
    state.inputDirectory = "/books";
    const auto path = dir.Write("《西游记》吴承恩.txt", "x").string();
    ChooseFile(path);
    EXPECT_EQ(seenInitialDirectory, U("/books"));
    // The filter is passed as description|pattern pairs joined by '|'.
    EXPECT_EQ(seenFilter, U("文本文件（*.txt）|*.txt|所有文件（*.*）|*.*"));
    EXPECT_EQ(Find<QLineEdit>("编辑框_文件名")->text(), QString::fromStdString(path));
    // From the stem 《西游记》吴承恩, the bracketed part becomes the title, brackets included, and the
    // rest becomes the author.
    EXPECT_EQ(Find<QLineEdit>("编辑框_书名")->text(), U("《西游记》"));
    EXPECT_EQ(Find<QLineEdit>("编辑框_作者")->text(), U("吴承恩"));
    EXPECT_EQ(window->状态条1_部分2->text(), U("《西游记》吴承恩"));
    EXPECT_EQ(window->状态条1_部分2->toolTip(), U("《西游记》吴承恩"));
    // What the file was found to be, and what to do next.
    EXPECT_TRUE(window->状态条1_部分1->text().startsWith(U("ASCII 编码"))) << window->状态条1_部分1->text().toStdString();
    EXPECT_TRUE(window->状态条1_部分1->text().endsWith(U("请点击下一步继续！")));
    // After choosing, inputDirectory becomes the folder of the chosen file, replacing /books.
    EXPECT_EQ(state.inputDirectory, dir.Path().string());
}

TEST_F(MainWindowTest, ANameWithoutAuthorGivesTheTitleAndTheTextMayGiveTheAuthor) {
    // The stale title must be replaced, not kept, when the new name has no author.
    Find<QLineEdit>("编辑框_书名")->setText(U("old"));
    ChooseFile(dir.Write("西游记.txt", "x").string());
    EXPECT_EQ(Find<QLineEdit>("编辑框_书名")->text(), U("西游记"));
    EXPECT_EQ(Find<QLineEdit>("编辑框_作者")->text(), U(""));  // Next asks for it
    EXPECT_TRUE(window->状态条1_部分1->text().contains(U("书名取自文件名"))) << window->状态条1_部分1->text().toStdString();
    // This stem gives nothing usable, so both fields come from the 书名： and 作者： lines at the start
    // of the GBK text. They replace the title taken from the previous file.
    ChooseFile(dir.Write("下载.txt", G("书名：西游记\r\n作者：吴承恩\r\n\r\n第一回\r\n正文\r\n")).string());
    EXPECT_EQ(Find<QLineEdit>("编辑框_书名")->text(), U("西游记"));
    EXPECT_EQ(Find<QLineEdit>("编辑框_作者")->text(), U("吴承恩"));
    EXPECT_TRUE(window->状态条1_部分1->text().contains(U("书名、作者取自正文开头")))
        << window->状态条1_部分1->text().toStdString();
}

TEST_F(MainWindowTest, CancellingTheDialogEmptiesTheFieldsButKeepsThePreviousBook) {
    // A volume line, two blank lines and a chapter: a book that Next can open.
    const auto path = dir.Write("甲 乙.txt", G("第一卷\r\n\r\n\r\n第一章\r\n正文\r\n")).string();
    ChooseFile(path);
    Click("按钮_下一步1");
    // test::Settle lets the window finish the work that Next started before the book's state is
    // read.
    test::Settle(*window);
    ASSERT_TRUE(state.book.workingText.IsOpen());
    // Shown by hand so the test can see the cancel hide it again.
    Button("按钮_预览1")->show();
    ChooseFile("");
    EXPECT_EQ(Find<QLineEdit>("编辑框_书名")->text(), U(""));
    // Cancelling empties the proposed title but leaves the path of the book already loaded, and
    // that book stays open.
    EXPECT_EQ(Find<QLineEdit>("编辑框_文件名")->text(), QString::fromStdString(path));
    EXPECT_TRUE(state.book.workingText.IsOpen());
    EXPECT_TRUE(Button("按钮_预览1")->isHidden());
    EXPECT_EQ(window->状态条1_部分1->text(), U("请点击下一步继续！"));
}

TEST_F(MainWindowTest, ChoosingASecondFileHidesTheOutputStageButtonsOnly) {
    const char* outputButtons[] = {"按钮_预览1", "按钮_预览2", "按钮_清理", "按钮_EPE", "按钮_EPJ", "按钮_编译"};
    // Made visible by hand, as after an earlier output, so the test can check which ones a new
    // file hides.
    for (const char* b : outputButtons) Button(b)->show();
    Find<QLineEdit>("编辑框_输出目录")->setText(U("/srv/ebooks"));
    ChooseFile(dir.Write("书 人.txt", "x").string());
    for (const char* b : outputButtons) EXPECT_TRUE(Button(b)->isHidden()) << b;
    // 按钮_输出 is not one of the buttons a new file hides.
    EXPECT_FALSE(Button("按钮_输出")->isHidden());
    // The output folder survives choosing another file.
    EXPECT_EQ(Find<QLineEdit>("编辑框_输出目录")->text(), U("/srv/ebooks"));
}

TEST_F(MainWindowTest, NextRefusesWithoutFileOrTitle) {
    // With no file chosen, Next only warns.
    auto box = test::AnswerNextBox(QMessageBox::Ok);
    Click("按钮_下一步1");
    test::Settle(*window);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, U("点击下一步按钮之前，请首先选定输入文件！"));
    EXPECT_EQ(box->icon, QMessageBox::Warning);

    // This stem yields a title but no author, so Next refuses again and stays on page 0.
    ChooseFile(dir.Write("西游记.txt", "x").string());
    box = test::AnswerNextBox(QMessageBox::Ok);
    Click("按钮_下一步1");
    test::Settle(*window);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->text, U("书名或作者名信息未知，请重新填写！"));
    EXPECT_EQ(Find<QTabWidget>("选择夹_制作流程")->currentIndex(), 0);
}

TEST_F(MainWindowTest, Utf16QuestionAnsweredYesTicksTheConversion) {
    // The length 10 is given explicitly because the literal holds zero bytes, where the const
    // char* constructor would stop at the first one.
    const std::string utf16("\xFF\xFE" "a\0\0\x30\r\0\n\0", 10);
    ChooseFile(dir.Write("书 人.txt", utf16).string());
    // The encoding is found when the file is chosen; the question comes only
    // when the user turns the conversion off.
    EXPECT_TRUE(Find<QRadioButton>("单选_Unicode转码")->isChecked());
    // Unticking the conversion is what makes Next ask its question.
    Click("选择框_内码转换");
    ASSERT_FALSE(Find<QCheckBox>("选择框_内码转换")->isChecked());
    auto box = test::AnswerNextBox(QMessageBox::Yes);
    Click("按钮_下一步1");
    test::Settle(*window);
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, U("注意："));
    EXPECT_TRUE(box->text.startsWith(U("发现连续空白字节集")));
    // The question offers Yes, No and Cancel. Yes ticks the conversion again with the Unicode
    // radio enabled and selected, and moves on to page 1.
    EXPECT_EQ(box->buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_TRUE(Find<QCheckBox>("选择框_内码转换")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("单选_Unicode转码")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>("单选_Unicode转码")->isEnabled());
    EXPECT_EQ(Find<QTabWidget>("选择夹_制作流程")->currentIndex(), 1);
}

TEST_F(MainWindowTest, Utf16QuestionCancelledStaysOnTheFirstPage) {
    // UTF-16 text with two zero bytes in a row (a, then U+3000) and the
    // conversion turned off by hand: the question comes.
    std::string utf16 = std::string("a\0\0\x30", 4);
    // The 4-byte start plus 8 lines of 10 bytes each gives 84 bytes.
    for (int i = 0; i < 8; ++i) utf16 += std::string("\x2C\x7B\x00\x4E\xE0\x7A\x0D\x00\x0A\x00", 10);  // 第一章
    ChooseFile(dir.Write("书 人.txt", utf16).string());
    // setChecked unticks the conversion directly, without a click.
    Find<QCheckBox>("选择框_内码转换")->setChecked(false);
    auto box = test::AnswerNextBox(QMessageBox::Cancel);
    Click("按钮_下一步1");
    test::Settle(*window);
    ASSERT_TRUE(box->seen);
    // Cancel leaves the box unticked and the window on the first page.
    EXPECT_FALSE(Find<QCheckBox>("选择框_内码转换")->isChecked());
    EXPECT_EQ(Find<QTabWidget>("选择夹_制作流程")->currentIndex(), 0);
}

TEST_F(MainWindowTest, ConversionRadiosFollowTheCheckBox) {
    Click("选择框_内码转换");
    // 单选_UTF8转码 follows the check box too, although the first test does not list it.
    for (const char* r : {"单选_BIG5转码", "单选_GBK繁体转码", "单选_Unicode转码", "单选_UTF8转码"}) {
        EXPECT_TRUE(Find<QRadioButton>(r)->isEnabled()) << r;
    }
    Click("选择框_内码转换");
    for (const char* r : {"单选_BIG5转码", "单选_GBK繁体转码", "单选_Unicode转码", "单选_UTF8转码"}) {
        EXPECT_FALSE(Find<QRadioButton>(r)->isEnabled()) << r;
    }
}

TEST_F(MainWindowTest, NextLoadsTheCorpusBooksIntoComboAndTree) {
    const auto corpus = test::CorpusDir();
    // The corpus folder comes from test::CorpusDir. When it is empty, the test is skipped rather
    // than failed.
    if (corpus.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR";
    ChooseFile((corpus / "strict_separate_lines.gbk.txt").string());
    Find<QLineEdit>("编辑框_书名")->setText(U("西游记"));
    Find<QLineEdit>("编辑框_作者")->setText(U("吴承恩"));
    // The radio is ticked when the file is chosen, before Next is pressed.
    EXPECT_TRUE(Find<QRadioButton>("单选_按标题分章")->isChecked());  // its headings were found
    Click("单选_卷章分行");
    Click("按钮_下一步1");
    test::Settle(*window);
    EXPECT_EQ(Find<QTabWidget>("选择夹_制作流程")->currentIndex(), 1);
    // 10 top-level nodes and 100 combo entries; the 100th entry (index 99) of the hidden 组合框_卷章序
    // reads "10_10".
    EXPECT_EQ(TopLevelNodes(), 10);
    EXPECT_EQ(Find<QComboBox>("组合框_卷章名")->count(), 100);
    EXPECT_EQ(Find<QComboBox>("组合框_卷章名")->currentIndex(), 0);
    EXPECT_EQ(Find<QComboBox>("组合框_卷章序")->itemText(99), U("10_10"));
    EXPECT_EQ(window->状态条1_部分1->text(), U("卷章分行无需排版，请点击下一步继续！"));

    ChooseFile((corpus / "strict_one_line.gbk.txt").string());
    Find<QLineEdit>("编辑框_书名")->setText(U("西游记"));
    Find<QLineEdit>("编辑框_作者")->setText(U("吴承恩"));
    Click("单选_卷章一行");
    Click("按钮_下一步1");
    test::Settle(*window);
    EXPECT_EQ(TopLevelNodes(), 10);
    // In one-line mode the first volume has its 10 chapters as children, and volume nodes are
    // drawn in bold.
    EXPECT_EQ(Find<QTreeWidget>("树型框_索引目录")->topLevelItem(0)->childCount(), 10);
    EXPECT_TRUE(Find<QTreeWidget>("树型框_索引目录")->topLevelItem(0)->font(0).bold());
}

TEST_F(MainWindowTest, LoadAndAnalyzeButtonsRebuildTheViews) {
    ChooseFile(dir.Write("书 人.txt", G("甲 一\r\nx\r\n\r\n\r\n乙 二\r\ny\r\n")).string());
    Click("按钮_下一步1");
    test::Settle(*window);
    // Separate lines: two chapters before any volume; the second names node 0 as its parent.
    EXPECT_EQ(TopLevelNodes(), 1);
    Click("单选_卷章一行");
    // In one-line mode, loading alone leaves the tree empty until 按钮_分析 is pressed.
    Click("按钮_载入");
    EXPECT_EQ(TopLevelNodes(), 0);
    EXPECT_EQ(window->状态条1_部分1->text(), U("载入完成，请进行分析！"));
    Click("按钮_分析");
    EXPECT_EQ(TopLevelNodes(), 2);
    // The second line "乙 二" gives top-level node 1, whose child is the text after the space, "二".
    EXPECT_EQ(Find<QTreeWidget>("树型框_索引目录")->topLevelItem(1)->child(0)->text(0), U("二"));
    EXPECT_EQ(window->状态条1_部分1->text(), U("分析完成，请调整排版！"));
}

TEST_F(MainWindowTest, SecondNextButtonAndOutputFolderChooser) {
    // 按钮_下一步2 goes to page 2 even with no book loaded.
    Click("按钮_下一步2");
    EXPECT_EQ(Find<QTabWidget>("选择夹_制作流程")->currentIndex(), 2);
    QString askedTitle;
    // folderChooser is replaced so that no real dialog opens. An empty QString stands for a
    // cancelled dialog.
    window->folderChooser = [&](QWidget*, const QString& title) {
        askedTitle = title;
        return QString();
    };
    Find<QLineEdit>("编辑框_输出目录")->setText(U(""));
    Click("按钮_浏览2");
    EXPECT_EQ(askedTitle, U("请选择输出目录"));
    EXPECT_EQ(Find<QLineEdit>("编辑框_输出目录")->text(), U(""));  // cancelled: unchanged, even when empty
    // A non-empty answer is copied into 编辑框_输出目录.
    window->folderChooser = [](QWidget*, const QString&) { return U("/srv/ebooks"); };
    Click("按钮_浏览2");
    EXPECT_EQ(Find<QLineEdit>("编辑框_输出目录")->text(), U("/srv/ebooks"));
}

TEST_F(MainWindowTest, TenThousandChaptersFillTheViewsQuickly) {
    std::string text;
    // 100 volumes of 100 chapters, each heading followed by two blank lines, gives 10,000 chapters
    // in the separate-lines format.
    for (int v = 1; v <= 100; ++v) {
        text += "V" + std::to_string(v) + "\r\n\r\n\r\n";
        for (int c = 1; c <= 100; ++c) text += "C" + std::to_string(c) + "\r\nbody\r\n\r\n\r\n";
    }
    // The text is adopted and split directly, without the file dialog or Next. LoadChapters
    // reports to a test::ScriptedUi instead of the window.
    state.book.workingText.Adopt(std::move(text));
    test::ScriptedUi ui;
    text::LoadChapters(state.book, text::LayoutMode::SeparateLines, ui);
    QElapsedTimer timer;
    // Only ShowIndex is timed. The time is printed, not checked, so the test fails only on the
    // counts.
    timer.start();
    window->ShowIndex();
    const auto ms = timer.elapsed();
    std::cout << "showing 10,000 chapters took " << ms << " ms\n";
    EXPECT_EQ(Find<QComboBox>("组合框_卷章名")->count(), 10000);
    EXPECT_EQ(TopLevelNodes(), 100);
}

// Helpers for the 排版 page, where nodes are addressed by their index in the book's tree.
class LayoutPageTest : public MainWindowTest {
protected:
    // Chooses a book and presses Next in one-line mode.
    void LoadOneLine(const std::string& path) {
        ChooseFile(path);
        // A title and an author are filled in so that Next does not refuse; see
        // NextRefusesWithoutFileOrTitle.
        Find<QLineEdit>("编辑框_书名")->setText(U("书"));
        Find<QLineEdit>("编辑框_作者")->setText(U("人"));
        Click("单选_卷章一行");
        Click("按钮_下一步1");
        test::Settle(*window);
    }
    QTreeWidget* Tree() { return Find<QTreeWidget>("树型框_索引目录"); }
    // Walks the whole tree and returns the item whose column-0 UserRole data equals index, or null
    // when there is none.
    QTreeWidgetItem* Node(int index) {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
            if ((*it)->data(0, Qt::UserRole).toInt() == index) return *it;
        }
        return nullptr;
    }
    // The current item is set first, as a real double-click would set it. The signal is then
    // emitted directly, which runs the window's handler without mouse events.
    void DoubleClick(int index) {
        Tree()->setCurrentItem(Node(index));
        emit Tree()->itemDoubleClicked(Node(index), 0);
    }
    QString Status() { return window->状态条1_部分1->text(); }
};

TEST_F(LayoutPageTest, ATitleTheTreeCutsShortIsShownWholeInATooltip) {
    window->show();
    // Forty x's make this title too long to fit in the tree at the drawn width.
    const std::string longTitle = "第二章 " + std::string(40, 'x') + " 终";
    LoadOneLine(dir.Write("b.txt", G(("甲 第一章 短\r\nx\r\n\r\n\r\n甲 " + longTitle + "\r\ny\r\n").c_str())).string());
    Find<QTabWidget>("选择夹_制作流程")->setCurrentIndex(1);
    // expandAll gives the chapter items on-screen rectangles for visualItemRect.
    Tree()->expandAll();
    QApplication::processEvents();
    auto tipAt = [&](QTreeWidgetItem* item) {
        // A tooltip that stays as it was is none of the tree's.
        const QPoint at = Tree()->visualItemRect(item).center();
        // A placeholder tip is shown first. If the tree answers the help event with a tip of its
        // own the text changes; if it does not, the placeholder stays and the lambda returns an
        // empty QString.
        QToolTip::showText(Tree()->viewport()->mapToGlobal(at), U("·"), Tree()->viewport());
        QHelpEvent help(QEvent::ToolTip, at, Tree()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(Tree()->viewport(), &help);
        return QToolTip::text() == U("·") ? QString() : QToolTip::text();
    };
    QTreeWidgetItem* cut = nullptr;
    QTreeWidgetItem* whole = nullptr;
    for (QTreeWidgetItemIterator it(Tree()); *it; ++it) {
        if ((*it)->text(0).endsWith(U("终"))) cut = *it;
        if ((*it)->text(0).endsWith(U("短"))) whole = *it;
    }
    ASSERT_TRUE(cut && whole);
    // Only the cut title gets a tooltip, and it holds the whole text.
    EXPECT_EQ(tipAt(cut), cut->text(0));
    EXPECT_EQ(tipAt(whole), QString());
    // Wide enough, and the long title needs no tooltip either.
    window->resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(tipAt(cut), QString());
}

TEST_F(LayoutPageTest, StrictOneLineBook_ManualLayoutAndInPlaceEditing) {
    const auto corpus = test::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "test novels not found: set QX_CORPUS_DIR";
    window->show();
    LoadOneLine((corpus / "strict_one_line.gbk.txt").string());
    // In one-line mode Next has already laid out the book automatically.
    EXPECT_EQ(Status(), U("自动排版完成，点击下一步继续！"));
    Click("按钮_分析");
    EXPECT_EQ(Status(), U("分析完成，请调整排版！"));
    // Node 0 is the first volume and nodes 1 to 10 are its chapters, so node 11 is the second
    // volume.
    ASSERT_EQ(Tree()->topLevelItemCount(), 10);
    EXPECT_EQ(Node(0)->text(0), U("第一卷"));

    // Chapters of a volume begin with different words: the manual layout
    // fails on the second one and shows it, changing nothing.
    DoubleClick(1);
    EXPECT_EQ(Status(), U("排版失败！卷名提取有差异！"));
    // After the failure, selection moves to the chapter where the volume names differ, and that
    // node is drawn bold.
    EXPECT_EQ(Tree()->currentItem(), Node(2));
    EXPECT_TRUE(Node(2)->font(0).bold());
    EXPECT_EQ(Node(0)->text(0), U("第一卷"));

    // Give the first volume's chapters a shared word by editing them in place,
    // then lay the volume out by double-clicking one of its chapters.
    Node(0)->setExpanded(true);
    for (int i = 1; i <= 10; ++i) {
        Tree()->setCurrentItem(Node(i));
        // Triggering the menu's 编辑 action opens an in-place editor on the current node.
        window->编辑->trigger();
        QLineEdit* editor = nullptr;
        for (auto* e : Tree()->viewport()->findChildren<QLineEdit*>()) {
            if (e->isVisible()) editor = e;  // closed editors linger until deleted
        }
        ASSERT_NE(editor, nullptr) << "no in-place editor for node " << i;
        editor->setText(U("花果山 ") + editor->text());
        // Return commits the edit, which reaches the book's tree as GBK.
        QTest::keyClick(editor, Qt::Key_Return);
    }
    EXPECT_EQ(state.book.index.tree.TextOf(1), G("花果山 第一回 灵根育孕源流出　心性修持大道生"));
    // Double-clicking any chapter of the volume lays it out. The shared word moves into the volume
    // name and is removed from each chapter.
    DoubleClick(3);
    EXPECT_EQ(Node(0)->text(0), U("第一卷 花果山"));
    EXPECT_EQ(Node(1)->text(0), U("第一回 灵根育孕源流出　心性修持大道生"));
    EXPECT_EQ(state.book.index.tree.TextOf(0), G("第一卷 花果山"));
    EXPECT_EQ(state.book.index.titles[0], G("第一卷 第一回 灵根育孕源流出　心性修持大道生"));  // titles stay

    // Double-clicking a volume does nothing; the menu's 排版 on a volume lays it out.
    DoubleClick(11);
    // Double-clicking a volume node leaves its name as it was.
    EXPECT_EQ(Node(11)->text(0), U("第二卷"));
}

TEST_F(LayoutPageTest, SingleChapterVolumeIsLeftByAutomaticButLaidOutByHand) {
    // Nodes: 0 volume, 1 and 2 its chapters, 3 volume, 4 its only chapter.
    LoadOneLine(dir.Write("b.txt", G("第二卷 天下 第一章 甲\r\nx\r\n\r\n\r\n第二卷 天下 第二章 乙\r\ny\r\n\r\n\r\n"
                                     "第三卷 江湖 第一章 丙\r\nz\r\n"))
                    .string());
    // The automatic layout moved 天下 into volume 0, which has two chapters, but left volume 3 and
    // its single chapter as they were.
    EXPECT_EQ(Node(0)->text(0), U("第二卷 天下"));
    EXPECT_EQ(Node(1)->text(0), U("第一章 甲"));
    EXPECT_EQ(Node(3)->text(0), U("第三卷"));
    Tree()->setCurrentItem(Node(3));
    window->排版->trigger();  // the menu item on a volume node lays out that volume
    EXPECT_EQ(Node(3)->text(0), U("第三卷 江湖"));
    EXPECT_EQ(Node(4)->text(0), U("第一章 丙"));

    // In separate-lines mode, 按钮_排版 and double-clicks only report that no layout is needed; the
    // two give different status texts.
    Click("单选_卷章分行");
    Click("按钮_排版");
    EXPECT_EQ(Status(), U("卷章分行无需排版，请点击下一步继续！"));
    DoubleClick(4);
    EXPECT_EQ(Status(), U("卷章分行无需排版！"));
}

TEST_F(LayoutPageTest, ExpandCollapseToggleAndFocusHint) {
    Click("按钮_扩展");
    // On an empty tree the caption does not change.
    EXPECT_EQ(Button("按钮_扩展")->text(), U("展 开"));  // an empty tree: nothing happens
    LoadOneLine(dir.Write("b.txt", G("甲 一\r\nx\r\n\r\n\r\n乙 二\r\ny\r\n")).string());
    // The caption flips between 展 开 and 收 缩, and all top-level nodes are expanded or collapsed
    // with it.
    Click("按钮_扩展");
    EXPECT_EQ(Button("按钮_扩展")->text(), U("收 缩"));
    EXPECT_TRUE(Tree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(Tree()->topLevelItem(1)->isExpanded());
    Click("按钮_扩展");
    EXPECT_EQ(Button("按钮_扩展")->text(), U("展 开"));
    EXPECT_FALSE(Tree()->topLevelItem(0)->isExpanded());

    window->show();
    Find<QTabWidget>("选择夹_制作流程")->setCurrentIndex(1);
    // The hint comes when the tree gains focus. processEvents delivers the focus change on the
    // shown window.
    Tree()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(Status(), U("如需手动排版，请双击子项目！"));
}

TEST_F(LayoutPageTest, BalloonShowsAVolumeGridOnlyWhenInstantPreviewIsOn) {
    // Nodes: 0 volume 甲, 1 chapter 一, 2 volume 乙, 3 and 4 its chapters 二 and 三.
    LoadOneLine(dir.Write("b.txt", G("甲 一\r\nx\r\n\r\n\r\n乙 二\r\ny\r\n\r\n\r\n乙 三\r\n\r\n\r\n")).string());
    window->show();
    Tree()->setCurrentItem(Node(2));
    ASSERT_TRUE(window->气球提示框1->isVisible());
    // The volume's chapters fill table cells, and after 二 and 三 come empty cells before the row
    // ends.
    EXPECT_TRUE(window->气球提示框1->text().contains(U("<td>二</td><td>三</td><td></td><td></td></tr>")));
    window->气球提示框1->hide();
    Tree()->setCurrentItem(Node(3));  // a chapter: no balloon
    EXPECT_FALSE(window->气球提示框1->isVisible());
    // 选择框_即时预览 starts checked, so this click turns instant preview off.
    Click("选择框_即时预览");
    Tree()->setCurrentItem(Node(2));
    EXPECT_FALSE(window->气球提示框1->isVisible());
    Tree()->setCurrentItem(Node(0));  // node 0 shows its own text whatever the switch says
    EXPECT_TRUE(window->气球提示框1->isVisible());
    EXPECT_TRUE(window->气球提示框1->text().contains(U("甲")));
}

TEST_F(LayoutPageTest, WholeBookPreviewWritesThePageAndOpensTheWindow) {
    int opened = 0;
    bool pageThere = false;
    // Two folder levels that do not exist yet under the temp folder.
    const QString out = QString::fromStdString((dir.Path() / "out" / "deeper").string());
    // The opener records whether preview.htm exists at the moment it is called, so the page must
    // be written, and its folders made, before the window opens.
    window->previewOpener = [&](const QString& outputDirectory, const QString&) {
        ++opened;
        pageThere = QFile::exists(outputDirectory + U("/preview.htm"));
    };
    Find<QLineEdit>("编辑框_输出目录")->setText(out);
    Click("按钮_预览");
    EXPECT_EQ(opened, 0);  // an empty tree: nothing written, no window
    LoadOneLine(dir.Write("b.txt", G("甲 一\r\nx\r\n\r\n\r\n乙 二\r\ny\r\n")).string());
    Click("按钮_预览");
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(pageThere);
}

TEST(TitleDialog, ProposalsTickUntickOkAndCancel) {
    // The dialog's proposals come from ebookTitle and chmFileName in this state.
    app::AppState state;
    state.ebookTitle = G("西游记");
    state.chmFileName = "xiyouji";
    TitleDialog dialog(state, U("西游记"), U("吴承恩"));
    EXPECT_EQ(dialog.编辑框1->text(), U("西游记"));
    EXPECT_EQ(dialog.编辑框2->text(), U("xiyouji"));
    EXPECT_EQ(dialog.选择框1->text(), U("全本"));
    dialog.编辑框2->setText(U("typed"));
    dialog.选择框1->click();
    // Ticking 选择框1 puts a name made of the title and author into 编辑框2.
    EXPECT_EQ(dialog.编辑框2->text(), U("《西游记》作者：吴承恩"));
    dialog.选择框1->click();
    EXPECT_EQ(dialog.编辑框2->text(), U("xiyouji"));  // the proposal, not what was typed
    dialog.编辑框1->setText(U("新标题"));
    dialog.按钮1->click();
    // 按钮1 stores 编辑框1 into ebookTitle as GBK. chmFileName keeps its value because 选择框1 is unticked
    // again.
    EXPECT_EQ(state.ebookTitle, G("新标题"));
    EXPECT_EQ(state.chmFileName, "xiyouji");
    EXPECT_FALSE(state.titleDialogCancelled);

    TitleDialog again(state, U("西游记"), U("吴承恩"));
    again.编辑框1->setText(U("ignored"));
    // 按钮2 only sets titleDialogCancelled; nothing typed is stored.
    again.按钮2->click();
    EXPECT_TRUE(state.titleDialogCancelled);
    EXPECT_EQ(state.chmFileName, "xiyouji");

    // Reset so the frame-close check below can see whether it sets the flag.
    state.titleDialogCancelled = false;
    TitleDialog framed(state, U("西游记"), U("吴承恩"));
    framed.编辑框1->setText(U("ignored"));
    framed.close();  // closing by the frame changes nothing
    EXPECT_FALSE(state.titleDialogCancelled);
    EXPECT_EQ(state.chmFileName, "xiyouji");
}

TEST(PreviewWindow, ShowsPreviewFileWhenThereAndDeletesItOnClose) {
    test::TempDir out;
    const auto preview = out.Write("preview.htm", "<title>T</title>");
    {
        PreviewWindow window(QString::fromStdString(out.Path().string()), U("/nowhere"));
        EXPECT_EQ(window.windowTitle(), U("预览"));
        // When preview.htm exists in the output folder, it is the target.
        EXPECT_TRUE(window.Target().endsWith(U("preview.htm")));
        window.show();
        window.close();
        window.done(0);
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(preview.string())));
    // With no preview file, the target falls back to start.htm in the second argument's folder.
    PreviewWindow fallback(QString::fromStdString(out.Path().string()), U("/books/书"));
    EXPECT_EQ(fallback.Target(), U("/books/书/start.htm"));
}

}  // namespace
}  // namespace qx::gui

int main(int argc, char** argv) {
    // Unless the environment picks a platform, the offscreen one is used, so the tests run without
    // a display. It must be set before the QApplication constructor reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qx::gui::PrepareApplication();
    QApplication application(argc, argv);
    qx::gui::UseProgramFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
