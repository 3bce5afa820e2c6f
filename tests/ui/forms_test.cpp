// The form model and the form operations, without a screen: named fields in order, the
// absent value apart from the empty text, error texts, and the validation rules.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "ui/forms/camel_to_sentence.h"
#include "ui/forms/constants.h"
#include "ui/forms/fields.h"
#include "ui/forms/form.h"
#include "ui/forms/form_model.h"
#include "ui/widgets/field_binding.h"
#include "ui/widgets/text_inputs.h"

using namespace pellar::ui;

// The rules table has a column of type Fields, and QTest holds column values as QVariant, so the
// enum is declared to the meta-type system here.
Q_DECLARE_METATYPE(pellar::ui::Fields)

class FormsTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest calls the _data slot first and then runs fieldNamesAndIndices() once for each row. The
  // rows pin the enum's numeric values: a member inserted ahead of debitor would move it from 10
  // to 11 and fail that row, as well as the later ones.
  void fieldNamesAndIndices_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("first") << 0 << "password";
    QTest::newRow("party") << 10 << "debitor";
    QTest::newRow("misspelt") << 14 << "remmitanceInformation";
    QTest::newRow("account name") << 19 << "accountName";
    QTest::newRow("last") << 29 << "bankAddress";
  }
  void fieldNamesAndIndices() {
    QFETCH(int, index);
    QFETCH(QString, name);
    const Fields field = static_cast<Fields>(index);
    QCOMPARE(fieldName(field), name);
    QCOMPARE(fieldFromName(name), std::optional<Fields>(field));
  }

  // Lookup is exact and case-sensitive: a different capital, a missing last letter or a trailing
  // space each give nullopt instead of the nearest field.
  void fieldFromNameComparesTheWholeName() {
    QCOMPARE(fieldFromName(u"Password"), std::nullopt);
    QCOMPARE(fieldFromName(u"passwor"), std::nullopt);
    QCOMPARE(fieldFromName(u"password "), std::nullopt);
    // Every member reads back from its own name, and names are distinct.
    QSet<QString> names;
    for (Fields f : allFields()) {
      QCOMPARE(fieldFromName(fieldName(f)), std::optional<Fields>(f));
      names.insert(fieldName(f));
    }
    // The set drops duplicates, so two members sharing a name, or one missing from allFields(),
    // would leave fewer than kFieldCount entries.
    QCOMPARE(names.size(), kFieldCount);
  }

  void absentIsNotEmpty() {
    Form form;
    form.addField(Fields::address);
    QCOMPARE(form.value("address"), std::nullopt);
    // QString() is a null string, but storing it still counts as setting the field. Absence is
    // told by has_value(), not by the text being null or empty.
    form.setValue("address", QString());
    QVERIFY(form.value("address").has_value());
    QCOMPARE(*form.value("address"), QString());
    // Reset returns to the initial value, which is absent here.
    form.reset();
    QCOMPARE(form.value("address"), std::nullopt);
  }

  void fieldsKeepTheirOrderAndInitialValues() {
    Form form;
    form.addField(Fields::creditor, QString("AAAAGB22"));
    form.addField(Fields::amount);
    // An initial value of QString() is empty text, not absence, so the reset below brings back an
    // empty string for address.
    form.addField(Fields::address, QString());
    // Adding a field again replaces its initial value but not its current one: value() still gives
    // AAAAGB22 right after this, and BBBBGB22 appears once reset() has run.
    form.addField(Fields::creditor, QString("BBBBGB22"));  // built again: keeps its place
    QCOMPARE(form.fieldNames(), (QStringList{"creditor", "amount", "address"}));
    QCOMPARE(form.value("creditor"), std::optional<QString>("AAAAGB22"));
    form.setValue("creditor", "CCCCGB22");
    // The error is set so that reset() can be seen to drop error texts along with the edited
    // values.
    form.setError("creditor", "Invalid Data");
    form.reset();
    QCOMPARE(form.value("creditor"), std::optional<QString>("BBBBGB22"));
    QCOMPARE(form.errorText("creditor"), std::nullopt);
    QCOMPARE(form.value("address"), std::optional<QString>(QString()));
    form.removeField("amount");
    QCOMPARE(form.fieldNames(), (QStringList{"creditor", "address"}));
  }

  void validateClearsEveryErrorAndSetErrorAsksForFocus() {
    Form form;
    form.addField(Fields::password);
    form.addField(Fields::confirmPassword);
    // Each setError() on a field of the form emits focusRequested with that field's name, so two
    // errors give two signals and the later one decides where the focus ends.
    QSignalSpy focus(&form, &Form::focusRequested);
    form.setError("password", "Weak Password");
    form.setError("confirmPassword", "Password not match");
    QCOMPARE(focus.count(), 2);
    QCOMPARE(focus.last().at(0).toString(), QString("confirmPassword"));
    // validate() returns true although both fields carry errors: it wipes the error texts and does
    // not count them as failures.
    QVERIFY(form.validate());
    QCOMPARE(form.errorText("password"), std::nullopt);
    QCOMPARE(form.errorText("confirmPassword"), std::nullopt);
    // Names outside the form are ignored.
    form.setError("amount", "x");
    form.setValue("amount", "1");
    QCOMPARE(form.value("amount"), std::nullopt);
  }

  // multiEmptyFieldCheck() returns true when something is empty, and it goes through the whole
  // list instead of stopping at the first hit. Both kinds of empty count: address is absent,
  // debitor holds the empty text.
  void emptyChecksMarkEveryEmptyField() {
    Form form;
    form.addField(Fields::address);
    form.addField(Fields::amount, QString("5"));
    form.addField(Fields::debitor);
    form.setValue("debitor", QString());
    FormKey key(&form);
    QSignalSpy focus(&form, &Form::focusRequested);
    QVERIFY(form::multiEmptyFieldCheck(key, {Fields::address, Fields::amount, Fields::debitor}));
    QCOMPARE(form.errorText("address"), std::optional<QString>("Please fill this field"));
    QCOMPARE(form.errorText("amount"), std::nullopt);
    QCOMPARE(form.errorText("debitor"), std::optional<QString>("Please fill this field"));
    // The focus ends on the last field marked.
    QCOMPARE(focus.last().at(0).toString(), QString("debitor"));
    // The old errors are cleared first, so a text found on amount afterwards could come only from
    // the second check.
    form.validate();
    QVERIFY(!form::multiEmptyFieldCheck(key, {Fields::amount}));
    QCOMPARE(form.errorText("amount"), std::nullopt);
  }

  void rules_data() {
    QTest::addColumn<Fields>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("valid");
    // The BIC rows share one shape across the agent and party fields: capitals with a country part
    // that takes no digit, and 8 or 11 characters in total. Ten characters fall between the two
    // lengths and fail.
    QTest::newRow("BIC 8") << Fields::instructingAgent << "ABCDGB2L" << true;
    QTest::newRow("BIC 11") << Fields::creditorAgent << "ABCDGB2LXYZ" << true;
    QTest::newRow("BIC lower case") << Fields::debitor << "abcdgb2l" << false;
    QTest::newRow("BIC digit in country") << Fields::creditor << "ABCDG12L" << false;
    QTest::newRow("BIC 10") << Fields::instructedAgent << "ABCDGB2LXY" << false;
    // ECMAScript "$" is the very end: a trailing line break is not accepted.
    QTest::newRow("BIC and newline") << Fields::debitorAgent << "ABCDGB2L\n" << false;
    // The tail after country and check digits may mix cases, but the country may not be lower
    // case. Length is tested at its edge: 4 + 30 = 34 passes, 4 + 31 = 35 fails, and so does an
    // empty tail.
    QTest::newRow("IBAN") << Fields::debitorAccount << "DE00ABC123" << true;
    QTest::newRow("IBAN mixed case tail") << Fields::creditorAccount << "DE00abC123" << true;
    QTest::newRow("IBAN without tail") << Fields::debitorAccount << "DE00" << false;
    QTest::newRow("IBAN lower country") << Fields::debitorAccount << "de00ABC123" << false;
    QTest::newRow("IBAN 34") << Fields::debitorAccount << ("DE00" + QString(30, 'A')) << true;
    QTest::newRow("IBAN 35") << Fields::debitorAccount << ("DE00" + QString(31, 'A')) << false;
    QTest::newRow("country") << Fields::country << "DE" << true;
    QTest::newRow("country lower") << Fields::country << "de" << false;
    QTest::newRow("country 1") << Fields::country << "D" << false;
    QTest::newRow("country 3") << Fields::country << "DEU" << false;
    QTest::newRow("message 60") << Fields::message << QString(60, 'm') << true;
    QTest::newRow("message 61") << Fields::message << QString(61, 'm') << false;
    // The limit is 20, tested from both sides. The emoji row below has 20 visible characters but
    // measures 19 + 2 = 21, so it fails.
    QTest::newRow("party name 20") << Fields::debitorPartyName << QString(20, 'n') << true;
    QTest::newRow("party name 21") << Fields::creditorPartyName << QString(21, 'n') << false;
    // UTF-16 code units: one character outside the BMP counts twice.
    QTest::newRow("party name 19 + emoji")
        << Fields::debitorPartyName << (QString(19, 'n') + QString::fromUtf8("\xF0\x9F\x98\x80"))
        << false;
    QTest::newRow("remittance 60") << Fields::remmitanceInformation << QString(60, 'r') << true;
    // A field without a rule passes with whatever text it holds, so a word in amount is accepted
    // by this check.
    QTest::newRow("no rule: amount") << Fields::amount << "not a number" << true;
    QTest::newRow("no rule: bankId") << Fields::bankId << "anything at all" << true;
    // Empty text passes the message rule. Whether a field has to be filled is a separate question,
    // answered by the empty checks.
    QTest::newRow("empty optional") << Fields::message << "" << true;
  }
  void rules() {
    QFETCH(Fields, field);
    QFETCH(QString, value);
    QFETCH(bool, valid);
    Form form;
    form.addField(field);
    form.setValue(fieldName(field), value);
    // The returned bool and the error text must agree: a failing row marks the field "Invalid
    // Data", a passing row leaves it without an error.
    QCOMPARE(form::validationCheck(FormKey(&form), field), valid);
    QCOMPARE(form.errorText(fieldName(field)),
             valid ? std::nullopt : std::optional<QString>("Invalid Data"));
  }

  void multiValidationStopsAtTheFirstFailure() {
    Form form;
    for (Fields f : {Fields::instructingAgent, Fields::instructedAgent, Fields::message})
      form.addField(f);
    form.setValue("instructingAgent", "abc");
    form.setValue("instructedAgent", "xyz");
    FormKey key(&form);
    // Fields are checked in the order of this list, not of the form. The absent message passes,
    // "abc" fails and is marked, and "xyz" is not reached, so it stays unmarked. The empty check
    // differs here, as it marks all it finds.
    QVERIFY(!form::multiValidationCheck(
        key, {Fields::message, Fields::instructingAgent, Fields::instructedAgent}));
    QCOMPARE(form.errorText("instructingAgent"), std::optional<QString>("Invalid Data"));
    QCOMPARE(form.errorText("instructedAgent"), std::nullopt);
    QCOMPARE(form.errorText("message"), std::nullopt);
  }

  void aFormThatIsNotBuilt() {
    FormKey key;
    {
      auto* form = new Form;
      form->addField(Fields::accountName);
      form->setValue("accountName", "savings account");
      key = FormKey(form);
      QCOMPARE(form::fieldData(key, Fields::accountName),
               std::optional<QString>("savings account"));
      // The key outlives the form on purpose: it has to turn false by itself once the form is
      // deleted, and the helpers below must accept it in that state.
      delete form;
    }
    QVERIFY(!key);
    QCOMPARE(form::fieldData(key, Fields::accountName), std::nullopt);
    form::invalidField(key, Fields::accountName, "x");  // nothing to mark, and no crash
    QVERIFY(form::isFieldEmpty(key, Fields::accountName));
    QVERIFY(form::multiEmptyFieldCheck(key, {Fields::accountName}));
    // Without a form the rule check answers valid, while the empty checks above answer empty. A
    // caller that must notice a missing form can't rely on this check.
    QVERIFY(form::validationCheck(key, Fields::country));
  }

  void maps() {
    // QCOMPARE wants the same type on both sides, hence size_t(19). The counts pin the tables, so
    // adding or dropping an entry means changing the number here too.
    QCOMPARE(constants::fieldMap().size(), size_t(19));
    QCOMPARE(constants::parentFieldMap().size(), size_t(6));
    QCOMPARE(constants::childMap().size(), size_t(6));
    QCOMPARE(constants::validationMap().size(), size_t(18));
    QCOMPARE(constants::pathOf(constants::fieldMap(), Fields::address), std::nullopt);
    QCOMPARE(constants::pathOf(constants::fieldMap(), Fields::city),
             std::optional<QString>("FinInstnId.PstlAdr.DstrctNm"));
    // A party's own BIC path is its party path followed by ".FinInstnId.BICFI".
    for (const auto& [field, party] : constants::parentFieldMap()) {
      QCOMPARE(constants::pathOf(constants::fieldMap(), field),
               std::optional<QString>(party + ".FinInstnId.BICFI"));
    }
  }

  void camelToSentence_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("three words") << "debitorPartyName"
                                 << "Debitor Party Name";
    QTest::newRow("two") << "bankId"
                         << "Bank Id";
    QTest::newRow("misspelt") << "remmitanceInformation"
                              << "Remmitance Information";
    QTest::newRow("one") << "city"
                         << "City";
    QTest::newRow("leading capital") << "BIC"
                                     << "B I C";
    QTest::newRow("empty") << ""
                           << "";
  }
  // The first letter is capitalised and each later capital gets a space before it. Runs of
  // capitals are split as well, so "BIC" becomes "B I C".
  void camelToSentence() {
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(sendPage::camelToSentence(name), label);
  }

  // An input bound to a field: its objectName is the field's name, typing sets the value,
  // and the form's value, error and focus show on it.
  void boundInput() {
    QWidget window;
    window.resize(1280, 720);
    // Declared after window, so destroyed before it: at the end of the test the remaining input is
    // still alive when the form goes.
    Form form;
    MainTextFieldCardOptions options;
    options.value = QString("initial name");
    auto* input = new MainTextFieldCard(&form, Fields::accountName, options, &window);
    auto* other = new MainTextFieldCard(&form, Fields::privateKey, {}, &window);
    window.show();
    // Focus can be given only to a window that is on screen, and the hasFocus() check further down
    // depends on it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QLineEdit* edit = window.findChild<QLineEdit*>("accountName");
    QCOMPARE(edit, input->lineEdit());
    QCOMPARE(edit->text(), QString("initial name"));
    QCOMPARE(form.fieldNames(), (QStringList{"accountName", "privateKey"}));

    edit->clear();
    QTest::keyClicks(edit, "typed");
    QCOMPARE(form.value("accountName"), std::optional<QString>("typed"));
    // Typed into and emptied: the empty text, not absent.
    QTest::keyClicks(other->lineEdit(), "k");
    QTest::keyClick(other->lineEdit(), Qt::Key_Backspace);
    QCOMPARE(form.value("privateKey"), std::optional<QString>(QString()));

    form.setValue("accountName", "set by the screen");
    QCOMPARE(edit->text(), QString("set by the screen"));
    form.setError("accountName", "Account name too short");
    QCOMPARE(input->errorLabel()->text(), QString("Account name too short"));
    // Focus may arrive only after events have been processed, so this polls instead of checking
    // once.
    QTRY_VERIFY(edit->hasFocus());
    form.validate();
    QCOMPARE(input->errorLabel()->text(), QString());
    form.reset();
    QCOMPARE(edit->text(), QString("initial name"));
    // Destroying an input takes its field out of the form, so the form keeps no name without a
    // widget.
    delete other;
    QCOMPARE(form.fieldNames(), (QStringList{"accountName"}));
  }

  // A multi-line input bound the same way: typing sets the value; the form's own changes
  // show without being taken for typing.
  void boundTextArea() {
    QWidget window;
    Form form;
    auto* area = new QPlainTextEdit(&window);
    new FieldBinding(&form, Fields::remmitanceInformation, area, nullptr, std::nullopt);
    window.show();
    QCOMPARE(area->objectName(), QString("remmitanceInformation"));
    QCOMPARE(form.value("remmitanceInformation"), std::nullopt);
    QTest::keyClicks(area, "line one");
    QTest::keyClick(area, Qt::Key_Return);
    QTest::keyClicks(area, "two");
    QCOMPARE(form.value("remmitanceInformation"), std::optional<QString>("line one\ntwo"));
    // Resetting empties the area, which makes it report a text change. Were that taken for typing,
    // the value would become empty text instead of absent, which the last check here would catch.
    form.reset();
    QCOMPARE(area->toPlainText(), QString());
    QCOMPARE(form.value("remmitanceInformation"), std::nullopt);
    form.setValue("remmitanceInformation", "set");
    QCOMPARE(area->toPlainText(), QString("set"));
  }
};

// Supplies main() with the application object that widgets need. The .moc include follows because
// a Q_OBJECT class defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(FormsTest)
#include "forms_test.moc"
