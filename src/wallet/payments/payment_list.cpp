/*
 * Turns the payments found on chain into rows, and rows into search results, CSV or XML.
 * loadPaymentList gathers the payments and the tip; rowsOf passes each payment through rowOf,
 * which reads the payload by input name with textAt or required and works out the confirmations
 * from that tip. The search and the CSV need only the finished rows, while toXml goes back to the
 * payment that rowsOf attached to each. Nothing is kept between calls, so a new tip shows only
 * once the rows are built again.
 */
#include "wallet/payments/payment_list.h"

#include <algorithm>
#include <ctime>

#include <QDateTime>
#include <QLocale>

#include "core/common/error.h"
#include "wallet/api/routes.h"
#include "wallet/documents/form_paths.h"
#include "wallet/electrum/electrum_client.h"

namespace pellar::payments {

namespace {

// The path of a form input's element ("creditor" -> "CdtTrfTxInf.Cdtr.FinInstnId.BICFI").
const std::string& pathOf(std::string_view field) {
  for (const auto& [name, path] : documents::fieldPaths()) {
    if (name == field) return path;
  }
  // A name missing from the table throws even under Missing::empty, so a mistyped input name is
  // not mistaken for a payment without that value.
  throw Error("no element for the input " + std::string(field));
}

// The whole path, dots included, is looked up as a single key. Text comes back as it is and a
// number as its JSON text; null, booleans, arrays and objects count as no value.
std::optional<std::string> textAt(const iso::Json& dotted, std::string_view field) {
  if (!dotted.is_object()) return std::nullopt;
  const auto it = dotted.find(pathOf(field));
  if (it == dotted.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return it->dump();
  return std::nullopt;
}

// The error names the txid and the path because rowsOf hands its text on as the reason a payment
// was left out. A value that is present but empty counts as found and is not refused.
std::string required(const iso::IsoData& payment, std::string_view field, Missing missing) {
  if (auto value = textAt(payment.data.dottedData(), field)) return *value;
  if (missing == Missing::empty) return {};
  throw Error("the payment of " + payment.txid + " has no " + pathOf(field));
}

std::string localDate(std::optional<int64_t> time) {
  if (!time) return "-";
  const QDateTime local = QDateTime::fromSecsSinceEpoch(*time, Qt::LocalTime);
  // The C locale keeps the month names in English, as in "05 Mar 2024", whatever the user's
  // language; matches searches this same text.
  return QLocale::c().toString(local, QStringLiteral("dd MMM yyyy")).toStdString();
}

std::string utcDateTime(std::optional<int64_t> time) {
  if (!time) return {};
  const QDateTime utc = QDateTime::fromSecsSinceEpoch(*time, Qt::UTC);
  // A time outside the range of QDateTime gives an empty text, like no time at all.
  if (!utc.isValid()) return {};
  return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
}

// ASCII case folding: the texts searched are BICs, IBANs, digits and Latin names.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change. The bytes of an accented letter stay as they are, so É and é do not
    // match each other.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The single quote goes in before the test for quoting, so it ends up inside the double quotes:
// =A1,"x" becomes "'=A1,""x""", while -5 becomes just '-5.
std::string csvField(const std::string& text) {
  std::string value = text;
  // A cell that starts like a formula is run by spreadsheets: shown as text instead.
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@' ||
                         value[0] == '\t' || value[0] == '\r')) {
    value.insert(value.begin(), '\'');
  }
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// The parameters are taken by value because the coroutine goes on after its caller's arguments may
// be gone; part refers to the progress held in the coroutine's own frame. Addresses are fetched
// one after the other, and a failure in one of them gives up the whole list. Duplicates are not
// dropped here, so a payment returned for two addresses is listed twice.
QCoro::Task<PaymentList> loadPaymentList(electrum::ClientDetails details,
                                         std::vector<std::string> addresses,
                                         ops::FetchListProgress progress,
                                         electrum::ConnectOptions options) {
  auto client = co_await electrum::PellarElectrumClient::connect(details, options);
  PaymentList list;
  try {
    for (size_t i = 0; i < addresses.size(); ++i) {
      ops::FetchProgress part;
      if (progress)
        part = [&progress, i, n = addresses.size()](size_t done, size_t total) {
          progress(ops::FetchProgressStep{i, n, done, total});
        };
      ops::IsoDataList found = co_await ops::getIsoTransaction(*client, addresses[i], part);
      list.payments.insert(list.payments.end(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.end()));
    }
    // Asked after the histories: every height they show is at most this tip.
    try {
      const int64_t tip = co_await client->getTipHeight();
      list.tip = tip;
    } catch (const std::exception&) {
      // Without a tip every payment shows as unconfirmed; the list itself is good.
    }
  } catch (...) {
    client->close();
    throw;
  }
  client->close();
  // Newest first; payments without a time (not yet in a block) before all others.
  std::stable_sort(list.payments.begin(), list.payments.end(), [](const auto& a, const auto& b) {
    // Two payments without a time must compare false both ways, or the ordering would be invalid
    // for the sort. Being stable, it keeps them, and payments of the same second, in the order
    // they were fetched.
    if (!a->time) return b->time.has_value();
    return b->time && *b->time < *a->time;
  });
  co_return list;
}

std::optional<int64_t> confirmationsOf(const iso::IsoData& payment, std::optional<int64_t> tip) {
  // With tip 105, height 100 gives 6 and height 105 gives 1. Height 106 would give 0, so a height
  // above the tip counts as unconfirmed, as does one of zero or less.
  if (!tip || !payment.height || *payment.height <= 0 || *payment.height > *tip) return {};
  return *tip - *payment.height + 1;
}

std::string PaymentRow::status() const {
  if (!confirmations) return kUnconfirmed;
  return std::to_string(*confirmations) +
         (*confirmations == 1 ? " confirmation" : " confirmations");
}

// Under Missing::refuse the error comes from required, and the caller gets no partial row.
// row.payment stays null, since only a reference is at hand here.
PaymentRow rowOf(const iso::IsoData& p, std::optional<int64_t> tip, Missing missing) {
  PaymentRow row;
  const iso::Json& dotted = p.data.dottedData();
  row.txid = p.txid;
  row.time = p.time;
  row.bank = p.data.pacsType == 9;
  row.received = p.receiver;
  row.date = localDate(p.time);
  row.type = std::string(row.bank ? "Bank" : "User") + "(" + (p.receiver ? "R" : "S") + ")";
  if (row.bank) {
    // In a bank payment the parties are themselves institutions, so their BICs are read from
    // creditor and debitor; a user payment has them under the agents.
    row.creditorBic = required(p, "creditor", missing);
    row.debitorBic = required(p, "debitor", missing);
    row.debitorAccount = "-";
    row.creditorAccount = "-";
  } else {
    // Optional even under Missing::refuse: a user payment without agent BICs, names or an amount
    // still gets its row, with those texts empty.
    row.creditorBic = textAt(dotted, "creditorAgent").value_or("");
    row.debitorBic = textAt(dotted, "debitorAgent").value_or("");
    row.debitorAccount = required(p, "debitorAccount", missing);
    row.creditorAccount = required(p, "creditorAccount", missing);
    row.debitorName = textAt(dotted, "debitorPartyName").value_or("");
    row.creditorName = textAt(dotted, "creditorPartyName").value_or("");
  }
  row.amount = textAt(dotted, "amount").value_or("");
  row.confirmations = confirmationsOf(p, tip);
  return row;
}

std::vector<PaymentRow> rowsOf(const ops::IsoDataList& payments, std::optional<int64_t> tip,
                               std::vector<std::string>* leftOut, Missing missing) {
  std::vector<PaymentRow> rows;
  rows.reserve(payments.size());
  for (const auto& payment : payments) {
    // A null entry is dropped without a reason in leftOut, so rows and reasons together can be
    // fewer than the payments.
    if (!payment) continue;
    try {
      rows.push_back(rowOf(*payment, tip, missing));
      // Reached only when rowOf has returned, so a payment that throws leaves no row behind. The
      // row shares ownership, which keeps the payment alive for toXml.
      rows.back().payment = payment;
    } catch (const std::exception& e) {
      if (leftOut) leftOut->push_back(e.what());
    }
  }
  return rows;
}

bool matches(const PaymentRow& row, std::string_view query, Direction direction) {
  if (direction == Direction::sent && row.received) return false;
  if (direction == Direction::received && !row.received) return false;
  // The texts are joined by line breaks, at which the query is split too, so a word cannot match
  // across two texts. Each word is looked for on its own: "05 mar" finds 05 Mar 2024, but also a
  // row with 05 in its amount and mar in a name. A blank query matches every row of the direction.
  const std::string haystack =
      folded(row.date + '\n' + row.type + '\n' + row.creditorBic + '\n' + row.debitorBic + '\n' +
             row.amount + '\n' + row.debitorAccount + '\n' + row.creditorAccount + '\n' +
             row.status() + '\n' + row.debitorName + '\n' + row.creditorName + '\n' + row.txid);
  const std::string words = folded(query);
  size_t at = 0;
  while (at < words.size()) {
    const size_t start = words.find_first_not_of(" \t\n", at);
    if (start == std::string::npos) break;
    // When the word runs to the end, find_first_of gives npos, the largest size_t; min turns that
    // into the length.
    const size_t end = std::min(words.find_first_of(" \t\n", start), words.size());
    if (haystack.find(words.substr(start, end - start)) == std::string::npos) return false;
    at = end;
  }
  return true;
}

std::vector<PaymentRow> filtered(const std::vector<PaymentRow>& rows, std::string_view query,
                                 Direction direction) {
  std::vector<PaymentRow> out;
  for (const auto& row : rows) {
    if (matches(row, query, direction)) out.push_back(row);
  }
  return out;
}

std::string toCsv(const std::vector<PaymentRow>& rows) {
  std::string out =
      "date,type,direction,debtor_bic,creditor_bic,debtor_account,creditor_account,amount,"
      "currency,txid,confirmations\r\n";
  for (const auto& row : rows) {
    // The dash that rowOf puts in a bank row's accounts is for display; csvField would write it as
    // '-, so these columns are left empty.
    const bool account = !row.bank;
    // The order must match the header line column by column. The date is made from row.time
    // because row.date is in local time.
    const std::string fields[] = {utcDateTime(row.time),
                                  row.bank ? "BANK" : "USER",
                                  row.received ? "received" : "sent",
                                  row.debitorBic,
                                  row.creditorBic,
                                  account ? row.debitorAccount : std::string(),
                                  account ? row.creditorAccount : std::string(),
                                  row.amount,
                                  "QTB",
                                  row.txid,
                                  std::to_string(row.confirmations.value_or(0))};
    bool first = true;
    for (const auto& field : fields) {
      if (!first) out.push_back(',');
      first = false;
      out += csvField(field);
    }
    out += "\r\n";
  }
  return out;
}

std::string toXml(const std::vector<PaymentRow>& rows) {
  ops::IsoDataList payments;
  payments.reserve(rows.size());
  for (const auto& row : rows) {
    // A row made by rowOf directly carries no payment and is skipped.
    if (row.payment) payments.push_back(row.payment);
  }
  return api::xmlBody(payments);
}

}  // namespace pellar::payments
