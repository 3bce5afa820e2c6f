// The send forms as the user fills them and the conversions of a form: the check that decides
// whether a form may be sent (empty fields, the first rule broken, the receiving address), the
// order of the inputs, what each kind of input accepts, the ISO data map with the parties'
// stored details, a draft's values, and the institutions of a decoded payment.

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "core/common/error.h"
#include "payments_fixture.h"
#include "support/test_data.h"
#include "ui/forms/form.h"
#include "ui/payments/document_check.h"
#include "ui/payments/form_data.h"
#include "ui/payments/payment_inputs.h"
#include "ui/payments/send_forms.h"
#include "ui/payments/send_page.h"
#include "wallet/records/boxes.h"

using namespace pellar::ui;
namespace records = pellar::records;
using test::errorOf;
using test::errorUnder;
using test::typeInto;
using test::typeText;

using FieldList = std::vector<pellar::ui::Fields>;
using FieldValues = std::map<pellar::ui::Fields, QString>;
// QFETCH and addColumn need these types known to Qt's meta-type system, and the macro has to stand
// outside any namespace. The aliases above are needed too: the comma inside std::map<Fields,
// QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(pellar::ui::Fields)
Q_DECLARE_METATYPE(FieldList)
Q_DECLARE_METATYPE(FieldValues)

namespace {

constexpr char kFill[] = "Please fill this field";
constexpr char kInvalid[] = "Invalid Data";
constexpr char kBadAddress[] = "Invalid Address";

// Takes the first address in the test vectors that is refused for its version or network. Returns
// an empty string if the vectors have none, which the caller checks so that the test cannot pass
// on an empty address.
QString otherNetworkAddress() {
  const auto vectors = pellar::test::readJson("vectors/address.json");
  for (const auto& c : vectors["addressToOutputScript"]) {
    if (c["error"] == "Invalid version or Network mismatch")
      return QString::fromStdString(c["address"].get<std::string>());
  }
  return {};
}

// Gives the form's inputs in the order the form itself keeps them. Every name must belong to a
// known field, as the result of the lookup is dereferenced unchecked.
std::vector<Fields> inputsOf(SendFormWidget* form) {
  std::vector<Fields> out;
  for (const QString& name : form->form()->fieldNames()) out.push_back(*fieldFromName(name));
  return out;
}

// The fields showing an error, with it.
std::map<Fields, QString> errorsOf(SendFormWidget* form) {
  std::map<Fields, QString> out;
  for (const QString& name : form->form()->fieldNames()) {
    // A field without an error gets no entry, so comparing the map with a single expected pair
    // also shows that no other input is marked.
    if (auto e = form->form()->errorText(name)) out[*fieldFromName(name)] = *e;
  }
  return out;
}

}  // namespace

// Most tests fill a form through its widgets and then ask the validator or a conversion directly,
// using the form's key to find the values; a few click SEND to see the dialog or snack bar as
// well. Wallet and window are new for each test and each data row, so stored institution details
// do not carry over.
class PaymentFormsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<test::Window> window_;
  QString address_;

  // Shows a form without draft values. Any type other than "BANK" gives the user form.
  SendFormWidget* showForm(const QString& type) {
    if (type == "BANK") return window_->show<SendBankWidget>(std::nullopt);
    return window_->show<SendUserWidget>(std::nullopt);
  }

  // The inputs of `shown` show their message and rule below their box, whole, aligned with
  // the box and spaced alike, clear of the input's buttons and inside the input; no two inputs
  // overlap.
  void checkMessageLines(SendFormWidget* form, const QStringList& shown) {
    // All rectangles are mapped into the scrolled content, not the window, so the checks hold
    // wherever the form is scrolled and also for inputs out of view.
    QWidget* content = form->scrollArea()->widget();
    const auto rectIn = [content](const QWidget* w) {
      return QRect(w->mapTo(content, QPoint(0, 0)), w->size());
    };
    std::vector<std::pair<QString, QRect>> inputs;
    for (QWidget* input : content->findChildren<QWidget*>()) {
      if (!qobject_cast<FormInput*>(input) && !qobject_cast<SendTextArea*>(input)) continue;
      inputs.emplace_back(input->objectName(), rectIn(input));
      QWidget* editor = input->findChild<QLineEdit*>();
      // An input holds either a one-line or a multi-line editor; the second is looked for when the
      // first is absent.
      if (!editor) editor = input->findChild<QPlainTextEdit*>();
      QVERIFY2(editor, qPrintable(input->objectName()));
      // An input without a message is still in the list for the overlap check below, but it has no
      // lines to measure.
      if (!shown.contains(editor->objectName())) continue;
      const QString where = editor->objectName();
      auto* error = input->findChild<QLabel*>("errorText");
      auto* rule = input->findChild<QLabel*>("ruleText");
      QVERIFY2(error && rule, qPrintable(where));
      QVERIFY2(!error->text().isEmpty() && rule->isVisible(), qPrintable(where));
      // The visible box is the editor's parent, which is larger than the editor by its border and
      // padding.
      const QRect box = rectIn(editor->parentWidget());
      const QRect message = rectIn(error);
      const QRect ruleLine = rectIn(rule);
      const QString geometry = QStringLiteral("%1: box %2,%3 %4x%5, message top %6, rule %7..%8")
                                   .arg(where)
                                   .arg(box.x())
                                   .arg(box.y())
                                   .arg(box.width())
                                   .arg(box.height())
                                   .arg(message.top())
                                   .arg(ruleLine.top())
                                   .arg(ruleLine.bottom());
      // The same gaps under every input: the message a gap below the box, the rule right under
      // the message.
      QVERIFY2(message.top() == box.bottom() + 1 + theme::kErrorLineGap, qPrintable(geometry));
      QVERIFY2(ruleLine.top() == message.bottom() + 1, qPrintable(geometry));
      QVERIFY2(message.left() == box.left() && ruleLine.left() == box.left(), qPrintable(geometry));
      // The message must have room for a full line of its font, and the rule for as many lines as
      // it wraps to at its present width; less would cut the text off.
      QVERIFY2(message.height() >= error->fontMetrics().height(), qPrintable(geometry));
      QVERIFY2(rule->height() >= rule->heightForWidth(rule->width()), qPrintable(geometry));
      // The input's own buttons (search, VIEW, EDIT, the unit) are clear of both lines.
      for (QAbstractButton* button : input->findChildren<QAbstractButton*>()) {
        const QRect b = rectIn(button);
        QVERIFY2(!b.intersects(message) && !b.intersects(ruleLine),
                 qPrintable(geometry + QStringLiteral(" under ") + button->objectName()));
      }
      // Both lines stay inside the input (a row below does not cover them).
      QVERIFY2(rectIn(input).contains(message) && rectIn(input).contains(ruleLine),
               qPrintable(geometry));
    }
    // Ties the widgets found to the form's fields: an input of a type the filter above does not
    // know would otherwise go unchecked without notice.
    QCOMPARE(inputs.size(), size_t(form->form()->fieldNames().size()));
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Starting at i + 1 compares each pair once and no input with itself.
      for (size_t j = i + 1; j < inputs.size(); ++j) {
        QVERIFY2(!inputs[i].second.intersects(inputs[j].second),
                 qPrintable(inputs[i].first + QStringLiteral(" over ") + inputs[j].first));
      }
    }
  }

 private slots:
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    window_ = std::make_unique<test::Window>();
    address_ = test::validWifAddress();
  }
  void cleanup() { test::closeWindowThenWallet(window_, wallet_); }

  // This order is more than looks: the saved draft's keys follow it, and so does the choice of the
  // field SEND scrolls to.
  void inputsFollowTheColumnsInFormOrder() {
    auto* bank = showForm("BANK");
    QCOMPARE(inputsOf(bank),
             (std::vector<Fields>{Fields::instructingAgent, Fields::instructedAgent,
                                  Fields::remmitanceInformation, Fields::amount, Fields::debitor,
                                  Fields::creditor, Fields::message, Fields::address}));
    QCOMPARE(bank->type(), QString("BANK"));
    auto* user = showForm("USER");
    QCOMPARE(inputsOf(user),
             (std::vector<Fields>{
                 Fields::debitorPartyName, Fields::debitorAccount, Fields::debitorAgent,
                 Fields::instructingAgent, Fields::remmitanceInformation, Fields::amount,
                 Fields::creditorPartyName, Fields::creditorAccount, Fields::creditorAgent,
                 Fields::instructedAgent, Fields::message, Fields::address}));
    // Labels are the field names in words.
    auto* agent = user->findChild<SendInstitutionField*>("SendInstitutionField:debitorAgent");
    QVERIFY(agent);
    QVERIFY(agent->findChild<QLabel*>("fieldLabel"));
    QCOMPARE(agent->findChild<QLabel*>("fieldLabel")->text(), QString("Debitor Agent"));
  }

  void inputSizesFollowTheWindow() {
    // Sizes are set when the window's resize arrives and take effect once the layouts it sets
    // off have run, a few turns of the event loop later (more on a slow or loaded machine):
    // every size is waited for, never read at once.
    auto* user = showForm("USER");
    // The expected sizes are worked out from the window's actual size with the fraction dropped:
    // at a width of 1050, a quarter is 262.
    const QSize window = window_->widget()->size();
    auto* plain = user->findChild<SendField*>("SendField:debitorPartyName");
    QTRY_COMPARE(plain->box()->width(), window.width() / 4);
    auto* institution =
        user->findChild<SendInstitutionField*>("SendInstitutionField:creditorAgent");
    QTRY_COMPARE(institution->width(), window.width() / 4);
    auto* area = user->findChild<SendTextArea*>("SendTextArea:message");
    QTRY_COMPARE(area->editor()->parentWidget()->width(), static_cast<int>(window.width() * 0.30));
    QTRY_COMPARE(area->editor()->parentWidget()->height(),
                 static_cast<int>(window.height() * 0.15));
    auto* amount = user->findChild<SendAmountField*>();
    QTRY_COMPARE(amount->lineEdit()->parentWidget()->width(), window.width() / 6);
    QCOMPARE(amount->unitButton()->text(), QString("QTB"));
    auto* address = user->findChild<SendAddressField*>();
    // At least the window's width / 4.5, and wide enough that a whole address shows.
    QTRY_VERIFY(address->box()->width() >= static_cast<int>(window.width() / 4.5));
    QCOMPARE(address->label()->text(), QString("Address"));
    for (const QSize size : {QSize(1280, 720), QSize(1100, 690)}) {
      window_->widget()->resize(size);
      QTRY_COMPARE(window_->widget()->size(), size);
      // Typing replaces the earlier address, so the text is still 34 characters long in the second
      // round.
      QVERIFY(test::typeText(user, Fields::address, test::validWifAddress()));
      QCOMPARE(address->lineEdit()->text().size(), 34);
      // The text's width in the input's own font plus 24 pixels for the space around it must fit
      // in the editor, or part of the address would be scrolled out of sight.
      QTRY_VERIFY2(
          address->lineEdit()->fontMetrics().horizontalAdvance(address->lineEdit()->text()) + 24 <=
              address->lineEdit()->width(),
          qPrintable(QString::number(address->lineEdit()->width())));
      // Beside the form's other column, not over it.
      QTRY_VERIFY(address->mapTo(window_->widget(), QPoint(address->width(), 0)).x() <=
                  size.width());
    }
    QCOMPARE(area->editor()->placeholderText(), QString("Type Here..."));
  }

  // What is typed into the amount stays as typed: a character that is not a digit is refused
  // under the input as it is typed, and again by SEND, with the rule on the line below; it is
  // never dropped (which turned "1.5" into 15 coins unseen).
  void amountRefusesWhatIsNotADigit_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("whole");
    QTest::newRow("decimal point") << "1.5" << false;
    QTest::newRow("decimal comma") << "1,5" << false;
    QTest::newRow("thousands separator") << "1,000" << false;
    QTest::newRow("sign") << "-2" << false;
    QTest::newRow("exponent") << "2e3" << false;
    // The blank at the end is kept and refused as well; the input does not trim it.
    QTest::newRow("blank") << "15 " << false;
    QTest::newRow("digits") << "15" << true;
    // Leading zeros are digits like others, so "007" passes just as "15" does.
    QTest::newRow("leading zeros") << "007" << true;
  }
  void amountRefusesWhatIsNotADigit() {
    QFETCH(QString, typed);
    QFETCH(bool, whole);
    auto* bank = showForm("BANK");
    auto* edit = bank->findChild<QLineEdit*>("amount");
    auto values = test::validBankValues(address_);
    values[Fields::amount] = typed;
    test::fill(bank, values);
    // Editor and stored value must both hold exactly what was typed, as the validator and the
    // conversions work on the stored value and the user sees the editor.
    QCOMPARE(edit->text(), typed);
    QCOMPARE(form::fieldData(bank->formKey(), Fields::amount), std::optional<QString>(typed));
    auto* amount = bank->findChild<SendAmountField*>();
    auto* rule = amount->findChild<QLabel*>("ruleText");
    QVERIFY(rule);
    // Checked before the validator runs, so this message comes from the typing itself.
    QCOMPARE(amount->errorLabel()->text(), whole ? QString() : QString("Whole coins only"));
    // isVisibleTo() asks whether the line would show if its input does, so the answer does not
    // depend on whether the window is on the screen.
    QCOMPARE(rule->isVisibleTo(amount), !whole);

    // The validator must reach the same verdict on its own and leave the amount as the one marked
    // field.
    QCOMPARE(sendPage::formValidator(bank->formKey(), "BANK"), whole);
    QCOMPARE(errorsOf(bank),
             whole ? (std::map<Fields, QString>{})
                   : (std::map<Fields, QString>{{Fields::amount, "Whole coins only"}}));
    if (whole) return;
    QVERIFY(rule->text().startsWith("Digits only"));
    // Mended to digits, the message goes as the last refused character does.
    QVERIFY(test::typeText(bank, Fields::amount, "15"));
    QCOMPARE(amount->errorLabel()->text(), QString());
    QVERIFY(!rule->isVisibleTo(amount));
  }

  // The lists hold the fields each kind needs. The agents of a bank payment, the remittance text
  // and the message are missing from them, so those may stay empty. The order within a list does
  // not matter, as it is turned into a map.
  void emptyFormsMarkEveryRequiredField_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<FieldList>("required");
    QTest::newRow("BANK") << "BANK"
                          << FieldList{Fields::address, Fields::amount, Fields::debitor,
                                       Fields::creditor};
    QTest::newRow("USER") << "USER" << FieldList{Fields::address,        Fields::amount,
                                                 Fields::debitorAgent,   Fields::debitorPartyName,
                                                 Fields::debitorAccount, Fields::creditorAccount,
                                                 Fields::creditorAgent,  Fields::creditorPartyName};
  }
  void emptyFormsMarkEveryRequiredField() {
    QFETCH(QString, type);
    QFETCH(FieldList, required);
    auto* form = showForm(type);
    // Something in an optional field is not looked at while required ones are empty.
    QVERIFY(typeText(form, Fields::instructingAgent, "not a bic"));
    // The check has two stages: empty required fields are all marked together, and the rules are
    // applied once none is left. So "not a bic" gets no message here, though the same input is
    // refused in a complete form.
    QVERIFY(!sendPage::formValidator(form->formKey(), type));
    std::map<Fields, QString> expected;
    for (Fields f : required) expected[f] = kFill;
    QCOMPARE(errorsOf(form), expected);
    for (Fields f : required) QCOMPARE(errorOf(form, f), QString(kFill));
  }

  // At the program's minimum size the form scrolls: SEND from the bottom brings the first
  // failing field (in form order) into view and gives it the focus.
  void sendShowsTheFirstFailingField() {
    // init() has already made a window of the usual size; this one takes its place before any form
    // is shown in it.
    window_ = std::make_unique<test::Window>(QSize(1100, 690));
    auto* form = showForm("USER");
    QScrollArea* scroll = form->scrollArea();
    // The scroll bar gets its range when the layout has run; setting its value before that would
    // leave the form at the top.
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QVERIFY(typeText(form, Fields::message, "Invoice 7"));
    test::click(form->findChild<QPushButton*>("sendButton"));
    // The debtor's name is the first required input in the form's order, so it is the one expected
    // here, although the address and the amount are empty too.
    auto* first = form->findChild<QLineEdit*>(fieldName(Fields::debitorPartyName));
    QCOMPARE(errorOf(form, Fields::debitorPartyName), QString(kFill));
    QCOMPARE(window_->widget()->focusWidget(), first);
    // Mapped to the viewport, so the check fails if even a part of the input is scrolled out.
    const QRect shown(first->mapTo(scroll->viewport(), QPoint(0, 0)), first->size());
    QVERIFY2(scroll->viewport()->rect().contains(shown), "the field is in view");
    QVERIFY(!topDialog(window_->widget()));
  }

  // An input never touched has no value and counts as empty, while one typed into and cleared
  // holds an empty string. For the address that string goes to the address check and gives
  // "Invalid Address"; the untouched amount still asks to be filled.
  void anAddressTypedAndEmptiedIsAnInvalidAddress() {
    auto* form = showForm("BANK");
    QVERIFY(typeText(form, Fields::address, "x"));
    QVERIFY(typeText(form, Fields::address, ""));
    QVERIFY(!sendPage::formValidator(form->formKey(), "BANK"));
    QCOMPARE(errorOf(form, Fields::address), QString(kBadAddress));
    QCOMPARE(errorOf(form, Fields::amount), QString(kFill));
  }

  // One value breaking its rule in an otherwise valid form: that field alone is marked.
  void theFirstBrokenRuleIsMarked_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<FieldValues>("changes");
    QTest::addColumn<Fields>("marked");
    using M = std::map<Fields, QString>;
    QTest::newRow("BANK instructing agent lower case")
        << "BANK" << M{{Fields::instructingAgent, "ingagb2l"}} << Fields::instructingAgent;
    // A BIC has 8 or 11 characters, so 10 is refused although each character is allowed.
    QTest::newRow("BANK creditor of 10")
        << "BANK" << M{{Fields::creditor, "CDTRDEFFXX"}} << Fields::creditor;
    // The fifth and sixth characters are the country and must be letters; here the fifth is a 1.
    QTest::newRow("BANK debitor digit in country")
        << "BANK" << M{{Fields::debitor, "DBTR1B2L"}} << Fields::debitor;
    QTest::newRow("BANK message 61")
        << "BANK" << M{{Fields::message, QString(61, 'm')}} << Fields::message;
    QTest::newRow("BANK remittance 61")
        << "BANK" << M{{Fields::remmitanceInformation, QString(61, 'r')}}
        << Fields::remmitanceInformation;
    // Three values are wrong but one is marked: checking stops at the first broken rule.
    QTest::newRow("USER instructing agent abc, later ones unexamined")
        << "USER"
        << M{{Fields::instructingAgent, "abc"},
             {Fields::creditorAccount, "bad"},
             {Fields::debitorPartyName, QString(21, 'n')}}
        << Fields::instructingAgent;
    // "GB33" and 31 more characters make 35, one over the longest IBAN; the test of the limits
    // below accepts 34.
    QTest::newRow("USER debitor account of 35")
        << "USER" << M{{Fields::debitorAccount, "GB33" + QString(31, 'A')}}
        << Fields::debitorAccount;
    QTest::newRow("USER creditor account lower country")
        << "USER" << M{{Fields::creditorAccount, "de89370400440532013000"}}
        << Fields::creditorAccount;
    QTest::newRow("USER creditor party name 21")
        << "USER" << M{{Fields::creditorPartyName, QString(21, 'n')}} << Fields::creditorPartyName;
    // One digit over the longest amount; 18 nines are accepted below.
    QTest::newRow("BANK amount of 19 digits")
        << "BANK" << M{{Fields::amount, QString(19, '9')}} << Fields::amount;
    // The order of the rules is not the order of the inputs. The debtor's account stands before
    // the creditor's agent in the form, yet the agent with its six characters is the one marked.
    QTest::newRow("USER agents before accounts")
        << "USER" << M{{Fields::debitorAccount, "X"}, {Fields::creditorAgent, "COBADE"}}
        << Fields::creditorAgent;
  }
  void theFirstBrokenRuleIsMarked() {
    QFETCH(QString, type);
    QFETCH(FieldValues, changes);
    QFETCH(Fields, marked);
    auto* form = showForm(type);
    auto values =
        type == "BANK" ? test::validBankValues(address_) : test::validUserValues(address_);
    // The changes are laid over a complete valid form, so a failure can come from nothing else.
    for (const auto& [f, v] : changes) values[f] = v;
    test::fill(form, values);
    QVERIFY(!sendPage::formValidator(form->formKey(), type));
    QCOMPARE(errorsOf(form), (std::map<Fields, QString>{{marked, kInvalid}}));
  }

  // Each message keeps its text and has the rule it checks on the line under it.
  void everyMessageSaysItsRule_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<Fields>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("rule");
    QTest::newRow("BIC") << "BANK" << Fields::instructingAgent << "abcdgb2l"
                         << "Invalid Data"
                         << "A BIC: 8 or 11 capital letters or digits";
    // "DE00" has the country and the check digits but nothing after them, so it is refused as
    // incomplete.
    QTest::newRow("IBAN") << "USER" << Fields::debitorAccount << "DE00"
                          << "Invalid Data"
                          << "An IBAN: 2 capital letters, 2 digits";
    QTest::newRow("party name") << "USER" << Fields::creditorPartyName << QString(21, 'n')
                                << "Invalid Data"
                                << "At most 20 characters";
    QTest::newRow("message") << "BANK" << Fields::message << QString(61, 'm') << "Invalid Data"
                             << "At most 60 characters";
    QTest::newRow("address") << "BANK" << Fields::address << "Dnot-an-address"
                             << "Invalid Address"
                             << "A Pellar address";
    // An empty value in this table means that the input is not touched at all.
    QTest::newRow("required") << "BANK" << Fields::debitor << ""
                              << "Please fill this field"
                              << "Required";
  }
  void everyMessageSaysItsRule() {
    QFETCH(QString, type);
    QFETCH(Fields, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, rule);
    auto* form = showForm(type);
    auto values =
        type == "BANK" ? test::validBankValues(address_) : test::validUserValues(address_);
    if (value.isEmpty()) {
      // The field is taken out instead of being filled with an empty text, since an input typed
      // into and cleared can get a different message, as the address does.
      values.erase(field);
    } else {
      values[field] = value;
    }
    test::fill(form, values);
    QVERIFY(!sendPage::formValidator(form->formKey(), type));
    QCOMPARE(test::errorOf(form, field), message);
    QLabel* ruleLine = nullptr;
    // Each input has its own rule label. Exactly one may be visible, since one value is wrong; a
    // second would be a leftover or belong to the wrong input.
    for (auto* label : form->findChildren<QLabel*>("ruleText")) {
      if (label->isVisibleTo(form)) {
        QVERIFY2(!ruleLine, "one rule line for one message");
        ruleLine = label;
      }
    }
    QVERIFY(ruleLine);
    // The start of the line is compared, so a rule may go on with an explanation after these
    // words.
    QVERIFY2(ruleLine->text().startsWith(rule), qPrintable(ruleLine->text()));
    // Validating again clears message and rule together.
    form->form()->validate();
    QVERIFY(!ruleLine->isVisibleTo(form));
  }

  // Every input of both forms showing its message and rule at once, at the usual window and
  // at the smallest: each message sits below its box, its rule below it, both whole, aligned
  // with the box's left edge, and clear of the input's own buttons and of the next input.
  void messagesAndRulesSitClearOfTheirInputs_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    // Two forms at two window sizes give four rows, named like "BANK 1280x720".
    for (const char* type : {"BANK", "USER"}) {
      for (const QSize size : {QSize(1280, 720), QSize(1100, 690)}) {
        QTest::addRow("%s %dx%d", type, size.width(), size.height()) << type << size;
      }
    }
  }
  void messagesAndRulesSitClearOfTheirInputs() {
    QFETCH(QString, type);
    QFETCH(QSize, size);
    window_ = std::make_unique<test::Window>(size);
    auto* form = showForm(type);
    const QStringList names = form->form()->fieldNames();
    // The errors are set directly on the form because the validator marks a single broken rule at
    // a time and could not show every input with its message at once.
    const auto messageOf = [](const QString& name) {
      return name == fieldName(Fields::address) ? QString(kBadAddress) : QString(kInvalid);
    };
    // Each input alone with its message (its neighbours in the row without), then all at once.
    for (const QString& name : names) {
      // The message of the previous round is removed too, so each input is measured while its
      // neighbours show nothing.
      for (const QString& other : names) form->form()->clearError(other);
      form->form()->setError(name, messageOf(name));
      QTest::qWait(20);  // the layouts settle
      checkMessageLines(form, {name});
      // A QVERIFY that fails inside the helper returns from the helper alone, so the loop has to
      // ask for the failure and stop, or every later input would be reported as well.
      if (QTest::currentTestFailed()) return;
    }
    for (const QString& name : names) form->form()->setError(name, messageOf(name));
    QTest::qWait(20);
    checkMessageLines(form, names);
  }

  // A snack bar over a send form, at the top or scrolled to the bottom, at the usual window
  // and at the smallest: it hides no label, no text and no control; SEND stays in view (or
  // can be scrolled into view) clear of it; the form's view is whole again once it goes.
  void aSnackBarHidesNoTextOfAForm_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("bottom");
    for (const char* type : {"BANK", "USER"}) {
      for (const QSize size : {QSize(1280, 720), QSize(1100, 690)}) {
        // Two forms, two sizes and two scroll positions make eight rows.
        for (const bool bottom : {false, true}) {
          QTest::addRow("%s %dx%d %s", type, size.width(), size.height(), bottom ? "bottom" : "top")
              << type << size << bottom;
        }
      }
    }
  }
  void aSnackBarHidesNoTextOfAForm() {
    QFETCH(QString, type);
    QFETCH(QSize, size);
    QFETCH(bool, bottom);
    window_ = std::make_unique<test::Window>(size);
    auto* page = window_->show<SendPage>();
    page->setPage(type == "BANK" ? SendPage::Page::bank : SendPage::Page::user);
    QScrollArea* scroll = page->form()->scrollArea();
    // The test needs a form that is taller than its view at both window sizes; otherwise "bottom"
    // would be the same case as "top".
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    if (bottom) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(20);
    // The long text makes the bar a large one, and the 30 seconds keep it up until the checks are
    // done. The QPointer turns null by itself should the bar be deleted earlier.
    QPointer<SnackBar> bar = SnackBar::show(
        page,
        "The payment cannot be sent: Creditor Party Name holds the control character U+0007 "
        "(character 4)",
        std::chrono::seconds(30));
    // Lets the page lay itself out around the bar before anything is measured.
    QCoreApplication::processEvents();
    QWidget* window = window_->widget();
    const QRect shown = bar->geometry();
    QVERIFY(window->rect().contains(shown));
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (w == bar || !w->isVisible()) continue;
      auto* label = qobject_cast<QLabel*>(w);
      // A label counts if it shows text or a picture; empty labels, plain containers and frames
      // may lie under the bar.
      const bool text = label && (!label->text().isEmpty() || !label->pixmap().isNull());
      const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QPlainTextEdit*>(w);
      if (!text && !control) continue;
      // The part of the widget that its scroll area lets through. A widget scrolled fully out of
      // view has an empty region and is skipped, as the bar cannot hide it.
      const QRect seen = w->visibleRegion().boundingRect();
      if (seen.isEmpty()) continue;
      // The visible part is moved into the window's coordinates, the ones the bar's geometry is
      // in. The widget's full rectangle could reach behind the bar where it is already cut off by
      // the view, and would fail without cause.
      const QRect at(w->mapTo(window, seen.topLeft()), seen.size());
      QVERIFY2(!at.intersects(shown),
               qPrintable(QStringLiteral("under the bar: %1 \"%2\"")
                              .arg(w->objectName(), label ? label->text() : QString())));
    }
    QWidget* send = page->form()->findChild<QPushButton*>("sendButton");
    // A form scrolled to SEND keeps SEND in view, above the bar.
    if (bottom) QCOMPARE(send->visibleRegion().boundingRect(), send->rect());
    // SEND scrolls into view above the bar.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QRect sendAt(send->mapTo(window, QPoint(0, 0)), send->size());
    QVERIFY(!sendAt.intersects(shown));
    // The whole button must be visible, not just clear of the bar.
    QCOMPARE(send->visibleRegion().boundingRect(), send->rect());
    // Gone, the view is whole again.
    const int viewWithBar = scroll->viewport()->height();
    // Deleted directly, so that the test need not wait out the 30 seconds.
    delete bar;
    QCoreApplication::processEvents();
    QVERIFY(scroll->viewport()->height() >= viewWithBar);
    // The viewport reaches the lower edge of the scroll area again, so no space is still kept for
    // the bar.
    QCOMPARE(scroll->viewport()->geometry().bottom(), scroll->rect().bottom());
  }

  void validFormsPassAndLongestValuesAreAccepted_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<FieldValues>("changes");
    using M = std::map<Fields, QString>;
    QTest::newRow("BANK") << "BANK" << M{};
    // The message has exactly 60 characters and the creditor's BIC is the long form with 11.
    QTest::newRow("BANK at the limits")
        << "BANK" << M{{Fields::message, QString(60, 'm')}, {Fields::creditor, "CDTRDEFFXXX"}};
    QTest::newRow("USER") << "USER" << M{};
    // Each value is at the last length allowed: an IBAN of 4 + 30 = 34 characters, a name of 20, a
    // remittance text of 60 and an amount of 18 digits. Small letters are accepted in the IBAN
    // after its first four characters.
    QTest::newRow("USER at the limits") << "USER"
                                        << M{{Fields::debitorAccount, "GB33" + QString(30, 'a')},
                                             {Fields::creditorPartyName, QString(20, 'n')},
                                             {Fields::remmitanceInformation, QString(60, 'r')},
                                             {Fields::amount, QString(18, '9')}};
  }
  void validFormsPassAndLongestValuesAreAccepted() {
    QFETCH(QString, type);
    QFETCH(FieldValues, changes);
    auto* form = showForm(type);
    auto values =
        type == "BANK" ? test::validBankValues(address_) : test::validUserValues(address_);
    for (const auto& [f, v] : changes) values[f] = v;
    test::fill(form, values);
    // Passing must also leave no message behind on any input.
    QVERIFY(sendPage::formValidator(form->formKey(), type));
    QCOMPARE(errorsOf(form), (std::map<Fields, QString>{}));
  }

  // The address comes from the shared vectors and is refused for its network. The user sees the
  // same message as for text that is no address at all.
  void anAddressOfAnotherNetworkIsRefused() {
    const QString foreign = otherNetworkAddress();
    QVERIFY(!foreign.isEmpty());
    auto* form = showForm("USER");
    test::fill(form, test::validUserValues(foreign));
    QVERIFY(!sendPage::formValidator(form->formKey(), "USER"));
    QCOMPARE(errorsOf(form), (std::map<Fields, QString>{{Fields::address, kBadAddress}}));
  }

  void isoDataMapOfAUserForm() {
    // The debtor's agent has stored details, the creditor's agent has none.
    pellar::institutionDetails::storeInstitutionDetails(
        std::make_shared<records::InstitutionDetails>(
            "BUKBGB22", std::string("Barclays Test"), std::string("1 Churchill Place"),
            std::string("E14 5HP"), std::string("London"), std::string("GB")));
    auto* form = showForm("USER");
    test::fill(form, test::validUserValues(address_));
    // Typed into and emptied again: left out, not sent as an empty element.
    QVERIFY(typeText(form, Fields::message, "x"));
    QVERIFY(typeText(form, Fields::message, ""));
    // Each filled input becomes one entry under its ISO path. The debtor agent's stored details
    // follow as further entries, while the creditor's agent adds nothing but its BIC. The
    // receiving address has no entry; it is handed to the payload separately below.
    const sendPage::Json map = sendPage::formDataToJson(form->formKey());
    const sendPage::Json expected = sendPage::Json::parse(R"({
      "CdtTrfTxInf.Dbtr.Nm": "Alice Trading",
      "CdtTrfTxInf.DbtrAcct.Id.IBAN": "GB33BUKB20201555555555",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI": "BUKBGB22",
      "CdtTrfTxInf.IntrBkSttlmAmt": "2",
      "CdtTrfTxInf.Cdtr.Nm": "Bob Imports",
      "CdtTrfTxInf.CdtrAcct.Id.IBAN": "DE89370400440532013000",
      "CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI": "COBADEFF",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.Nm": "Barclays Test",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.AdrLine": "1 Churchill Place",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.PstCd": "E14 5HP",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.DstrctNm": "London",
      "CdtTrfTxInf.DbtrAgt.FinInstnId.PstlAdr.Ctry": "GB"
    })");
    // Compared as text, so a failure prints both maps in full.
    QCOMPARE(QString::fromStdString(map.dump()), QString::fromStdString(expected.dump()));
    // The same map is a payload the send operation can encode.
    const auto payload = pellar::iso::DataMain::fromDataList(map, 8, address_.toStdString());
    QVERIFY(payload.rawData.size() > 80);
  }

  // Stored details longer than the receiver's schema takes (kept from before the popup had
  // the rule) stop SEND before any dialog: the party's input and the snack bar say which
  // detail, and nothing is queued.
  void aDocumentTheReceiverWouldRefuseIsStoppedBeforeAnyDialog() {
    pellar::institutionDetails::storeInstitutionDetails(
        std::make_shared<records::InstitutionDetails>(
            "BUKBGB22", std::string("Barclays Test"), std::string("1 Churchill Place"),
            std::string("E14 5HP 0000000000"), std::string("London"), std::string("GB")));
    auto* form = showForm("USER");
    test::fill(form, test::validUserValues(address_));
    test::click(form->sendButton());
    // The snack bar names the input as well as the detail, while the line under the input leaves
    // the name out, since it already stands beside it.
    const QString expected = "Debitor Agent: Post Code is longer than 16 characters";
    QVERIFY(test::waitFor([&] { return !test::snackText(window_->widget()).isEmpty(); }));
    QCOMPARE(test::snackText(window_->widget()),
             QString::fromLatin1(sendPage::kReceiverWouldRefuse) + expected);
    QCOMPARE(errorsOf(form),
             (std::map<Fields, QString>{
                 {Fields::debitorAgent, "Post Code is longer than 16 characters"}}));
    // Leaves time for a dialog that would open late, so its absence means that SEND really
    // stopped.
    QTest::qWait(100);
    QVERIFY(!topDialog(window_->widget()));
    QCOMPARE(records::queuedTransactionBox().length(), size_t(0));
    // The typed BIC stays in place; the fault lies in the stored details, not in the input.
    QCOMPARE(test::textOf(form, Fields::debitorAgent), QString("BUKBGB22"));
  }

  // A name of blanks passes the emptiness check but makes an empty element: the schema check
  // marks the input itself.
  void anInputTheSchemaRefusesIsMarkedUnderItself() {
    auto* form = showForm("USER");
    auto values = test::validUserValues(address_);
    // Three blanks are a value of length 3, within the 20 allowed, so the form's own rules let it
    // through to the schema check.
    values[Fields::creditorPartyName] = "   ";
    test::fill(form, values);
    test::click(form->sendButton());
    QVERIFY(test::waitFor([&] { return !test::snackText(window_->widget()).isEmpty(); }));
    QCOMPARE(test::snackText(window_->widget()),
             QString::fromLatin1(sendPage::kReceiverWouldRefuse) + "Creditor Party Name is empty");
    // A short form of the snack bar's text: "Empty" under the input, "Creditor Party Name is
    // empty" in the bar.
    QCOMPARE(errorsOf(form), (std::map<Fields, QString>{{Fields::creditorPartyName, "Empty"}}));
    QVERIFY(!topDialog(window_->widget()));
  }

  // The creditor has a BIC in the form but no stored record, so it is left out altogether. The
  // debtor's record gives its BIC, name and country; the three details stored as nullopt make no
  // entry.
  void childDataOfABankFormTakesOnlyStoredDetails() {
    pellar::institutionDetails::storeInstitutionDetails(
        std::make_shared<records::InstitutionDetails>("DBTRGB2L", std::string("Debtor Bank"),
                                                      std::nullopt, std::nullopt, std::nullopt,
                                                      std::string("GB")));
    auto* form = showForm("BANK");
    test::fill(form, {{Fields::debitor, "DBTRGB2L"}, {Fields::creditor, "CDTRDEFF"}});
    QCOMPARE(QString::fromStdString(sendPage::getChildFormData(form->formKey()).dump()),
             QString(R"({"CdtTrfTxInf.Dbtr.FinInstnId.BICFI":"DBTRGB2L",)"
                     R"("CdtTrfTxInf.Dbtr.FinInstnId.Nm":"Debtor Bank",)"
                     R"("CdtTrfTxInf.Dbtr.FinInstnId.PstlAdr.Ctry":"GB"})"));
  }

  void draftValuesAreWhatWasTyped() {
    auto* form = showForm("BANK");
    // An untouched form gives an empty object, without a key for any input.
    QCOMPARE(sendPage::formDataToFieldJson(form->formKey()).dump(), std::string("{}"));
    QVERIFY(typeText(form, Fields::creditor, "CDTRDEFF"));
    QVERIFY(typeText(form, Fields::remmitanceInformation, "Line one\nline two"));
    QVERIFY(typeText(form, Fields::address, "x"));
    QVERIFY(typeText(form, Fields::address, ""));
    // The keys follow the form and not the typing: the creditor was typed first but comes after
    // the remittance text. The cleared address is kept as an empty string, whereas the ISO map
    // leaves a cleared input out.
    QCOMPARE(
        QString::fromStdString(sendPage::formDataToFieldJson(form->formKey()).dump()),
        QString(
            R"({"remmitanceInformation":"Line one\nline two","creditor":"CDTRDEFF","address":""})"));
    // The same values keyed by field; here too the untouched inputs are missing and the cleared
    // address is present.
    const auto full = sendPage::getFullFormData(form->formKey());
    QCOMPARE(full, (std::map<Fields, QString>{{Fields::remmitanceInformation, "Line one\nline two"},
                                              {Fields::creditor, "CDTRDEFF"},
                                              {Fields::address, ""}}));
  }

  // The draft's values are the form's initial ones, so a reset brings back "Hello" and "there" on
  // two lines instead of emptying the message. The creditor's name was not in the draft and goes
  // back to having no value at all.
  void aDraftFillsTheFormAndResetReturnsToIt() {
    auto* form = window_->show<SendUserWidget>(
        DraftValues{{"debitorPartyName", "Alice"}, {"message", "Hello\nthere"}, {"amount", "7"}});
    QCOMPARE(test::textOf(form, Fields::debitorPartyName), QString("Alice"));
    QCOMPARE(test::textOf(form, Fields::message), QString("Hello\nthere"));
    QVERIFY(typeText(form, Fields::message, "changed"));
    QVERIFY(typeText(form, Fields::creditorPartyName, "Bob"));
    form->form()->reset();
    QCOMPARE(test::textOf(form, Fields::message), QString("Hello\nthere"));
    QCOMPARE(test::textOf(form, Fields::creditorPartyName), QString());
    QCOMPARE(form::fieldData(form->formKey(), Fields::creditorPartyName), std::nullopt);
  }

  void institutionsOfADecodedPayment() {
    // The four parties asked for below cover the cases: one with a BIC and a name, one with a name
    // but no BIC, one with a BIC and an address, and the creditor, which has no entry. The post
    // code is a number on purpose.
    const sendPage::Json decoded = sendPage::Json::parse(R"({
      "CdtTrfTxInf.InstgAgt.FinInstnId.BICFI": "INGAGB2L",
      "CdtTrfTxInf.InstgAgt.FinInstnId.Nm": "Instructing Bank",
      "CdtTrfTxInf.InstdAgt.FinInstnId.Nm": "Named but no BIC",
      "CdtTrfTxInf.Dbtr.FinInstnId.BICFI": "DBTRGB2L",
      "CdtTrfTxInf.Dbtr.FinInstnId.PstlAdr.PstCd": 12345,
      "CdtTrfTxInf.Dbtr.FinInstnId.PstlAdr.Ctry": "GB",
      "CdtTrfTxInf.Dbtr.FinInstnId.PstlAdr.DstrctNm": "Leeds",
      "CdtTrfTxInf.Dbtr.FinInstnId.PstlAdr.AdrLine": "2 Park Row"
    })");
    const auto found = sendPage::getInstit(
        {Fields::instructingAgent, Fields::instructedAgent, Fields::debitor, Fields::creditor},
        decoded);
    // A party counts as found through its BIC. The instructed agent has just a name, so it is left
    // out like the absent creditor, and two of the four remain.
    QCOMPARE(found.size(), size_t(2));
    const auto& instructing = *found.at(Fields::instructingAgent);
    QCOMPARE(instructing.bankId, std::string("INGAGB2L"));
    QCOMPARE(instructing.name, std::optional<std::string>("Instructing Bank"));
    // Details the payment does not carry stay nullopt and do not become empty strings.
    QCOMPARE(instructing.bankAddress, std::nullopt);
    QCOMPARE(instructing.country, std::nullopt);
    const auto& debitor = *found.at(Fields::debitor);
    // The number 12345 from the payment becomes the text "12345".
    QCOMPARE(debitor.postCode, std::optional<std::string>("12345"));
    QCOMPARE(debitor.city, std::optional<std::string>("Leeds"));
    QCOMPARE(debitor.bankAddress, std::optional<std::string>("2 Park Row"));
    QCOMPARE(debitor.country, std::optional<std::string>("GB"));
    QCOMPARE(debitor.name, std::nullopt);
    // Only the parties asked for are looked at.
    QVERIFY(sendPage::getInstit({Fields::creditor}, decoded).empty());
  }

  void institutionFromFieldValues() {
    // Without a BIC there is nothing to file the institution under, so the result is null even
    // though a name is given. This call passes optional values, the next one plain strings; both
    // kinds of map are accepted.
    QVERIFY(!institutionDetails::fromFields(std::map<Fields, std::optional<QString>>{
        {Fields::name, QString("No BIC")}, {Fields::bankId, std::nullopt}}));
    const auto made = institutionDetails::fromFields(
        std::map<Fields, QString>{{Fields::bankId, "ABCDGB2L"}, {Fields::city, ""}});
    QVERIFY(made);
    QCOMPARE(made->bankId, std::string("ABCDGB2L"));
    // An empty text is kept as an empty text, while a field missing from the map gives nullopt;
    // the two stay distinguishable in the record.
    QCOMPARE(made->city, std::optional<std::string>(""));
    QCOMPARE(made->name, std::nullopt);
  }
};

QTEST_MAIN(PaymentFormsTest)
#include "forms_test.moc"
