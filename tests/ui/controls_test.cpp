// The translation table and its lookup rule, and the shared controls: sizes that follow the
// window, the digits-only input, the snack bar, and the keyboard and barrier of dialogs.

#include <map>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/accounts/password_dialog.h"
#include "ui/language/string_translate.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/modal_dialog.h"
#include "ui/widgets/snack_bar.h"
#include "ui/widgets/text_inputs.h"
#include "ui/widgets/theme.h"

using namespace pellar::ui;

// Runs the translation lookup and the shared widgets under Qt Test, mostly in real windows driven
// by synthetic keys and clicks. Qt Test calls the private slots as tests, and a slot ending in
// _data fills the table whose rows the slot of the same base name fetches one at a time. The tests
// share no state: each builds its own window or table, and widgets are made as children of that
// window, which deletes them. Dialog tests read the outcome from the value carried by the finished
// signal or by the awaited task. The metatype declaration lets a KeyboardType travel through such
// a table as a column.
Q_DECLARE_METATYPE(pellar::ui::KeyboardType)

namespace {

// A dialog with two inputs and a button, to drive with the keyboard.
class TwoFieldDialog : public ModalDialog {
 public:
  // Creation and layout order is first, second, button, and the Tab test relies on it. The button
  // and the confirm action end the dialog with different strings, so a test can tell from the
  // result which path closed it.
  explicit TwoFieldDialog(QWidget* context) : ModalDialog(context) {
    auto* layout = new QVBoxLayout(card());
    first = new QLineEdit(card());
    second = new QLineEdit(card());
    button = new QPushButton("Other", card());
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, this, [this] { done(QString("button")); });
    setConfirmAction([this] { done(QString("confirmed")); });
  }
  // The card owns these widgets, so the pointers are good only while the dialog lives.
  QLineEdit* first;
  QLineEdit* second;
  QPushButton* button;
};

}  // namespace

// Each slot is a separate test; those with a _data partner run once per row.
class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // Pins the table's shape: one language key and 134 entries, of which 132 map a text to itself.
  // The two that differ are " Welcome" and "hello", so adding or changing an entry means updating
  // these counts.
  void tableHoldsTheScreensTexts() {
    const StringTranslate table;
    QCOMPARE(table.keys().keys(), QStringList{"en_Uk"});
    // QMap::value returns a copy; binding it to a const reference keeps that temporary alive to
    // the end of the test.
    const QMap<QString, QString>& en = table.keys().value("en_Uk");
    QCOMPARE(en.size(), 134);
    int identical = 0;
    // The comparison adds 1 for an entry whose translation equals its key and 0 otherwise.
    for (auto it = en.cbegin(); it != en.cend(); ++it) identical += it.key() == it.value();
    QCOMPARE(identical, 132);
    for (const char* label : {"Send", "Settings", "Create Password", "Confirm Password", "Proceed",
                              "Enter Your Password", " New Account", "Success!!!",
                              "Search For Account Name", "Account options:", "CONFIRM"}) {
      QVERIFY2(en.contains(QString::fromUtf8(label)), label);
    }
    // The side panel's "Transaction" is not in the table.
    QVERIFY(!en.contains("Transaction"));
  }

  // The rows spell out the order of the lookup: the key made of language and country, then a key
  // of the same language, then the text itself unchanged.
  void lookupRule_data() {
    QTest::addColumn<TranslationKeys>("keys");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("hasLocale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // Both maps translate "Send", each to a different word, so the result names the map that
    // answered.
    const TranslationKeys both{{"en_UK", {{"Send", "exact"}}}, {"en_Us", {{"Send", "language"}}}};
    const TranslationKeys languageOnly{{"en_Us", {{"Send", "language"}}}};
    QTest::newRow("no locale") << both << ""
                               << "" << false << "Send"
                               << "Send";
    QTest::newRow("exact key first") << both << "en"
                                     << "UK" << true << "Send"
                                     << "exact";
    // For en and UK there is no "en_UK" key here, so "en_Us" answers because its language part
    // matches.
    QTest::newRow("case of the country differs") << languageOnly << "en"
                                                 << "UK" << true << "Send"
                                                 << "language";
    // Finding the exact key is not enough: "en_UK" exists but lacks "Send", so the search must go
    // on to "en_Us".
    const TranslationKeys exactWithout{{"en_UK", {{"Other", "x"}}},
                                       {"en_Us", {{"Send", "language"}}}};
    QTest::newRow("exact key without the text") << exactWithout << "en"
                                                << "UK" << true << "Send"
                                                << "language";
    QTest::newRow("other language") << languageOnly << "de"
                                    << "DE" << true << "Send"
                                    << "Send";
    QTest::newRow("text not in the table") << languageOnly << "en"
                                           << "UK" << true << "Transaction"
                                           << "Transaction";
  }
  void lookupRule() {
    QFETCH(QString, language);
    QFETCH(QString, country);
    QFETCH(bool, hasLocale);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(TranslationKeys, keys);
    // Stays empty for the row without a locale, whose language and country columns are then
    // ignored.
    std::optional<AppLocale> locale;
    if (hasLocale) locale = AppLocale{language, country};
    const QString result = lookupTranslation(keys, locale, text);
    QCOMPARE(result, shown);
  }

  // The locale gives "en_UK" while the table's key is "en_Uk", so these lookups go through the
  // language match and not the exact key.
  void everyLabelShowsAsWritten() {
    const StringTranslate table;
    const AppLocale locale{"en", "UK"};
    for (const QString& text : table.keys().value("en_Uk").keys()) {
      const QString shown = lookupTranslation(table, locale, text);
      if (text == " Welcome" || text == "hello") continue;  // the two sample entries
      QCOMPARE(shown, text);
    }
    // A text missing from the table also comes back unchanged, so the loop alone can't show that
    // the table was read. These two entries can, since their translations differ from their keys.
    QCOMPARE(lookupTranslation(table, locale, " Welcome"), QString("Welcome"));
    QCOMPARE(lookupTranslation(table, locale, "hello"), QString("Hello"));
    // With no locale, or with a language the table lacks, the key itself is shown: "hello" keeps
    // its small h.
    QCOMPARE(lookupTranslation(table, std::nullopt, "hello"), QString("hello"));
    QCOMPARE(lookupTranslation(table, AppLocale{"de", "DE"}, "hello"), QString("hello"));
  }

  void numberKeyboardTakesDigitsOnly_data() {
    QTest::addColumn<KeyboardType>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    // Unwanted characters are dropped one by one and the digits around them close up, so
    // "a1-2.3+b" leaves "123" and "1.5" becomes "15".
    QTest::newRow("number: letters and signs") << KeyboardType::number << "a1-2.3+b"
                                               << "123";
    QTest::newRow("number: decimal point") << KeyboardType::number << "1.5"
                                           << "15";
    QTest::newRow("text") << KeyboardType::text << "a1-2.3+b"
                          << "a1-2.3+b";
    // The filter belongs to KeyboardType::number alone: here the minus sign survives, and in the
    // next row the decimal point.
    QTest::newRow("signed number") << KeyboardType::signedNumber << "-12"
                                   << "-12";
    QTest::newRow("decimal number") << KeyboardType::decimalNumber << "1.5"
                                    << "1.5";
  }
  // Types the text key by key, so the filter meets it one character at a time, then checks that
  // the form holds the same filtered text as the input.
  void numberKeyboardTakesDigitsOnly() {
    QFETCH(KeyboardType, type);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QWidget window;
    window.resize(1280, 720);
    Form form;
    MainTextFieldOptions options;
    options.label = "Amount";
    options.keyboardType = type;
    auto* input = new MainTextField(&form, Fields::amount, options, &window);
    window.show();
    QTest::keyClicks(input->lineEdit(), typed);
    QCOMPARE(input->lineEdit()->text(), kept);
    QCOMPARE(form.value("amount"), std::optional<QString>(kept));
  }

  void pastedTextIsFilteredToo() {
    QWidget window;
    Form form;
    MainTextFieldOptions options;
    options.keyboardType = KeyboardType::number;
    auto* input = new MainTextField(&form, Fields::amount, options, &window);
    window.show();
    // insert() puts in the whole string at once without key events. The expected "1234" needs the
    // letters and spaces removed from within it; refusing the paste as a whole would fail.
    input->lineEdit()->insert("12 abc 34");
    QCOMPARE(input->lineEdit()->text(), QString("1234"));
  }

  // Card and button widths are shares of the window width: at 1000 a card takes 30 % (300), a wide
  // card 40 % (400) and the account button 20 % (200). At 1500 these become 450, 600 and 300.
  void sizesFollowTheWindow() {
    QWidget window;
    window.resize(1000, 700);
    Form form;
    auto* narrow = new MainTextFieldCard(&form, Fields::password, {}, &window);
    MainTextFieldCardOptions wideOptions;
    wideOptions.wide = true;
    wideOptions.height = 56;
    auto* wide = new MainTextFieldCard(&form, Fields::confirmPassword, wideOptions, &window);
    MainTextFieldOptions fieldOptions;
    auto* field = new MainTextField(&form, Fields::address, fieldOptions, &window);
    // The same options object is changed between constructions, yet the first field must still
    // measure 250, so each control has to keep the options it was built with.
    fieldOptions.wide = true;
    auto* wideField = new MainTextField(&form, Fields::message, fieldOptions, &window);
    // wide is still true here, so the expected 333 shows that an explicit width wins over it.
    fieldOptions.width = 333;
    auto* fixed = new MainTextField(&form, Fields::name, fieldOptions, &window);
    auto* choice = new ImportExportAccountButton("Create new account", {}, &window);
    window.show();
    QCOMPARE(narrow->card()->height(), 40);
    QCOMPARE(narrow->card()->width(), 300);
    QCOMPARE(wide->card()->height(), 56);
    QCOMPARE(wide->card()->width(), 400);
    QCOMPARE(field->box()->height(), 45);
    QCOMPARE(field->box()->width(), 250);
    QCOMPARE(wideField->box()->width(), 222);
    QCOMPARE(fixed->box()->width(), 333);
    QCOMPARE(choice->width(), 200);
    window.resize(1500, 700);
    // Retries while events are processed, since the new size may reach the controls a little
    // later; the checks after it then run on the settled layout.
    QTRY_COMPARE(narrow->card()->width(), 450);
    QCOMPARE(wide->card()->width(), 600);
    QCOMPARE(choice->width(), 300);
  }

  // The bold label comes from the form field, while the "Address" argument becomes the
  // placeholder. The initial text must reach the form even though the input is disabled and nobody
  // can type in it.
  void instituteField() {
    QWidget window;
    window.resize(1200, 700);
    Form form;
    auto* field = new InstituteField(&form, Fields::bankAddress, "Address", QString("1 Main St"),
                                     false, &window);
    window.show();
    QCOMPARE(field->label()->text(), QString("Bank Address"));
    QVERIFY(field->label()->font().bold());
    // Half of the 1200 pixel window.
    QCOMPARE(field->width(), 600);
    QCOMPARE(field->input()->card()->width(), 480);  // a wide card: 40 % of the window
    QCOMPARE(field->input()->lineEdit()->placeholderText(), QString("Address"));
    QCOMPARE(field->input()->lineEdit()->text(), QString("1 Main St"));
    QVERIFY(!field->input()->lineEdit()->isEnabled());
    QCOMPARE(form.value("bankAddress"), std::optional<QString>("1 Main St"));
  }

  void proceedButton() {
    QWidget window;
    int runs = 0;
    auto* proceed = new ProceedButton([&] { ++runs; }, &window);
    window.show();
    QCOMPARE(proceed->button()->text(), QString("Proceed"));
    QCOMPARE(proceed->button()->size(), QSize(150, 40));
    QTest::mouseClick(proceed->button(), Qt::LeftButton);
    QCOMPARE(runs, 1);
    // A busy button takes no clicks.
    proceed->button()->setBusy(true);
    // The click goes to the same button as before, so an unchanged count of 1 shows that the busy
    // state blocked it.
    QTest::mouseClick(proceed->button(), Qt::LeftButton);
    QCOMPARE(runs, 1);
    proceed->button()->setBusy(false);
    QCOMPARE(proceed->button()->text(), QString("Proceed"));
  }

  // Showing a second bar makes it the current one at once, although the first still had most of
  // its 2000 ms to run.
  void snackBarShowsForItsTimeAndReplacesTheLast() {
    QWidget window;
    window.resize(800, 600);
    window.show();
    SnackBar::show(&window, "first", std::chrono::milliseconds(2000));
    SnackBar* second =
        SnackBar::show(&window, "Copied to Clipboard!", std::chrono::milliseconds(500));
    QCOMPARE(SnackBar::current(&window), second);
    QCOMPARE(second->text(), QString("Copied to Clipboard!"));
    QCOMPARE(second->duration(), std::chrono::milliseconds(500));
    // The limit of 1500 ms lies between the two durations: the second bar's 500 ms fits in it,
    // while a first bar left in place would outlast it.
    QTRY_VERIFY_WITH_TIMEOUT(SnackBar::current(&window) == nullptr, 1500);
  }

  // A bar covers no button or input: over a free foot it sits at the foot; over a row of
  // buttons there (the forms' SEND and SAVE AS DRAFT) it moves up above them, and a control
  // scrolled out of view is not in its way.
  void snackBarCoversNoControl() {
    QWidget window;
    window.resize(800, 600);
    window.show();
    SnackBar* free = SnackBar::show(&window, "Draft Saved", std::chrono::milliseconds(2000));
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a window 600 high
    // the bar ends at 576, a margin of 24.
    QCOMPARE(free->geometry().bottom() + 1, window.height() - 24);

    auto* send = new QPushButton("SEND", &window);
    auto* save = new QPushButton("SAVE AS DRAFT", &window);
    // The buttons fill rows 530 to 573, so a bar resting at the foot, ending at 576, would overlap
    // them.
    send->setGeometry(250, 530, 140, 44);
    save->setGeometry(410, 530, 140, 44);
    // Children added to a window that is already visible stay hidden until shown, and a hidden
    // button would not push the bar up.
    send->show();
    save->show();
    SnackBar* bar =
        SnackBar::show(&window, "Transaction Submitted to Queue", std::chrono::milliseconds(2000));
    QVERIFY(!bar->geometry().intersects(send->geometry()));
    QVERIFY(!bar->geometry().intersects(save->geometry()));
    // Not intersecting would also hold for a bar beside the buttons; this asks for one above them.
    QVERIFY(bar->geometry().bottom() < send->geometry().top());
    for (const QRect& control : SnackBar::controlsShown(&window, bar))
      QVERIFY(!bar->geometry().intersects(control));
    // Still at the foot of the window, just above the buttons.
    QVERIFY(bar->geometry().top() > window.height() / 2);

    // The window grows: the bar is placed again, clear of the buttons.
    window.resize(800, 700);
    QVERIFY(!bar->geometry().intersects(send->geometry()));
    // At a height of 700 the foot margin ends at 676, well below the buttons, so the bar returns
    // to its usual place.
    QCOMPARE(bar->geometry().bottom() + 1, window.height() - 24);
  }

  // One theme: a translucent colour keeps its alpha in a style sheet, and the icons the
  // screens name are artwork of the assets folder.
  void themeColoursAndIcons() {
    // An opaque colour is written as hex, a translucent one as rgba() with its alpha.
    QCOMPARE(theme::css(theme::iconHover), QString("rgba(38, 158, 215, 40)"));
    QCOMPARE(theme::css(theme::primary), QString("#005790"));
    for (const char* name : {"bin", "info", "chevron-left", "chevron-right", "search", "edit",
                             "copy", "back", "close"}) {
      const QPixmap picture =
          theme::tintedAsset(QString::fromLatin1(name), QSize(24, 24), theme::primary, 2.0);
      QVERIFY2(!picture.isNull(), name);
      // Drawn in the colour asked for, and not empty.
      const QImage image = picture.toImage();
      // One matching pixel is enough, and both loop conditions stop the scan as soon as it is
      // found.
      bool painted = false;
      for (int y = 0; y < image.height() && !painted; ++y) {
        for (int x = 0; x < image.width() && !painted; ++x) {
          const QColor c = image.pixelColor(x, y);
          // Only fully opaque pixels are compared, because smoothed edges are partly transparent
          // and their colour may be rounded.
          painted = c.alpha() == 255 && c.rgb() == theme::primary.rgb();
        }
      }
      QVERIFY2(painted, name);
    }
  }

  // Enter is the dialog's Ok; in a field with an empty field after it, Enter goes on to that
  // field; on one of the dialog's buttons it presses it, on a helper button it is Ok.
  void dialogKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("secondText");
    QTest::addColumn<QVariant>("result");
    // An empty focusAfter means the key must close the dialog with the given result, where an
    // invalid QVariant stands for a dismissal. A name means the dialog must stay open with the
    // focus on that widget.
    QTest::addColumn<QString>("focusAfter");
    QTest::newRow("escape dismisses") << int(Qt::Key_Escape) << "first"
                                      << "" << QVariant() << "";
    QTest::newRow("enter in the first field with the second empty moves on")
        << int(Qt::Key_Return) << "first"
        << "" << QVariant() << "second";
    QTest::newRow("keypad enter moves on too") << int(Qt::Key_Enter) << "first"
                                               << "" << QVariant() << "second";
    QTest::newRow("enter in the first field with the second filled confirms")
        << int(Qt::Key_Return) << "first"
        << "text" << QVariant("confirmed") << "";
    // The second field is itself empty, but only an empty field after the focused one holds Enter
    // back, and none follows it.
    QTest::newRow("enter in the last field confirms") << int(Qt::Key_Return) << "second"
                                                      << "" << QVariant("confirmed") << "";
    QTest::newRow("enter on a button presses it") << int(Qt::Key_Return) << "button"
                                                  << "" << QVariant("button") << "";
    // The helper's own click would answer "helper", so "confirmed" shows that Enter skipped the
    // click and ran the confirm action.
    QTest::newRow("enter on a helper button is Ok") << int(Qt::Key_Return) << "helper"
                                                    << "" << QVariant("confirmed") << "";
  }
  void dialogKeyboard() {
    QFETCH(int, key);
    QFETCH(QString, focus);
    QFETCH(QString, secondText);
    QFETCH(QVariant, result);
    QFETCH(QString, focusAfter);
    QWidget window;
    window.resize(1000, 700);
    window.show();
    // Keyboard focus needs a window that is really on screen, so wait for that before opening the
    // dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* dialog = new TwoFieldDialog(&window);
    auto* helper = new QPushButton("Copy", dialog->card());
    dialog->card()->layout()->addWidget(helper);
    QObject::connect(helper, &QPushButton::clicked, dialog, [dialog] { dialog->done("helper"); });
    ModalDialog::setEnterConfirms(helper);
    dialog->second->setText(secondText);
    // The spy has to be connected before the key is sent, or the signal would be missed.
    QSignalSpy finished(dialog, &ModalDialog::finished);
    dialog->open();
    // Opening puts the focus in the first field. Waiting for it here keeps a late focus change
    // from undoing the setFocus on the row's target.
    QTRY_VERIFY(dialog->first->hasFocus());
    const std::map<QString, QWidget*> widgets{{"first", dialog->first},
                                              {"second", dialog->second},
                                              {"button", dialog->button},
                                              {"helper", helper}};
    // at() throws for a name not in the map, so a misspelt row fails instead of passing a null
    // widget on.
    QWidget* target = widgets.at(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));
    if (focusAfter.isEmpty()) {
      QCOMPARE(finished.count(), 1);
      QCOMPARE(finished.at(0).at(0).value<QVariant>(), result);
    } else {
      QCOMPARE(finished.count(), 0);
      QCOMPARE(QApplication::focusWidget(), widgets.at(focusAfter));
      // These rows leave the dialog open, so it is closed here before the window goes.
      dialog->dismiss();
    }
  }

  void tabStaysInsideTheDialog() {
    QWidget window;
    window.resize(1000, 700);
    // A focusable field in the window behind the dialog, where Tab would land if the dialog did
    // not hold the focus.
    auto* outside = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* dialog = new TwoFieldDialog(&window);
    dialog->open();
    QTRY_VERIFY(dialog->first->hasFocus());
    QList<QWidget*> visited;
    // Six steps make two full rounds of the three controls, so the wrap from the last back to the
    // first is covered twice.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget();
    }
    QVERIFY(!visited.contains(outside));
    // The focus starts on the first field, so the first Tab lands on the second. The extra
    // parentheses keep the commas in the braces from splitting the macro's arguments.
    QCOMPARE(visited.mid(0, 3), (QList<QWidget*>{dialog->second, dialog->button, dialog->first}));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The sixth Tab ended on the first field, so going back must wrap to the button, which is
    // entry 4.
    QCOMPARE(QApplication::focusWidget(), visited.at(4));
  }

  // Both clicks are sent to the dialog itself, not to the card, so the dialog has to tell card
  // from barrier by the position.
  void clickOnTheBarrierDismisses() {
    QWidget window;
    window.resize(1000, 700);
    window.show();
    auto* dialog = new TwoFieldDialog(&window);
    QSignalSpy finished(dialog, &ModalDialog::finished);
    dialog->open();
    // On the card: stays open.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
    QCOMPARE(finished.count(), 0);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(finished.count(), 1);
    // Dismissing still emits finished, with an invalid QVariant as the answer.
    QVERIFY(!finished.at(0).at(0).value<QVariant>().isValid());
  }

  void aDialogWhoseWindowGoesAwayAnswersNone() {
    // Made on the heap because the test deletes it while the dialog is still open.
    auto* window = new QWidget;
    window->resize(800, 600);
    window->show();
    // The task must already be waiting on the dialog when the window is deleted, which takes the
    // child dialog with it.
    auto task = runDialog(new TwoFieldDialog(window));
    delete window;
    // Runs the event loop until the task ends. If the dialog's destruction did not resume the
    // waiting coroutine, the test would hang here.
    const QVariant result = QCoro::waitFor(task);
    QVERIFY(!result.isValid());
  }
};

// Supplies main() with the QApplication that widgets need. The moc file is included below because
// a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
