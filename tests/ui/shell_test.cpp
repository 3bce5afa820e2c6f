// The frame of the application: the start-up window-size rule, the navigation stack, and the
// main page's layout rules by window size and section.

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/accounts/settings_screen.h"
#include "ui/app/window_manager.h"
#include "ui/shell/main_page.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sections.h"
#include "wallet_fixture.h"

using namespace pellar::ui;

namespace {

// Records what start-up asks of the window manager.
class RecordingWindowManager : public WindowManager {
 public:
  // setMinimumSize() leaves the stored size alone, so the rule sees the row's own size even where
  // a real QWidget would already have grown to the new minimum.
  explicit RecordingWindowManager(QSize size) : size_(size) {}
  void prepare() override { calls << "prepare"; }
  void setMinimumSize(QSize size) override {
    calls << QString("minimum %1x%2").arg(size.width()).arg(size.height());
  }
  QSize size() const override {
    calls << "size";
    return size_;
  }
  void setSize(QSize size) override {
    calls << QString("size %1x%2").arg(size.width()).arg(size.height());
    size_ = size;
  }
  mutable QStringList calls;

 private:
  QSize size_;
};

}  // namespace

// The tests drive a window manager, a Navigator or a MainPage by calls, resizes and mouse clicks,
// and read the outcome back through accessors. The size rows sit on both sides of each limit, so a
// moved threshold fails one of them. Where an outcome may need the event loop, as deletions do, a
// QTRY_ macro polls for it.
class ShellTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;

 private slots:
  // Qt Test calls this before each test and each data row. The assignment builds the new fixture
  // before it would destroy an old one, whose destructor closes the process's box store; cleanup()
  // must therefore have emptied wallet_ first.
  void init() { wallet_ = std::make_unique<test::WalletFixture>(); }
  void cleanup() { wallet_.reset(); }

  // Two pairs of numbers are at work: below 1050x640 the window is resized, and the size it then
  // gets is 1100x690. So 1049x700 is resized for one pixel of width, while 1050x640 gets no
  // setSize() call though it is under the minimum.
  void windowSizeRule_data() {
    QTest::addColumn<QSize>("current");
    QTest::addColumn<bool>("resized");
    QTest::newRow("too narrow") << QSize(1000, 800) << true;
    QTest::newRow("too low") << QSize(1200, 600) << true;
    QTest::newRow("1049 wide") << QSize(1049, 700) << true;
    QTest::newRow("639 high") << QSize(1200, 639) << true;
    QTest::newRow("both limits exactly") << QSize(1050, 640) << false;
    QTest::newRow("the default window") << QSize(1280, 720) << false;
  }
  void windowSizeRule() {
    QFETCH(QSize, current);
    QFETCH(bool, resized);
    RecordingWindowManager manager(current);
    applyWindowSizeRule(manager);
    QStringList expected{"prepare", "minimum 1100x690", "size"};
    if (resized) expected << "size 1100x690";
    QCOMPARE(manager.calls, expected);
  }

  void windowSizeRuleOnARealWindow() {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    WidgetWindowManager manager(&window);
    applyWindowSizeRule(manager);
    QCOMPARE(window.minimumSize(), QSize(1100, 690));
    QVERIFY(window.width() >= 1100 && window.height() >= 690);
  }

  // Depth through the steps: 1 after the first push, still 1 after the refused pop, 3 after two
  // more pushes, 2 after the pop, and 2 after replace(), which swaps the top screen without
  // growing the stack.
  void navigator() {
    Navigator navigator;
    auto* first = new QWidget;
    navigator.push(first);
    QVERIFY(!navigator.pop());  // the last screen stays
    auto* second = new QLineEdit;
    navigator.push(second);
    second->setText("kept");
    auto* third = new QWidget;
    navigator.push(third);
    QCOMPARE(navigator.depth(), 3);
    QVERIFY(navigator.pop());
    QCOMPARE(navigator.top(), second);
    QCOMPARE(second->text(), QString("kept"));
    auto* replacement = new QWidget;
    // Taken before replace(), since the replaced screen is destroyed and second may not be used
    // after that; QPointer turns null when it happens.
    QPointer<QWidget> replaced(second);
    navigator.replace(replacement);
    QCOMPARE(navigator.depth(), 2);
    QCOMPARE(navigator.top(), replacement);
    QTRY_VERIFY(replaced.isNull());
    QCOMPARE(Navigator::of(replacement), &navigator);
  }

  // The screen shown gives its first visible, enabled text input the focus; a screen
  // without one takes the focus itself.
  void theShownScreenFocusesItsFirstInput() {
    Navigator navigator;
    navigator.resize(400, 300);
    navigator.show();
    auto* screen = new QWidget;
    auto* layout = new QVBoxLayout(screen);
    layout->addWidget(new QPushButton("Back"));
    auto* hidden = new QLineEdit;
    // An explicit hide() is needed: a child merely not yet shown would become visible with its
    // parent.
    hidden->hide();
    auto* disabled = new QLineEdit;
    disabled->setEnabled(false);
    auto* first = new QLineEdit;
    // The order of adding matters: ahead of first come a button, which is no text input, a hidden
    // input and a disabled one. The input after it shows that the search stops at the first match.
    for (QWidget* w : {static_cast<QWidget*>(hidden), static_cast<QWidget*>(disabled),
                       static_cast<QWidget*>(first), static_cast<QWidget*>(new QLineEdit)})
      layout->addWidget(w);
    navigator.push(screen);
    // focusWidget() tells which child holds the focus within this window, so the check does not
    // need the window to be active on the desktop.
    QCOMPARE(navigator.focusWidget(), first);
    auto* plain = new QWidget;
    navigator.push(plain);
    QCOMPARE(navigator.focusWidget(), plain);
    navigator.pop();
    QCOMPARE(navigator.focusWidget(), first);
  }

  void sizeRules_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("labels");
    QTest::newRow("1049 wide") << QSize(1049, 720) << false << false;
    QTest::newRow("1050 wide") << QSize(1050, 720) << true << false;
    QTest::newRow("639 high") << QSize(1280, 639) << false << false;
    QTest::newRow("640 high") << QSize(1280, 640) << true << false;
    QTest::newRow("1300 wide") << QSize(1300, 720) << true << false;
    QTest::newRow("1301 wide") << QSize(1301, 720) << true << true;
  }
  void sizeRules() {
    QFETCH(QSize, size);
    QFETCH(bool, page);
    QFETCH(bool, labels);
    MainPage main;
    main.resize(size);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(main.showsPage(), page);
    QCOMPARE(main.notSupported()->isVisible(), !page);
    QCOMPARE(main.notSupported()->message()->text(),
             QString("Screen Size not supported, if using desktop please expand it"));
    QCOMPARE(main.notSupported()->message()->font().pixelSize(), 24);
    // The application bar stays whatever the size.
    QVERIFY(main.appBar()->isVisible());
    if (!page) return;
    QCOMPARE(main.sidePanelShowsLabels(), labels);
    auto* send = main.sidePanel()->findChild<QPushButton*>("side:send");
    auto* transactions = main.sidePanel()->findChild<QPushButton*>("side:transactions");
    QVERIFY(send && transactions);
    QCOMPARE(send->text().trimmed(), labels ? QString("Send") : QString());
    QCOMPARE(transactions->text().trimmed(), labels ? QString("Transaction") : QString());
    // Selected: white at 24; the other: secondary blue at 20.
    QCOMPARE(send->font().pixelSize(), 24);
    QCOMPARE(transactions->font().pixelSize(), 20);
    if (labels) {
      // Every label fits its entry when selected, at the larger size (icon, gap and padding).
      QFont selected = transactions->font();
      selected.setPixelSize(24);
      selected.setWeight(QFont::DemiBold);
      const int needed = QFontMetrics(selected).horizontalAdvance(transactions->text()) +
                         transactions->iconSize().width() + 32;
      QVERIFY2(needed <= transactions->width(),
               qPrintable(QString("%1 > %2").arg(needed).arg(transactions->width())));
    }
    QVERIFY(main.sidePanel()->findChild<QWidget*>("side:settings"));
  }

  void resizingMovesBetweenTheRules() {
    MainPage main;
    main.resize(1280, 720);
    main.show();
    QVERIFY(main.showsPage());
    main.resize(1000, 720);
    QTRY_VERIFY(!main.showsPage());
    main.resize(1400, 720);
    QTRY_VERIFY(main.showsPage());
    QVERIFY(main.sidePanelShowsLabels());
  }

  void sections() {
    MainPage main;
    main.resize(1280, 720);
    main.show();
    QCOMPARE(main.sectionIndex(), 0);
    QPointer<QWidget> sendScreen = main.sectionScreen();
    test::click(main.sidePanel()->findChild<QPushButton*>("side:transactions"));
    QCOMPARE(main.sectionIndex(), 1);
    QTRY_VERIFY(sendScreen.isNull());  // a section is made anew when entered

    test::click(main.sidePanel()->findChild<QAbstractButton*>("side:settings"));
    QCOMPARE(main.sectionIndex(), 2);
    QVERIFY(qobject_cast<Settings*>(main.sectionScreen()));
    // No application bar, and a panel of the two icons only.
    QVERIFY(!main.appBar()->isVisible());
    // The old entries may outlive the click by a turn of the event loop, so the count is awaited
    // before side:send is looked up; an earlier lookup could find an outgoing button.
    QTRY_COMPARE(main.sidePanel()->findChildren<QAbstractButton*>().size(), 2);
    auto* send = main.sidePanel()->findChild<QPushButton*>("side:send");
    QCOMPARE(send->size(), QSize(80, 80));
    QVERIFY(send->text().isEmpty());
    QVERIFY(!main.sidePanel()->findChild<QWidget*>("side:settings"));

    test::click(send);
    QCOMPARE(main.sectionIndex(), 0);
    QVERIFY(main.appBar()->isVisible());
  }

  void registeredSectionScreensAreShown() {
    registerSectionScreen(Section::transaction, [](QWidget* parent) {
      auto* screen = new QWidget(parent);
      screen->setObjectName("registeredTransactions");
      return screen;
    });
    MainPage main;
    main.resize(1280, 720);
    main.show();
    main.selectSection(1);
    QCOMPARE(main.sectionScreen()->objectName(), QString("registeredTransactions"));
    // An empty function takes the registration back, which also keeps it from later tests in this
    // process. Section 0 is visited in between so that section 1 is entered again and its screen
    // built anew, now the fallback named emptySection.
    registerSectionScreen(Section::transaction, {});
    main.selectSection(0);
    main.selectSection(1);
    QCOMPARE(main.sectionScreen()->objectName(), QString("emptySection"));
  }
};

QTEST_MAIN(ShellTest)
#include "shell_test.moc"
