#include "wallet/api/routes.h"

#include <algorithm>
#include <cctype>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include <qcoro/qcorosignal.h>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/iso/xml_writer.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/logging/logging.h"

namespace pellar::api {

namespace {

bool isPort(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() != ':') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

namespace {

// Each payment's piece of the two bodies, made once: a payment's JSON form and document never
// change for its txid and address (its document only with its time, which is in the key), and
// building them again for every request was most of a large address's answer. Past the limit
// the pieces are dropped and made again as asked.
class BodyPieces {
 public:
  static constexpr size_t kLimitBytes = 64u << 20;

  const std::string& json(const records::IsoDataRecord& p) {
    const std::string key = p.txid + '\n' + p.address;
    if (auto found = json_.find(key); found != json_.end()) return found->second;
    make();
    std::string piece = p.toJson().dump();
    bytes_ += key.size() + piece.size();
    return json_.emplace(key, std::move(piece)).first->second;
  }

  // The payment's document as an element under the gathered root, or none when it has no
  // document that parses.
  const std::optional<std::string>& xml(const records::IsoDataRecord& p) {
    const std::string key = p.txid + '\n' + p.address + '\n' +
                            (p.time ? std::to_string(*p.time) : "-") + '\n' +
                            std::to_string(p.xmlData.size());
    if (auto found = xml_.find(key); found != xml_.end()) return found->second;
    make();
    std::optional<std::string> piece;
    if (!p.xmlData.empty()) {
      try {
        // The document gathered alone, without the root's lines around it.
        const std::string gathered = xml::gatherDocuments({p.xmlData}, "root");
        constexpr std::string_view kOpen = "<root>\n", kClose = "\n</root>";
        if (gathered.size() > kOpen.size() + kClose.size() && gathered.starts_with(kOpen) &&
            gathered.ends_with(kClose))
          piece = gathered.substr(kOpen.size(), gathered.size() - kOpen.size() - kClose.size());
      } catch (const std::exception&) {
      }
    }
    bytes_ += key.size() + (piece ? piece->size() : 0);
    return xml_.emplace(key, std::move(piece)).first->second;
  }

 private:
  void make() {
    if (bytes_ < kLimitBytes) return;
    json_.clear();
    xml_.clear();
    bytes_ = 0;
  }

  std::unordered_map<std::string, std::string> json_;
  std::unordered_map<std::string, std::optional<std::string>> xml_;
  size_t bytes_ = 0;
};

BodyPieces& pieces() {
  static BodyPieces cache;
  return cache;
}

}  // namespace

std::string jsonBody(const ops::IsoDataList& payments) {
  // Byte for byte what one object {"success":true,"data":[...]} dumps to.
  std::vector<const std::string*> parts;
  parts.reserve(payments.size());
  size_t size = 32;
  for (const auto& payment : payments) {
    parts.push_back(&pieces().json(*payment));
    size += parts.back()->size() + 1;
  }
  std::string body;
  body.reserve(size);
  body += R"({"success":true,"data":[)";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) body += ',';
    body += *parts[i];
  }
  body += "]}";
  return body;
}

std::string xmlBody(const ops::IsoDataList& payments, std::vector<std::string>* leftOut) {
  // Anyone can send a payment whose payload builds no document: it is left out rather than
  // making the address's whole XML unservable.
  std::vector<const std::string*> parts;
  parts.reserve(payments.size());
  size_t size = 16;
  for (const auto& payment : payments) {
    const auto& piece = pieces().xml(*payment);
    if (!piece) {
      if (leftOut) leftOut->push_back(payment->txid);
      continue;
    }
    parts.push_back(&*piece);
    size += piece->size() + 1;
  }
  if (parts.empty()) return "<root/>";
  std::string body;
  body.reserve(size);
  body += "<root>\n";
  for (const auto* part : parts) {
    body += *part;
    body += '\n';
  }
  body += "</root>";
  return body;
}

const char* contentType(Route route) {
  return route == Route::json ? "application/json" : "application/xml";
}

namespace {

// One fetch of an address under way, and what it ended with; the requests that came while it
// ran wait for it instead of fetching again.
class SharedFetch : public QObject {
  Q_OBJECT

 public:
  bool finished = false;
  ops::IsoDataList payments;
  std::exception_ptr error;

 Q_SIGNALS:
  void done();
};

bool sharing = true;

std::map<std::string, std::shared_ptr<SharedFetch>>& fetchesUnderWay() {
  static std::map<std::string, std::shared_ptr<SharedFetch>> fetches;
  return fetches;
}

// Connections to Electrum servers that finished requests left open, kept for the next ones: a
// new TLS connection for every request cost more than the request's own work. Each connection
// still serves one request at a time, and each was verified (its certificate rule checked) when
// it was opened. Idle ones are closed after a while.
class ConnectionPool {
 public:
  static constexpr size_t kIdlePerServer = 16;
  static constexpr std::chrono::milliseconds kIdleTime{30000};

  std::unique_ptr<electrum::PellarElectrumClient> take(const std::string& server) {
    auto& idle = idle_[server];
    while (!idle.empty()) {
      Idle last = std::move(idle.back());
      idle.pop_back();
      if (!last.client->isClosed() && last.since.elapsed() < kIdleTime.count())
        return std::move(last.client);
      last.client->close();
    }
    return nullptr;
  }

  void give(const std::string& server, std::unique_ptr<electrum::PellarElectrumClient> client) {
    if (client->isClosed()) return;
    auto& idle = idle_[server];
    if (idle.size() >= kIdlePerServer) {
      client->close();
      return;
    }
    Idle entry{std::move(client), {}};
    entry.since.start();
    idle.push_back(std::move(entry));
    if (!sweeping_) {
      sweeping_ = true;
      QTimer::singleShot(kIdleTime, [this] { sweep(); });
    }
  }

 private:
  struct Idle {
    std::unique_ptr<electrum::PellarElectrumClient> client;
    QElapsedTimer since;
  };

  void sweep() {
    sweeping_ = false;
    bool left = false;
    for (auto& [server, idle] : idle_) {
      std::erase_if(idle, [](Idle& i) {
        const bool old = i.client->isClosed() || i.since.elapsed() >= kIdleTime.count();
        if (old) i.client->close();
        return old;
      });
      left = left || !idle.empty();
    }
    if (left) {
      sweeping_ = true;
      QTimer::singleShot(kIdleTime, [this] { sweep(); });
    }
  }

  std::map<std::string, std::vector<Idle>> idle_;
  bool sweeping_ = false;
};

ConnectionPool& pool() {
  // Never destroyed: its connections end with the process, after the event loop.
  static auto* instance = new ConnectionPool();
  return *instance;
}

std::string serverKey(const electrum::ClientDetails& details) {
  return details.host.toStdString() + ":" + std::to_string(details.port) + " " +
         details.certificate.toStdString();
}

QCoro::Task<ops::IsoDataList> fetchOnce(electrum::ClientDetails details, std::string address) {
  const std::string server = serverKey(details);
  std::unique_ptr<electrum::PellarElectrumClient> client = pool().take(server);
  const bool reused = client != nullptr;
  if (!client) client = co_await electrum::PellarElectrumClient::connect(details);
  ops::IsoDataList payments;
  std::exception_ptr error;
  try {
    payments = co_await ops::getIsoTransaction(*client, address);
  } catch (...) {
    error = std::current_exception();
  }
  if (error && reused && client->isClosed()) {
    // The server closed the kept connection meanwhile: once more on a new one.
    error = nullptr;
    client = co_await electrum::PellarElectrumClient::connect(details);
    try {
      payments = co_await ops::getIsoTransaction(*client, address);
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) {
    client->close();
    std::rethrow_exception(error);
  }
  pool().give(server, std::move(client));
  co_return payments;
}

}  // namespace

void setFetchSharing(bool on) {
  sharing = on;
}

QCoro::Task<ops::IsoDataList> sharedFetch(electrum::ClientDetails details, std::string address) {
  const std::string key =
      details.host.toStdString() + ":" + std::to_string(details.port) + "/" + address;
  auto& fetches = fetchesUnderWay();
  if (!sharing) {
    ops::IsoDataList alone = co_await fetchOnce(std::move(details), address);
    co_return alone;
  }
  if (auto found = fetches.find(key); found != fetches.end()) {
    const std::shared_ptr<SharedFetch> joined = found->second;
    if (!joined->finished) co_await qCoro(joined.get(), &SharedFetch::done);
    if (joined->error) std::rethrow_exception(joined->error);
    ops::IsoDataList payments = joined->payments;
    co_return payments;
  }
  auto mine = std::make_shared<SharedFetch>();
  fetches.emplace(key, mine);
  try {
    mine->payments = co_await fetchOnce(std::move(details), address);
  } catch (...) {
    mine->error = std::current_exception();
  }
  // Later requests fetch anew: they may find newer transactions.
  fetchesUnderWay().erase(key);

  mine->finished = true;
  Q_EMIT mine->done();
  if (mine->error) std::rethrow_exception(mine->error);
  // A copy made here: the task would move from what it is given, and those waiting are resumed
  // only later.
  ops::IsoDataList payments = mine->payments;
  co_return payments;
}

QCoro::Task<std::string> routeBody(electrum::ClientDetails details, Route route,
                                   std::string address) {
  // Decoding an address costs the square of its length: text longer than any address is
  // refused before anything reads it.
  if (address.size() > kLongestAddress)
    throw Error("Not an address: " + std::to_string(address.size()) +
                " characters, longer than any address");
  const ops::IsoDataList payments = co_await sharedFetch(std::move(details), address);
  if (route == Route::json) co_return jsonBody(payments);
  std::vector<std::string> leftOut;
  std::string body = xmlBody(payments, &leftOut);
  if (!leftOut.empty()) {
    constexpr size_t kNamed = 20;
    std::string line =
        "Left out of the XML of " + diagnostics::quote(address) + ", without a document: ";
    for (size_t i = 0; i < leftOut.size() && i < kNamed; ++i)
      line += (i ? ", " : "") + diagnostics::quote(leftOut[i], 64);
    if (leftOut.size() > kNamed)
      line += " and " + std::to_string(leftOut.size() - kNamed) + " more";
    qCWarning(logging::lcApi).noquote() << QString::fromStdString(line);
  }
  co_return body;
}

bool isLoopbackHost(std::string_view host) {
  std::string_view name;
  std::string_view rest;
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    rest = host.substr(close + 1);
    return name == "[::1]" && isPort(rest);
  }
  const size_t colon = host.find(':');
  name = host.substr(0, colon);
  rest = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  return (equalsIgnoringCase(name, "localhost") || name == "127.0.0.1") && isPort(rest);
}

}  // namespace pellar::api

#include "routes.moc"
