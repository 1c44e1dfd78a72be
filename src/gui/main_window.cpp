/*
 * Builds the main window's frame of four tab pages and a status bar, wires each control's signal
 * to its handler, and handles start-up, closing and long work. RunLongWork runs long work on a
 * QThread with a WorkerUi that reports progress back. While it runs, the pages are disabled and a
 * progress bar and cancel button stand in for the status bar's second part; closing waits for
 * WorkFinished. The window is drawn at DrawnSize, and PlaceFrame shares out extra room through
 * m_stretch. FitStatus lets the status bar grow upward by up to kMostStatusLines lines, holding
 * the added height in m_statusExtra, which CurrentSettings leaves out of the saved height.
 */
#include "gui/main_window.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include <QCloseEvent>
#include <QEventLoop>
#include <QThread>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QScreen>
#include <QUrl>

#include "gui/page_building.h"
#include "gui/preview_window.h"
#include "gui/qt_edge.h"
#include "gui/title_dialog.h"
#include "gui/worker.h"
#include "runtime/shell.h"
#include "text/messages.h"

// The window's pages are built and handled in file_page.cpp, layout_page.cpp,
// output_page.cpp and settings_page.cpp; this file holds what the pages share:
// the frame, the status bar, the signal wiring, start-up and closing.

namespace qx::gui {
namespace {

const char* const kWindowCaption = "QX电子书制作软件 v3.2 Final";
const char* const kStartHint = "请点击“浏览”按钮选择输入文件！";
const char* const kCredit = "QX电子书制作软件";
// The status bar as drawn: its height, and the width of its first part.
constexpr int kStatusHeight = 20;
// Base width of the status text part; PlaceFrame widens it by the window's extra width, and
// FitStatus measures wrapping against that same width.
constexpr int kStatusTextWidth = 230;
// More lines than this, and the rest of a status is in its tooltip.
constexpr int kMostStatusLines = 4;

}  // namespace

// The owner is both this object's QObject parent and the parent window of the file dialog.
CommonDialog::CommonDialog(QWidget* owner) : QObject(owner), m_owner(owner) {}

QString CommonDialog::QtFilter() const {
    // The filter alternates descriptions and patterns, separated by '|'. For example,
    // "Text|*.txt|All|*.*" gives "Text (*.txt);;All (*.*)"; an unpaired trailing part is dropped.
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        out << parts[i] + " (" + parts[i + 1] + ")";
    return out.join(";;");
}

bool CommonDialog::Open() {
    std::optional<QString> chosen;
    // A set chooser replaces the file dialog; it receives this object, so it can read filter and
    // initialDirectory.
    if (chooser) {
        chosen = chooser(*this);
    } else {
        const QString name = QFileDialog::getOpenFileName(m_owner, QString(), initialDirectory, QtFilter());
        if (!name.isEmpty())
            chosen = name;
    }
    // With nothing chosen, fileName keeps its old value; an empty name from the Qt dialog counts
    // as nothing chosen.
    if (!chosen)
        return false;
    fileName = *chosen;
    return true;
}

MainWindow::MainWindow(app::AppState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("主窗口"));
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    move(50, 50);
    // Drawn for this size, and never smaller; a larger window gives its
    // room to the tree, the lists and the status bar.
    setMinimumSize(DrawnSize());
    resize(DrawnSize());

    QX_MAKE(选择夹_制作流程, this);
    // Fixed drawn geometry; PlaceFrame later resizes it through m_stretch.
    选择夹_制作流程->setGeometry(0, 0, 375, 480);
    const char* pageNames[] = {"文件", "排版", "输出", "设置"};
    QWidget* pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(QString::fromUtf8("页_") + QString::fromUtf8(pageNames[i]));
        选择夹_制作流程->addTab(pages[i], QString::fromUtf8(pageNames[i]));
    }
    // Pages are built in tab order, and all before Connect, which wires their controls.
    BuildFilePage(pages[0]);
    BuildLayoutPage(pages[1]);
    BuildOutputPage(pages[2]);
    BuildSettingsPage(pages[3]);
    m_stretch.Add(选择夹_制作流程, Follow::Grow, Follow::Grow);

    QX_MAKE(状态条1, this);
    // Provisional geometry; PlaceFrame puts the bar at the bottom at full width on each resize.
    状态条1->setGeometry(0, 286, 373, 20);
    状态条1->setSizeGripEnabled(false);
    QX_MAKE(状态条1_部分1, 状态条1);
    QX_MAKE(状态条1_部分2, 状态条1);
    状态条1_部分1->setFixedWidth(kStatusTextWidth);
    状态条1_部分1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    状态条1_部分1->setText(QString::fromUtf8(kStartHint));
    状态条1_部分2->setText(QString::fromUtf8(kCredit));
    状态条1->addWidget(状态条1_部分1);
    状态条1->addWidget(状态条1_部分2, 1);
    QX_MAKE(进度条, 状态条1);
    进度条->setFixedWidth(92);
    进度条->setTextVisible(true);
    进度条->hide();
    QX_MAKE(按钮_取消, 状态条1)->setText(QStringLiteral("取消"));
    按钮_取消->setFixedWidth(40);
    按钮_取消->hide();
    状态条1->addPermanentWidget(进度条);
    状态条1->addPermanentWidget(按钮_取消);
    // The tab widget, 480 high, overlaps the bar placed at 286, so raise keeps the bar on top.
    状态条1->raise();

    通用对话框1 = new CommonDialog(this);
    通用对话框1->setObjectName(QStringLiteral("通用对话框1"));

    QX_MAKE(父项目处理, this);
    编辑 = 父项目处理->addAction(QStringLiteral("编辑"));
    编辑->setObjectName(QStringLiteral("编辑"));
    排版 = 父项目处理->addAction(QStringLiteral("排版"));
    排版->setObjectName(QStringLiteral("排版"));

    // GuiUi writes status text into 状态条1_部分1 and is given FitStatus as its callback, so a long
    // message can grow the bar.
    m_ui = std::make_unique<GuiUi>(this, 状态条1_部分1, [this] { FitStatus(); });
    // These hooks are members, so what the window does with folders, the trash, files and its
    // dialogs can be replaced after construction.
    folderChooser = [](QWidget* owner, const QString& title) {
        return QFileDialog::getExistingDirectory(owner, title);
    };
    moveToTrash = [](const std::filesystem::path& path) { return runtime::MoveToTrash(path); };
    openDirectory = [](const std::filesystem::path& path) { runtime::OpenInFileManager(path); };
    openFile = [](const std::filesystem::path& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
    };
    titleDialogRunner = [this](app::AppState& values, const QString& title, const QString& author) {
        TitleDialog dialog(values, title, author, this);
        dialog.exec();
    };
    previewOpener = [this](const QString& outputDirectory, const QString& ebookDirectory) {
        PreviewWindow window(outputDirectory, ebookDirectory, this);
        window.exec();
    };
    Connect();
}

MainWindow::~MainWindow() = default;

void MainWindow::Connect() {
    connect(按钮_浏览1, &QPushButton::clicked, this, &MainWindow::OnBrowseInput);
    connect(按钮_取消, &QPushButton::clicked, this, [this] {
        // The cancel request goes only to a running worker; disabling the button makes extra
        // clicks do nothing until RunLongWork enables it again.
        if (m_worker) m_worker->RequestCancel();
        按钮_取消->setEnabled(false);
    });
    connect(选择框_内码转换, &QCheckBox::clicked, this, &MainWindow::OnConvertClicked);
    // Every conversion radio toggle rechecks the simplify box, while m_userSimplify separately
    // keeps the user's own click.
    for (QRadioButton* r : ConversionRadios()) connect(r, &QRadioButton::toggled, this, &MainWindow::UpdateSimplifyBox);
    connect(选择框_繁体转简体, &QCheckBox::clicked, this, [this](bool on) { m_userSimplify = on; });
    connect(按钮_标题规则, &QPushButton::clicked, this, &MainWindow::OnHeadingRules);
    connect(按钮_下一步1, &QPushButton::clicked, this, &MainWindow::OnNextOnFilePage);
    connect(按钮_载入, &QPushButton::clicked, this, &MainWindow::OnLoad);
    connect(按钮_分析, &QPushButton::clicked, this, &MainWindow::OnAnalyze);
    connect(按钮_下一步2, &QPushButton::clicked, this, &MainWindow::OnNextOnLayoutPage);
    connect(按钮_浏览2, &QPushButton::clicked, this, &MainWindow::OnBrowseOutput);
    connect(按钮_排版, &QPushButton::clicked, this, &MainWindow::OnAutomaticLayout);
    connect(树型框_索引目录, &QTreeWidget::itemDoubleClicked, this, &MainWindow::OnTreeDoubleClicked);
    connect(树型框_索引目录, &QWidget::customContextMenuRequested, this, &MainWindow::OnTreeContextMenu);
    connect(树型框_索引目录, &QTreeWidget::itemChanged, this, &MainWindow::OnNodeEdited);
    connect(树型框_索引目录, &QTreeWidget::itemSelectionChanged, this, &MainWindow::OnSelectionChanged);
    // Both are filtered: tooltip events arrive at the viewport, focus events at the tree itself.
    树型框_索引目录->installEventFilter(this);
    树型框_索引目录->viewport()->installEventFilter(this);
    connect(编辑, &QAction::triggered, this, &MainWindow::OnEditNode);
    connect(排版, &QAction::triggered, this, &MainWindow::OnLayoutSelectedVolume);
    connect(按钮_扩展, &QPushButton::clicked, this, &MainWindow::OnExpandCollapse);
    connect(按钮_预览, &QPushButton::clicked, this, &MainWindow::OnWholeBookPreview);

    connect(按钮_输出, &QPushButton::clicked, this, &MainWindow::OnOutput);
    connect(按钮_清理, &QPushButton::clicked, this, &MainWindow::OnClean);
    connect(按钮_预览1, &QPushButton::clicked, this, &MainWindow::OnPreviewEbook);
    connect(按钮_编译, &QPushButton::clicked, this, &MainWindow::OnCompileChm);
    connect(按钮_预览2, &QPushButton::clicked, this, &MainWindow::OnPreviewChm);
    connect(按钮_EPJ, &QPushButton::clicked, this, &MainWindow::OnWritePackerProject);
    connect(按钮_EPE, &QPushButton::clicked, this, &MainWindow::OnStartPacker);
    connect(按钮_EPUB, &QPushButton::clicked, this, &MainWindow::OnWriteEpub);
    connect(选择夹_制作流程, &QTabWidget::currentChanged, this, &MainWindow::OnPageChanged);
    connect(列表框_参数, &QListWidget::currentRowChanged, this, &MainWindow::OnParameterSelected);
    connect(编辑框_代码, &QPlainTextEdit::textChanged, this, [this] { m_state.parameterModified = true; });
    编辑框_代码->installEventFilter(this);
    connect(按钮_保存, &QPushButton::clicked, this, &MainWindow::OnSaveParameter);
    connect(按钮_还原, &QPushButton::clicked, this, &MainWindow::OnRestoreParameters);

    connect(选择列表框_模板, &QListWidget::itemChanged, this, &MainWindow::OnTemplateItemChanged);
    connect(选择列表框_模板, &QListWidget::currentRowChanged, this, &MainWindow::OnTemplateCurrentChanged);
    // Binds a TemplateList reordering member to a button; each click changes m_state.templates and
    // then redraws the list.
    auto orderButton = [this](QPushButton* button, void (app::TemplateList::*op)()) {
        connect(button, &QPushButton::clicked, this, [this, op] {
            (m_state.templates.*op)();
            ShowTemplates();
        });
    };
    orderButton(按钮_编号减一, &app::TemplateList::MinusOne);
    orderButton(按钮_编号加一, &app::TemplateList::PlusOne);
    orderButton(按钮_移至队首, &app::TemplateList::ToFront);
    orderButton(按钮_移至队尾, &app::TemplateList::ToBack);
    orderButton(按钮_模板自动排序, &app::TemplateList::AutoOrder);
}

bool MainWindow::StartUp(const app::ProgramPaths& paths) {
    m_paths = paths;
    const auto settings = app::StartUp(m_state, paths, *m_ui);
    // When app::StartUp gives no settings, nothing is applied to the controls and start-up reports
    // failure.
    if (!settings)
        return false;
    编辑框_输出目录->setText(QString::fromStdString(settings->outputDirectory));
    选择框_即时预览->setChecked(settings->instantPreview);
    选择框_自动开启输出目录->setChecked(settings->autoOpenOutput);
    选择框_EPUB目录->setChecked(settings->epubContents);
    选择框_参数_自动保存->setChecked(settings->autoSaveParameters);
    (settings->layoutMode == text::LayoutMode::SeparateLines ? 单选_卷章分行 : 单选_卷章一行)
        ->setChecked(true);
    ShowTemplates();
    // A width of 0 or less means no saved size, and the window keeps DrawnSize.
    if (settings->windowWidth > 0) {
        // The size it last had, within the screen it opens on.
        QSize size(settings->windowWidth, settings->windowHeight);
        if (const QScreen* shown = screen()) size = size.boundedTo(shown->availableGeometry().size());
        // The saved size is first bounded by the screen's available area, then raised to the
        // minimum. For example, 2000x1200 saved on a 1920x1040 area gives 1920x1040.
        resize(size.expandedTo(minimumSize()));
    }
    if (settings->windowMaximized) setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

app::Settings MainWindow::CurrentSettings() const {
    app::Settings s;
    s.outputDirectory = 编辑框_输出目录->text().toStdString();
    s.inputDirectory = m_state.inputDirectory;
    s.instantPreview = 选择框_即时预览->isChecked();
    s.autoOpenOutput = 选择框_自动开启输出目录->isChecked();
    s.autoSaveParameters = 选择框_参数_自动保存->isChecked();
    s.layoutMode = Mode();
    s.templates = app::JoinTemplateNames(m_state.templates.Selected());
    s.packerPath = m_state.packerPath;
    s.epubContents = 选择框_EPUB目录->isChecked();
    // A maximised or full-screen window saves its normal geometry, so the size to restore to is
    // kept.
    const QSize size = isMaximized() || isFullScreen() ? normalGeometry().size() : this->size();
    if (size.isValid()) {
        s.windowWidth = size.width();
        s.windowHeight = size.height() - m_statusExtra;  // the room a long status took is not kept
    }
    s.windowMaximized = isMaximized();
    return s;
}

void MainWindow::RunLongWork(std::function<void(runtime::Ui&)> work, std::function<void()> done) {
    // Only one piece of work runs at a time; a call while busy is dropped, and its done never
    // runs.
    if (m_worker) return;
    m_worker = std::make_unique<WorkerUi>(*m_ui, this, [this](const QString& stage, qint64 at, qint64 total) {
        ShowProgressText(stage, at, total);
    });
    选择夹_制作流程->setEnabled(false);
    状态条1_部分2->hide();
    // A range of 0..0 shows a busy bar until the first progress report sets a real range.
    进度条->setRange(0, 0);
    进度条->setFormat(QString());
    进度条->show();
    按钮_取消->setEnabled(true);
    按钮_取消->show();
    // A raw pointer is captured; m_worker lives until the finished handler resets it, which
    // happens after the work returns.
    WorkerUi* ui = m_worker.get();
    QThread* thread = QThread::create([ui, work = std::move(work)] {
        // The work (and the threads it starts, which inherit this) yields
        // to the window's thread, so the window answers at once even while
        // every core is busy.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
        work(*ui);
    });
    // With this as context, the handler runs on the window's thread. m_worker is reset before done
    // runs, so done may start new work, and WorkFinished is what closeEvent waits for.
    connect(thread, &QThread::finished, this, [this, thread, done = std::move(done)] {
        thread->deleteLater();
        m_worker.reset();
        进度条->hide();
        按钮_取消->hide();
        状态条1_部分2->show();
        选择夹_制作流程->setEnabled(true);
        if (done) done();
        emit WorkFinished();
    });
    thread->start();
}

void MainWindow::ShowProgressText(const QString& stage, qint64 at, qint64 total) {
    // Values are capped at 2^30 because QProgressBar takes int; a total of 0 or less keeps the
    // busy bar.
    进度条->setRange(0, total > 0 ? static_cast<int>(std::min<qint64>(total, 1 << 30)) : 0);
    进度条->setValue(static_cast<int>(std::min<qint64>(at, 1 << 30)));
    // The longest text that fits the bar: the stage with its counts, the
    // stage with the percentage, or the percentage alone; the whole of it
    // stays in the bar's tooltip.
    const QString counted = total > 4 ? stage + QStringLiteral(" %1/%2").arg(at).arg(total) : QString();
    // For example, 30 of 120 gives "25%".
    const QString percent = QString::number(total > 0 ? at * 100 / total : 0) + QLatin1Char('%');
    const int room = 进度条->width() - 6;
    const QFontMetrics metrics(进度条->font());
    // %p% is Qt's placeholder for the bar's percentage, kept when neither longer text fits.
    QString shown = QStringLiteral("%p%");
    if (!counted.isEmpty() && metrics.horizontalAdvance(counted) <= room) {
        shown = counted;
    } else if (metrics.horizontalAdvance(stage + QLatin1Char(' ') + percent) <= room) {
        shown = stage + QStringLiteral(" %p%");
    }
    进度条->setFormat(shown);
    进度条->setToolTip(counted.isEmpty() ? stage + QLatin1Char(' ') + percent : counted);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceFrame();
    FitStatus();
}

void MainWindow::PlaceFrame() {
    // The status growth is taken out of the extra height, so a taller status bar does not stretch
    // the pages.
    const QSize extra(width() - DrawnSize().width(), height() - DrawnSize().height() - m_statusExtra);
    m_stretch.Apply(extra);
    const int statusHeight = kStatusHeight + m_statusExtra;
    状态条1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    // The text part widens with the window but never narrows below its base width.
    状态条1_部分1->setFixedWidth(kStatusTextWidth + std::max(0, extra.width()));
}

void MainWindow::FitStatus() {
    // A text too long for one line wraps onto more, and the status bar grows
    // upwards by as many lines; the window grows with it where it would
    // otherwise cover the pages' lowest controls. The tooltip holds it too.
    const QString text = 状态条1_部分1->text();
    const QFontMetrics metrics(状态条1_部分1->font());
    // The 4 pixels are kept free at the text part's edge.
    const int room = kStatusTextWidth + std::max(0, width() - DrawnSize().width()) - 4;
    const auto high = [&](int width, const QString& shown) {
        return metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, shown).height();
    };
    // n lines are one line's height and n - 1 line spacings high.
    const int beyondFirst = std::max(0, high(room, text) - high(1 << 20, QStringLiteral("字")));
    const int lines =
        std::clamp(1 + (beyondFirst + metrics.lineSpacing() - 1) / metrics.lineSpacing(), 1, kMostStatusLines);
    if (lines > 1) 状态条1_部分1->setToolTip(text);
    状态条1_部分1->setWordWrap(lines > 1);
    const int extra = (lines - 1) * metrics.lineSpacing();
    if (extra == m_statusExtra) return;
    // Measured against the old m_statusExtra, before it is replaced.
    const bool atLeast = height() <= DrawnSize().height() + m_statusExtra;
    m_statusExtra = extra;
    setMinimumSize(DrawnSize() + QSize(0, extra));
    // A window at its least height follows the status bar both ways; a
    // larger one keeps its size and gives the bar the room.
    if (atLeast || height() < minimumHeight()) {
        // When this resize reaches resizeEvent, FitStatus runs again, finds the extra height
        // unchanged, and stops at the check above.
        resize(width(), DrawnSize().height() + extra);
    }
    PlaceFrame();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Long work is asked to stop, and its end awaited, before anything is saved.
    if (m_worker) {
        m_worker->RequestCancel();
        QEventLoop wait;
        connect(this, &MainWindow::WorkFinished, &wait, &QEventLoop::quit);
        // wait.exec runs until WorkFinished, which the thread's finished handler emits after
        // resetting m_worker.
        if (m_worker) wait.exec();
    }
    // m_paths is set only in StartUp; without it, nothing is saved.
    if (m_paths) {
        if (选择框_参数_自动保存->isChecked() && m_state.parameterModified)
            StoreEditorIntoParameter();
        app::CloseDown(m_state, *m_paths, CurrentSettings(), m_ui.get());
    }
    QWidget::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A tooltip event is consumed only when ShowCutTitle showed a tip.
    if (watched == 树型框_索引目录->viewport() && event->type() == QEvent::ToolTip &&
        ShowCutTitle(static_cast<QHelpEvent*>(event))) {
        return true;
    }
    if (watched == 树型框_索引目录 && event->type() == QEvent::FocusIn) {
        // Focus on the tree puts the manual-layout hint into the status bar.
        m_ui->Status(text::msg::kManualLayoutHint);
    }
    if (watched == 编辑框_代码 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl+A and Ctrl+W are consumed in the code editor; every other key goes on as
        // usual.
        if (key->modifiers() & Qt::ControlModifier) {
            if (key->key() == Qt::Key_A) {
                编辑框_代码->selectAll();
                return true;
            }
            if (key->key() == Qt::Key_W) {
                ToggleEditorWidth();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qx::gui
