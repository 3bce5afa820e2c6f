// "Import document" on the send page, on real box files: a document this wallet exported opens
// in the same form with the values it was sent with; what a document carries beyond the form
// is shown before anything happens, and Cancel leaves everything as it was; a file that is not
// a payment document says so.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "payments_fixture.h"
#include "ui/forms/form.h"
#include "ui/payments/form_data.h"
#include "ui/payments/import_document.h"
#include "ui/payments/send_page.h"
#include "wallet/documents/schema_check.h"
#include "wallet/records/boxes.h"

using namespace pellar::ui;
namespace records = pellar::records;
using test::typeText;

namespace {

QString writeFile(const QTemporaryDir& folder, const QString& name, const std::string& text) {
  const QString path = folder.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(QByteArray::fromStdString(text));
  return path;
}

// The form's values by field, for the inputs that hold text.
std::map<Fields, QString> valuesOf(SendFormWidget* form) {
  std::map<Fields, QString> out;
  for (const auto& [field, value] : sendPage::getFullFormData(form->formKey())) {
    if (!value.isEmpty()) out[field] = value;
  }
  return out;
}

}  // namespace

class ImportTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::WalletFixture> wallet_;
  std::unique_ptr<test::Window> window_;
  QTemporaryDir folder_;
  QString address_;

  SendPage* page(SendPage::Page view) {
    auto* p = window_->show<SendPage>();
    p->setPage(view);
    return p;
  }

  // The document the receiver of the form's payment reads, as the wallet exports it.
  std::string documentOf(SendFormWidget* form) {
    const auto data = sendPage::formDataToJson(form->formKey());
    return pellar::documents::receiverDocument(data, form->type().toStdString(),
                                               address_.toStdString(), 1'700'000'000);
  }

 private slots:
  void init() {
    wallet_ = std::make_unique<test::WalletFixture>();
    window_ = std::make_unique<test::Window>();
    address_ = test::validWifAddress();
  }
  void cleanup() {
    setOpenFileChooser({});
    window_.reset();
    wallet_.reset();
  }

  void aDocumentOfThisWalletOpensWithTheValuesItWasSentWith_data() {
    QTest::addColumn<QString>("type");
    QTest::newRow("USER") << "USER";
    QTest::newRow("BANK") << "BANK";
  }
  void aDocumentOfThisWalletOpensWithTheValuesItWasSentWith() {
    QFETCH(QString, type);
    pellar::institutionDetails::storeInstitutionDetails(
        std::make_shared<records::InstitutionDetails>(
            "INGAGB2L", std::string("Instructing Bank"), std::string("1 Main Street"),
            std::string("E14 5HP"), std::string("London"), std::string("GB")));
    // The form the document comes from: the other form is shown when it is imported.
    SendPage* p = page(type == "BANK" ? SendPage::Page::bank : SendPage::Page::user);
    auto values =
        type == "BANK" ? test::validBankValues(address_) : test::validUserValues(address_);
    values[Fields::instructingAgent] = "INGAGB2L";
    values[Fields::remmitanceInformation] = "Invoice 42, part 2";
    values[Fields::message] = "Pay within 30 days";
    test::fill(p->form(), values);
    const QString path = writeFile(folder_, "exported.xml", documentOf(p->form()));
    p->setPage(type == "BANK" ? SendPage::Page::user : SendPage::Page::drafts);

    p->importDocument(path);
    // The new message id, time and end-to-end id are the only things not carried.
    auto* review = test::waitForDialog<ImportReviewDialog>(window_->widget());
    QVERIFY(review);
    QCOMPARE(review->lines().size(), 3);
    QVERIFY(review->lines()[0].startsWith("GrpHdr.MsgId"));
    test::click(review->openButton());
    QVERIFY(test::waitFor([&] { return p->form() && p->form()->type() == type; }));
    QCOMPARE(test::snackText(window_->widget()), QString::fromLatin1(kDocumentImported));
    values.erase(Fields::address);  // the chain address is not in the document
    QCOMPARE(valuesOf(p->form()), values);
    // The stored institution was the one sent; it is unchanged and no other was made.
    QCOMPARE(records::institutionDetailsBox().length(), size_t(1));
  }

  // A bank's document: its institution is new and kept only when the user opens it.
  void whatTheFormLeavesOutIsShownAndCancelChangesNothing() {
    const std::string document =
        R"(<Document xmlns="urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10">
      <FICdtTrf>
        <GrpHdr><MsgId>BANK-1</MsgId><CreDtTm>2024-03-05T14:07:09</CreDtTm><NbOfTxs>1</NbOfTxs>
          <SttlmInf><SttlmMtd>CLRG</SttlmMtd></SttlmInf></GrpHdr>
        <CdtTrfTxInf>
          <PmtId><EndToEndId>E2E</EndToEndId></PmtId>
          <IntrBkSttlmAmt Ccy="QTB">25</IntrBkSttlmAmt>
          <IntrBkSttlmDt>2024-03-06</IntrBkSttlmDt>
          <Dbtr><FinInstnId><BICFI>DBTRGB2L</BICFI><Nm>Debtor Bank</Nm></FinInstnId></Dbtr>
          <Cdtr><FinInstnId><BICFI>CDTRDEFF</BICFI></FinInstnId></Cdtr>
        </CdtTrfTxInf>
      </FICdtTrf>
    </Document>)";
    const QString path = writeFile(folder_, "bank.xml", document);
    setOpenFileChooser([&](QWidget*) { return path; });
    SendPage* p = page(SendPage::Page::user);
    QVERIFY(typeText(p->form(), Fields::debitorPartyName, "Typed before"));

    test::click(p->importLink());
    auto* review = test::waitForDialog<ImportReviewDialog>(window_->widget());
    QVERIFY(review);
    QCOMPARE(
        review->lines(),
        (QStringList{"GrpHdr.MsgId \"BANK-1\": written anew for each payment",
                     "GrpHdr.CreDtTm \"2024-03-05T14:07:09\": written anew for each payment",
                     "CdtTrfTxInf.PmtId.EndToEndId \"E2E\": written anew for each payment",
                     "CdtTrfTxInf.IntrBkSttlmDt \"2024-03-06\": the form has no input for it"}));
    test::click(review->cancelButton());
    QVERIFY(test::waitFor([&] { return !topDialog(window_->widget()); }));
    QCOMPARE(p->page(), SendPage::Page::user);
    QCOMPARE(test::textOf(p->form(), Fields::debitorPartyName), QString("Typed before"));
    QCOMPARE(records::institutionDetailsBox().length(), size_t(0));

    test::click(p->importLink());
    review = test::waitForDialog<ImportReviewDialog>(window_->widget());
    QVERIFY(review);
    test::click(review->openButton());
    QVERIFY(test::waitFor([&] { return p->page() == SendPage::Page::bank && p->form(); }));
    QCOMPARE(valuesOf(p->form()), (std::map<Fields, QString>{{Fields::debitor, "DBTRGB2L"},
                                                             {Fields::creditor, "CDTRDEFF"},
                                                             {Fields::amount, "25"}}));
    const auto stored = pellar::institutionDetails::getInstitutionDetails("DBTRGB2L");
    QVERIFY(stored);
    QCOMPARE(stored->name, std::optional<std::string>("Debtor Bank"));
  }

  void aFileThatIsNotAPaymentDocumentSaysSo_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not XML") << QByteArray("hello") << "The file is not an XML document.";
    QTest::newRow("another message")
        << QByteArray(R"(<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.08"/>)")
        << "The file is not a pacs.008.001.10 or pacs.009.001.10 document.";
  }
  void aFileThatIsNotAPaymentDocumentSaysSo() {
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = writeFile(folder_, "other.xml", content.toStdString());
    SendPage* p = page(SendPage::Page::bank);
    QVERIFY(typeText(p->form(), Fields::amount, "5"));
    p->importDocument(path);
    QVERIFY(test::waitFor([&] { return !test::snackText(window_->widget()).isEmpty(); }));
    QCOMPARE(test::snackText(window_->widget()), QString::fromLatin1(kCannotImport) + reason);
    QVERIFY(!topDialog(window_->widget()));
    QCOMPARE(test::textOf(p->form(), Fields::amount), QString("5"));
  }

  void aCancelledChooserDoesNothing() {
    setOpenFileChooser([](QWidget*) { return QString(); });
    SendPage* p = page(SendPage::Page::bank);
    test::click(p->importLink());
    QTest::qWait(50);
    QVERIFY(!topDialog(window_->widget()));
    QCOMPARE(test::snackText(window_->widget()), QString());
  }
};

QTEST_MAIN(ImportTest)
#include "import_test.moc"
