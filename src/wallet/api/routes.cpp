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
#include <zlib.h>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/iso/xml_writer.h"
#include "wallet/api/freed_memory.h"
#include "wallet/electrum/electrum_client.h"
#include "wallet/logging/logging.h"
#include "wallet/records/boxes.h"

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

// A payment's document as an element under the gathered root, or none when it has no
// document that parses.
std::optional<std::string> xmlPiece(const records::IsoDataRecord& p) {
  if (p.xmlData.empty()) return std::nullopt;
  try {
    // The document gathered alone, without the root's lines around it.
    const std::string gathered = xml::gatherDocuments({p.xmlData}, "root");
    constexpr std::string_view kOpen = "<root>\n", kClose = "\n</root>";
    if (gathered.size() > kOpen.size() + kClose.size() && gathered.starts_with(kOpen) &&
        gathered.ends_with(kClose))
      return gathered.substr(kOpen.size(), gathered.size() - kOpen.size() - kClose.size());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::string jsonBody(const ops::IsoDataList& payments) {
  // Byte for byte what one object {"success":true,"data":[...]} dumps to.
  std::string body = R"({"success":true,"data":[)";
  for (size_t i = 0; i < payments.size(); ++i) {
    if (i) body += ',';
    payments[i]->appendJson(body);
  }
  body += "]}";
  return body;
}

std::string xmlBody(const ops::IsoDataList& payments, std::vector<std::string>* leftOut) {
  // Anyone can send a payment whose payload builds no document: it is left out rather than
  // making the address's whole XML unservable.
  std::string body = "<root>\n";
  bool any = false;
  for (const auto& payment : payments) {
    const std::optional<std::string> piece = xmlPiece(*payment);
    if (!piece) {
      if (leftOut) leftOut->push_back(payment->txid);
      continue;
    }
    body += *piece;
    body += '\n';
    any = true;
  }
  if (!any) return "<root/>";
  body += "</root>";
  return body;
}

const char* contentType(Route route) {
  return route == Route::json ? "application/json" : "application/xml";
}

namespace {

// One fetch of an address, and what it ended with; the requests that came while it ran wait
// for it instead of fetching again. The bodies made of its list are made once for them all.
class SharedFetch : public QObject {
  Q_OBJECT

 public:
  bool finished = false;
  ops::CachedPayments found;
  std::exception_ptr error;
  std::optional<std::string> json, xml;
  std::vector<std::string> leftOut;
  bool keptInKeyOrder = false;  // the bodies a later request would make were kept

 Q_SIGNALS:
  void done();
};

// A finished body as it is kept between requests. A large one is kept deflated: an address's
// XML is made of the same few element names over and over, and deflated it takes about a
// tenth of the memory; inflating it back costs far less than making it anew. A small one is
// kept as it is, since it saves little and is asked for most often.
class KeptBody {
 public:
  static constexpr size_t kDeflatedFrom = 64u << 10;

  explicit KeptBody(const std::string& body) : size_(body.size()) {
    if (body.size() >= kDeflatedFrom && deflateFrom(body)) return;
    stored_ = body;
    deflated_ = false;
  }

  // The body, byte for byte as it was given.
  std::string text() const {
    if (!deflated_) return stored_;
    std::string body(size_, '\0');
    uLongf length = static_cast<uLongf>(size_);
    const int status = uncompress(reinterpret_cast<Bytef*>(body.data()), &length,
                                  reinterpret_cast<const Bytef*>(stored_.data()),
                                  static_cast<uLong>(stored_.size()));
    // Only this process wrote what it inflates, so a failure is a fault in it, not bad input.
    if (status != Z_OK || length != size_)
      throw Error("A kept answer of the API could not be inflated (zlib status " +
                  std::to_string(status) + ")");
    return body;
  }

  // What it takes in memory.
  size_t bytes() const { return stored_.size(); }
  bool deflated() const { return deflated_; }

 private:
  bool deflateFrom(const std::string& body) {
    uLongf length = compressBound(static_cast<uLong>(body.size()));
    std::string out(length, '\0');
    // Level 1: several times faster than the default for the repetitive text of a body, and
    // the memory it saves is nearly the same.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                  1) != Z_OK ||
        length >= body.size())
      return false;
    out.resize(length);
    out.shrink_to_fit();
    stored_ = std::move(out);
    deflated_ = true;
    return true;
  }

  std::string stored_;
  size_t size_ = 0;
  bool deflated_ = false;
};

// The bodies of the addresses asked for, each made of one version of the address's cache: a
// request whose fetch reads nothing new and finds the cache at that version is answered with
// them, without the payments being read back from their box. Bounded in the bytes they take:
// past the limit the other addresses' bodies are dropped.
class KeptBodies {
 public:
  static constexpr size_t kLimitBytes = 32u << 20;

  struct Bodies {
    uint64_t version = 0;
    std::optional<KeptBody> json, xml;
    std::vector<std::string> leftOut;  // of the XML body
    size_t bytes() const {
      size_t n = (json ? json->bytes() : 0) + (xml ? xml->bytes() : 0);
      for (const auto& t : leftOut) n += t.size();
      return n;
    }
  };

  uint64_t versionOf(const std::string& address) const {
    auto found = kept_.find(address);
    return found == kept_.end() ? 0 : found->second.version;
  }

  // The bodies of `address` at `version`, or nullptr.
  const Bodies* find(const std::string& address, uint64_t version) const {
    auto found = kept_.find(address);
    return found != kept_.end() && found->second.version == version ? &found->second : nullptr;
  }

  // Keeps a body of `address` made of cache version `version`.
  void keep(const std::string& address, uint64_t version, Route route, const std::string& body,
            const std::vector<std::string>& leftOut) {
    Bodies& b = kept_[address];
    if (b.version != version) b = Bodies{version, std::nullopt, std::nullopt, {}};
    bytes_ -= std::min(bytes_, b.bytes());
    if (route == Route::json) {
      b.json.emplace(body);
    } else {
      b.xml.emplace(body);
      b.leftOut = leftOut;
    }
    const size_t size = b.bytes();
    if (size > kLimitBytes) {
      kept_.erase(address);
      return;
    }
    if (bytes_ + size > kLimitBytes) {
      Bodies mine = std::move(b);
      kept_.clear();
      kept_.emplace(address, std::move(mine));
      bytes_ = 0;
    }
    bytes_ += size;
  }

 private:
  std::unordered_map<std::string, Bodies> kept_;
  size_t bytes_ = 0;
};

KeptBodies& keptBodies() {
  static KeptBodies kept;
  return kept;
}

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
  static constexpr size_t kIdlePerServer = 64;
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

// The number of payments from which a fetch that read transactions may have left its
// connection's buffers large.
constexpr size_t kLargeFetch = 50;

QCoro::Task<ops::CachedPayments> fetchOnce(electrum::ClientDetails details, std::string address,
                                           uint64_t known) {
  const std::string server = serverKey(details);
  std::unique_ptr<electrum::PellarElectrumClient> client = pool().take(server);
  const bool reused = client != nullptr;
  if (!client) client = co_await electrum::PellarElectrumClient::connect(details);
  ops::CachedPayments payments;
  std::exception_ptr error;
  try {
    payments = co_await ops::getIsoTransactionIfChanged(*client, address, known);
  } catch (...) {
    error = std::current_exception();
  }
  if (error && reused && client->isClosed()) {
    // The server closed the kept connection meanwhile: once more on a new one.
    error = nullptr;
    client = co_await electrum::PellarElectrumClient::connect(details);
    try {
      payments = co_await ops::getIsoTransactionIfChanged(*client, address, known);
    } catch (...) {
      error = std::current_exception();
    }
  }
  if (error) {
    client->close();
    std::rethrow_exception(error);
  }
  // A connection that read the transactions of a large address is closed rather than kept:
  // its TLS buffers keep the size of the largest answer it read (about 0.8 KB per payment of
  // a first fetch), while a kept connection only serves the small calls of cached addresses.
  if (payments.fetched && payments.payments && payments.payments->size() >= kLargeFetch) {
    client->close();
    co_return payments;
  }
  pool().give(server, std::move(client));
  co_return payments;
}

// The payments of `address` from one connection to `details` and one fetch (which updates the
// cache). A call made while a fetch of the same address from the same server is under way
// waits for that one and gets its outcome (or its error) instead of fetching again.
QCoro::Task<std::shared_ptr<SharedFetch>> sharedFetch(electrum::ClientDetails details,
                                                      std::string address, uint64_t known) {
  const std::string key =
      details.host.toStdString() + ":" + std::to_string(details.port) + "/" + address;
  auto& fetches = fetchesUnderWay();
  if (!sharing) {
    auto alone = std::make_shared<SharedFetch>();
    alone->found = co_await fetchOnce(std::move(details), address, known);
    alone->finished = true;
    if (alone->found.fetched) releaseFreedMemorySoon();
    co_return alone;
  }
  if (auto found = fetches.find(key); found != fetches.end()) {
    const std::shared_ptr<SharedFetch> joined = found->second;
    if (!joined->finished) co_await qCoro(joined.get(), &SharedFetch::done);
    if (joined->error) std::rethrow_exception(joined->error);
    co_return joined;
  }
  auto mine = std::make_shared<SharedFetch>();
  fetches.emplace(key, mine);
  try {
    mine->found = co_await fetchOnce(std::move(details), address, known);
  } catch (...) {
    mine->error = std::current_exception();
  }
  if (mine->found.fetched) releaseFreedMemorySoon();
  // Later requests fetch anew: they may find newer transactions.
  fetchesUnderWay().erase(key);

  mine->finished = true;
  Q_EMIT mine->done();
  if (mine->error) std::rethrow_exception(mine->error);
  co_return mine;
}

// `payments` in the order of their box's keys, when they are the whole of the group of
// `address` at cache version `version` (each the record stored under one of its members):
// what a later request reads back. None otherwise.
std::optional<ops::IsoDataList> asCached(const ops::IsoDataList& payments,
                                         const std::string& address, uint64_t version) {
  const store::Box& box = records::isoDataBox().box();
  if (box.version(address) != version) return std::nullopt;
  const std::vector<store::Box::Member> members = box.members(address);
  if (members.size() != payments.size()) return std::nullopt;
  for (const auto& p : payments)
    if (!p || p->box() != &box || !p->key()) return std::nullopt;
  ops::IsoDataList sorted = payments;
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return store::KeyLess()(*a->key(), *b->key()); });
  for (size_t i = 0; i < sorted.size(); ++i)
    if (!(*sorted[i]->key() == *members[i].key)) return std::nullopt;
  return sorted;
}

// The body of `route` for what `fetch` found: the kept body when the cache is unchanged, else
// one made of the list (once for all the requests that shared the fetch), kept when the list
// is in the box's order.
std::string bodyOf(SharedFetch& fetch, const std::string& address, Route route,
                   std::vector<std::string>& leftOut) {
  KeptBodies& kept = keptBodies();
  if (!fetch.found.payments) {
    if (const auto* bodies = kept.find(address, fetch.found.version)) {
      const auto& body = route == Route::json ? bodies->json : bodies->xml;
      if (body) {
        leftOut = bodies->leftOut;
        // Inflating a large body takes memory of its size, which the allocator keeps once
        // freed: it is given back once the requests are answered.
        if (body->deflated()) releaseFreedMemorySoon();
        return body->text();
      }
    }
    // The kept body was dropped or replaced meanwhile: the cache as it is now.
    fetch.found.version = records::isoDataBox().box().version(address);
    fetch.found.payments = ops::getAllIsoData(address);
  }
  auto& made = route == Route::json ? fetch.json : fetch.xml;
  if (!made) {
    std::vector<std::string> left;
    made = route == Route::json ? jsonBody(*fetch.found.payments)
                                : xmlBody(*fetch.found.payments, &left);
    if (route == Route::xml) fetch.leftOut = std::move(left);
    if (!fetch.found.fetched) {
      kept.keep(address, fetch.found.version, route, *made, fetch.leftOut);
      // The payments were read back from their box for it: as after a fetch, what decoding
      // them took is given back once the requests are answered.
      releaseFreedMemorySoon();
    }
  }
  if (fetch.found.fetched && !fetch.keptInKeyOrder) {
    // The fetch's list puts the payments it read after the cached ones. While they are all in
    // memory, the bodies of the cache in key order are made and kept too: the next requests
    // are then answered without reading every payment back from the box, which costs more
    // time, and leaves more memory behind, than making both bodies now.
    fetch.keptInKeyOrder = true;
    if (auto cached = asCached(*fetch.found.payments, address, fetch.found.version)) {
      std::vector<std::string> left;
      const std::string xml = xmlBody(*cached, &left);
      kept.keep(address, fetch.found.version, Route::json, jsonBody(*cached), {});
      kept.keep(address, fetch.found.version, Route::xml, xml, left);
    }
  }
  if (route == Route::xml) leftOut = fetch.leftOut;
  return *made;
}

}  // namespace

void setFetchSharing(bool on) {
  sharing = on;
}

QCoro::Task<std::string> routeBody(electrum::ClientDetails details, Route route,
                                   std::string address) {
  // Decoding an address costs the square of its length: text longer than any address is
  // refused before anything reads it.
  if (address.size() > kLongestAddress)
    throw Error("Not an address: " + std::to_string(address.size()) +
                " characters, longer than any address");
  const uint64_t known = keptBodies().versionOf(address);
  const std::shared_ptr<SharedFetch> fetch =
      co_await sharedFetch(std::move(details), address, known);
  std::vector<std::string> leftOut;
  std::string body = bodyOf(*fetch, address, route, leftOut);
  if (route == Route::json) co_return body;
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
