// The payment list's rows, search and CSV: texts as the table shows them, RFC 4180 quoting of
// whatever a payment's sender put in its fields, and no cell a spreadsheet would run.
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "core/iso/iso_data.h"
#include "wallet/payments/payment_list.h"

namespace pellar::payments {
namespace {

const std::string kAddress = "PXsW9r2bQeXk3J8bQeXk3J8bQeXk3J8b";

// The letter is repeated 64 times to form the transaction id, so a row can be recognised by the
// first character of its id. A missing height stands for a payment not yet in a block.
std::shared_ptr<records::IsoDataRecord> payment(const iso::Json& dotted, int pacsType,
                                                bool receiver, std::optional<int64_t> time,
                                                std::optional<int64_t> height, char id = 'a') {
  const auto data = iso::DataMain::fromDataList(dotted, pacsType, kAddress);
  return std::make_shared<records::IsoDataRecord>(
      iso::IsoData(data, receiver, std::string(64, id), time, height, kAddress));
}

// For a USER payment the banks are the agents and the parties have names and accounts, so the BIC
// columns come from DbtrAgt and CdtrAgt.
iso::Json user(const std::string& debtorName = "Alice Trading") {
  return {{"CdtTrfTxInf.IntrBkSttlmAmt", "7"},
          {"CdtTrfTxInf.Dbtr.Nm", debtorName},
          {"CdtTrfTxInf.DbtrAcct.Id.IBAN", "GB33BUKB20201555555555"},
          {"CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI", "BUKBGB22"},
          {"CdtTrfTxInf.Cdtr.Nm", "Bob Imports"},
          {"CdtTrfTxInf.CdtrAcct.Id.IBAN", "DE89370400440532013000"},
          {"CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI", "COBADEFF"}};
}

// For a BANK payment the parties are the banks themselves: their own BICFI fills the BIC columns,
// and with no account fields the two account columns stay empty.
iso::Json bank(const std::string& creditor = "CDTRDEFF") {
  return {{"CdtTrfTxInf.IntrBkSttlmAmt", "25"},
          {"CdtTrfTxInf.Dbtr.FinInstnId.BICFI", "DBTRGB2L"},
          {"CdtTrfTxInf.Cdtr.FinInstnId.BICFI", creditor}};
}

class PaymentList : public ::testing::Test {
 protected:
  void SetUp() override {
    // A zone 5:30 ahead of UTC, so a date written in local time would read 19:37:09 instead of
    // 14:07:09. tzset makes the C library take up the new value. It is not put back, so it holds
    // for later tests in this process too.
    setenv("TZ", "Asia/Kolkata", 1);  // the CSV's dates are UTC whatever the local zone
    tzset();
  }
};

// With the tip at 104, a payment in block 100 has 104 - 100 + 1 = 5 confirmations. The second
// payment has neither time nor height: its date is empty and its count is written as 0.
TEST_F(PaymentList, CsvRowsAreTheShownPaymentsInUtc) {
  const auto rows = rowsOf({payment(user(), 8, true, 1709647629, 100, 'a'),
                            payment(bank(), 9, false, std::nullopt, std::nullopt, 'b')},
                           104);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].status(), "5 confirmations");
  EXPECT_EQ(rows[1].status(), "Unconfirmed");
  EXPECT_EQ(toCsv(rows),
            "date,type,direction,debtor_bic,creditor_bic,debtor_account,creditor_account,amount,"
            "currency,txid,confirmations\r\n"
            "2024-03-05T14:07:09Z,USER,received,BUKBGB22,COBADEFF,GB33BUKB20201555555555,"
            "DE89370400440532013000,7,QTB," +
                std::string(64, 'a') +
                ",5\r\n"
                ",BANK,sent,DBTRGB2L,CDTRDEFF,,,25,QTB," +
                std::string(64, 'b') + ",0\r\n");
}

// The sender chooses every text of a payment: quotes, commas, line breaks and formulas come
// out as text.
TEST_F(PaymentList, CsvFieldsAreQuotedAndNeverFormulas) {
  struct Case {
    std::string creditor;  // the BANK payment's creditor BIC, as carried
    std::string field;     // as written in the CSV
  };
  // An apostrophe is put before a leading =, +, -, @ or tab, and quoting follows by the usual CSV
  // rules. So "+1" becomes '+1 without quotes, while the HYPERLINK text gets both, with its inner
  // quotes doubled. An equals sign further in, as in "A=B", changes nothing.
  const std::vector<Case> cases = {
      {"PLAIN", "PLAIN"},
      {"A,B", "\"A,B\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tTAB", "'\tTAB"},
      {"A=B", "A=B"},
  };
  for (const Case& c : cases) {
    const auto rows = rowsOf({payment(bank(c.creditor), 9, true, 0, 1)}, 1);
    ASSERT_EQ(rows.size(), 1u);
    const std::string csv = toCsv(rows);
    // The debtor's BIC before and the two empty account columns after the field pin it to its
    // column, so extra characters on either side would break the match.
    const std::string expected = ",DBTRGB2L," + c.field + ",,,25,";
    EXPECT_NE(csv.find(expected), std::string::npos) << c.creditor << "\n" << csv;
  }
}

TEST_F(PaymentList, SearchWordsAndDirection) {
  const auto rows =
      rowsOf({payment(user(), 8, true, 1709647629, 100, 'a'),
              payment(bank(), 9, false, 1709647000, 90, 'b'),
              payment(user("Carol Example"), 8, false, 1709646000, std::nullopt, 'c')},
             104);
  // Gives the first letter of each remaining row's id, in row order, so "ac" means the first and
  // third payments.
  const auto shown = [&](const std::string& query, Direction direction) {
    std::string ids;
    for (const auto& row : filtered(rows, query, direction)) ids += row.txid.front();
    return ids;
  };
  EXPECT_EQ(shown("", Direction::all), "abc");
  EXPECT_EQ(shown("", Direction::received), "a");
  EXPECT_EQ(shown("", Direction::sent), "bc");
  EXPECT_EQ(shown("alice", Direction::all), "a");              // a name, any case
  // Both USER payments have the creditor Bob Imports; extra spaces are ignored. In the next search
  // each word occurs somewhere, but no single row holds both, so nothing is shown.
  EXPECT_EQ(shown("  bob   imports ", Direction::all), "ac");  // every word, anywhere
  EXPECT_EQ(shown("bob dbtrgb2l", Direction::all), "");
  EXPECT_EQ(shown("unconfirmed", Direction::all), "c");         // the status shown
  EXPECT_EQ(shown("bank(s)", Direction::all), "b");             // the type shown
  EXPECT_EQ(shown(std::string(10, 'b'), Direction::all), "b");  // a transaction id
  EXPECT_EQ(shown("de8937", Direction::sent), "c");
}

TEST_F(PaymentList, RowsThatCannotBeBuiltAreLeftOutWithTheirReason) {
  // This payment lacks the creditor's BIC, which a BANK row needs. By default its row is skipped
  // and the reason, naming the field, is added to this list; the payments after it are still
  // built.
  std::vector<std::string> leftOut;
  const auto rows = rowsOf({payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "5"}}, 9, true, 0, 1),
                            payment(bank(), 9, true, 0, 1, 'b')},
                           1, &leftOut);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].txid, std::string(64, 'b'));
  ASSERT_EQ(leftOut.size(), 1u);
  EXPECT_NE(leftOut[0].find("CdtTrfTxInf.Cdtr.FinInstnId.BICFI"), std::string::npos);
  // A whole list keeps it, with what it lacks empty.
  const auto all = rowsOf({payment({{"CdtTrfTxInf.IntrBkSttlmAmt", "5"}}, 9, true, 0, 1)}, 1,
                          nullptr, Missing::empty);
  ASSERT_EQ(all.size(), 1u);
  // Time 0 is a real time, printed as the start of 1970, unlike a missing one, which leaves the
  // date empty.
  EXPECT_NE(toCsv(all).find("\r\n1970-01-01T00:00:00Z,BANK,received,,,,,5,QTB,"),
            std::string::npos);
}

// The count is tip - height + 1: 1 for a block at the tip, 10 for block 1 with the tip at 10. A
// height above the tip, a height of 0, a missing height and an unknown tip each give no count.
TEST_F(PaymentList, ConfirmationsNeedABlockAtOrBelowTheTip) {
  const auto p = [](std::optional<int64_t> height) { return payment(bank(), 9, true, 0, height); };
  EXPECT_EQ(confirmationsOf(*p(10), 10), std::optional<int64_t>(1));
  EXPECT_EQ(confirmationsOf(*p(1), 10), std::optional<int64_t>(10));
  EXPECT_EQ(confirmationsOf(*p(11), 10), std::nullopt);
  EXPECT_EQ(confirmationsOf(*p(0), 10), std::nullopt);
  EXPECT_EQ(confirmationsOf(*p(std::nullopt), 10), std::nullopt);
  EXPECT_EQ(confirmationsOf(*p(5), std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace pellar::payments
