#pragma once

// The payment list of the transactions screen and of `pellarx-cli payments --csv`: each
// payment's row as it is shown (with its confirmations), the search and the choice of sent or
// received payments, and the export of the rows shown as CSV or as one XML document.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "wallet/electrum/client_details.h"
#include "wallet/ops/fetch.h"
#include "wallet/records/records.h"

namespace pellar::payments {

inline constexpr char kUnconfirmed[] = "Unconfirmed";

// The payments of the user's addresses, newest first, with the server's tip at the time they
// were read (none when the server would not tell it).
struct PaymentList {
  ops::IsoDataList payments;
  std::optional<int64_t> tip;
};

// The fetch of every address over one connection to `details` (as the transactions screen
// loads them), and the tip. Errors as the fetch's. A screen passes itself as options.owner:
// when it goes, the connection closes and the fetch fails.
QCoro::Task<PaymentList> loadPaymentList(electrum::ClientDetails details,
                                         std::vector<std::string> addresses,
                                         ops::FetchListProgress progress = {},
                                         electrum::ConnectOptions options = {});

// A payment's confirmations: tip - height + 1 for a payment in a block at or below the tip;
// none while it is unconfirmed (or when the tip is not known).
std::optional<int64_t> confirmationsOf(const iso::IsoData& payment, std::optional<int64_t> tip);

// One row: the texts the table shows, and what the search and the export read besides.
struct PaymentRow {
  std::shared_ptr<records::IsoDataRecord> payment;  // set by rowsOf
  std::string txid;
  std::optional<int64_t> time;
  bool bank = false;
  bool received = false;
  std::string date;  // local, "dd MMM yyyy"; "-" without a time
  std::string type;  // "Bank(R)", "User(S)"
  std::string creditorBic;
  std::string debitorBic;
  std::string amount;  // the number as carried; empty when the payload has none
  std::string debitorAccount;
  std::string creditorAccount;
  std::string debitorName;  // USER payments: the parties' names (shown in the details)
  std::string creditorName;
  std::optional<int64_t> confirmations;
  // "1 confirmation", "12 confirmations", or "Unconfirmed".
  std::string status() const;
};

// How rowOf takes a payment without a value the table's row needs (a BANK payment's debtor or
// creditor BIC, a USER payment's accounts): the table leaves it out; a whole list (the CLI's)
// keeps it with those texts empty.
enum class Missing { refuse, empty };

// The row of a payment. Throws pellar::Error for a missing value that `missing` refuses.
PaymentRow rowOf(const iso::IsoData& payment, std::optional<int64_t> tip,
                 Missing missing = Missing::refuse);

// The rows of the payments, in order; a payment whose row cannot be built is left out, and
// its reason added to `leftOut` when given.
std::vector<PaymentRow> rowsOf(const ops::IsoDataList& payments, std::optional<int64_t> tip,
                               std::vector<std::string>* leftOut = nullptr,
                               Missing missing = Missing::refuse);

enum class Direction { all, sent, received };

// Whether a row is shown for a search text and a direction: every word of `query` (split at
// blanks) is found, letter case ignored, in one of the row's texts: date, type, BICs, amount,
// accounts, status, the parties' names or the transaction id.
bool matches(const PaymentRow& row, std::string_view query, Direction direction);
std::vector<PaymentRow> filtered(const std::vector<PaymentRow>& rows, std::string_view query,
                                 Direction direction);

// The rows as CSV (RFC 4180: CRLF line ends, a field holding a comma, a quote or a line break
// in double quotes with its quotes doubled), under the header line
//   date,type,direction,debtor_bic,creditor_bic,debtor_account,creditor_account,amount,
//   currency,txid,confirmations
// The date is ISO 8601 in UTC ("2024-03-05T14:07:09Z", empty without a time), the type USER or
// BANK, the direction sent or received, the currency QTB, confirmations 0 while unconfirmed. A
// text that a spreadsheet would run as a formula (it starts with =, +, -, @, a tab or a carriage
// return: payments come from anyone) is written after a single quote.
std::string toCsv(const std::vector<PaymentRow>& rows);

// The documents of the rows as one XML text: the local API's XML body for these payments
// (those without a document are left out).
std::string toXml(const std::vector<PaymentRow>& rows);

}  // namespace pellar::payments
