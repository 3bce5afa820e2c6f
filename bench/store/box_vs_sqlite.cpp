// The box store beside SQLite on the same data, in one run:
//   1. one bulk put of N records the size of a stored payment (one SQLite transaction);
//   2. reopen and load everything into memory, in key order;
//   3. 1,000 single durable puts (or one a record when there are fewer records).
// Both sides store the same encoded values, sync to the disk the same way (SQLite in WAL mode
// with synchronous=FULL) and build the same in-memory map when loading. Figures are the median
// of a few runs with a warm page cache.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/iso/iso_data.h"
#include "core/store/box_store.h"
#include "core/store/codec.h"
#include "support/any_record.h"

namespace {

using namespace pellar::store;
using Clock = std::chrono::steady_clock;

// Records with any fields, the payment's layout (type 4, its payload type 5), without the
// wallet's typed records, whose conversion would cost both sides the same.
template <int N>
using Fields = pellar::store::test::AnyRecord<N>;

// Gives the SQLite side its codec types. The ids 4 and 5 must stay the same as in the BoxStore
// overload below, or the two sides would no longer store the same encoded records.
void registerTypes(TypeRegistry& r) {
  r.add<Fields<4>>(4);
  r.add<Fields<5>>(5);
}
void registerTypes(BoxStore& s) {
  s.registerAdapter<Fields<4>>(4);
  s.registerAdapter<Fields<5>>(5);
}

// Converts recursively: an object becomes a Map of key and value pairs in the order items() yields
// them. Whatever is not an object, string, integer or boolean, such as an array, a fraction or
// null, becomes an empty Value.
Value fromJson(const pellar::iso::Json& j) {
  if (j.is_object()) {
    Map m;
    for (const auto& [k, v] : j.items()) m.emplace_back(Value(k), fromJson(v));
    return Value(std::move(m));
  }
  if (j.is_string()) return Value(j.get<std::string>());
  if (j.is_number_integer()) return Value(j.get<int64_t>());
  if (j.is_boolean()) return Value(j.get<bool>());
  return Value();
}

// Each character uses the low four bits of one draw, so a 64-digit id takes 64 draws and the
// sequence depends only on the generator's seed.
std::string randomHex(std::mt19937_64& rng, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s(n, '0');
  for (auto& c : s) c = digits[rng() & 15];
  return s;
}

// A USER payment of typical size: debtor and creditor with agents, accounts, addresses and a
// remittance text, with its XML document.
pellar::iso::IsoData samplePayment() {
  pellar::iso::Json fields = {
      {"CdtTrfTxInf.IntrBkSttlmAmt", "1250"},
      {"CdtTrfTxInf.InstgAgt.FinInstnId.BICFI", "BANKDEFFXXX"},
      {"CdtTrfTxInf.InstdAgt.FinInstnId.BICFI", "BANKFRPPXXX"},
      {"CdtTrfTxInf.Dbtr.Nm", "Alice Example GmbH"},
      {"CdtTrfTxInf.Dbtr.PstlAdr.StrtNm", "Hauptstrasse 12"},
      {"CdtTrfTxInf.Dbtr.PstlAdr.PstCd", "60311"},
      {"CdtTrfTxInf.Dbtr.PstlAdr.TwnNm", "Frankfurt am Main"},
      {"CdtTrfTxInf.Dbtr.PstlAdr.Ctry", "DE"},
      {"CdtTrfTxInf.DbtrAcct.Id.IBAN", "DE89370400440532013000"},
      {"CdtTrfTxInf.DbtrAgt.FinInstnId.BICFI", "BANKDEFFXXX"},
      {"CdtTrfTxInf.CdtrAgt.FinInstnId.BICFI", "BANKFRPPXXX"},
      {"CdtTrfTxInf.Cdtr.Nm", "Bob Exemple SARL"},
      {"CdtTrfTxInf.Cdtr.PstlAdr.StrtNm", "Rue de la Paix 3"},
      {"CdtTrfTxInf.Cdtr.PstlAdr.PstCd", "75002"},
      {"CdtTrfTxInf.Cdtr.PstlAdr.TwnNm", "Paris"},
      {"CdtTrfTxInf.Cdtr.PstlAdr.Ctry", "FR"},
      {"CdtTrfTxInf.CdtrAcct.Id.IBAN", "FR1420041010050500013M02606"},
      {"CdtTrfTxInf.RmtInf.Ustrd", "Invoice 2024-00017, order 88812, thank you"},
  };
  auto data = pellar::iso::DataMain::fromDataList(fields, 8, "DAbc12xyzPQRSTuvwxYZ123456789abcd");
  return pellar::iso::IsoData(data, true, std::string(64, 'a'), 1704067200, 812345,
                              "DAbc12xyzPQRSTuvwxYZ123456789abcd");
}

struct Workload {
  std::vector<std::string> keys;
  std::vector<Value> values;
  // Size of the first record alone, not of the whole set; run() multiplies it by the record count
  // for the total it prints.
  size_t bytes = 0;  // encoded
};

// Needs n of at least 1, because the first value is encoded at the end to get the size; positive()
// ensures this for the command line. The fixed seed gives the same keys in every run of the
// program.
Workload makeWorkload(size_t n, const TypeRegistry& registry) {
  std::mt19937_64 rng(42);
  auto p = samplePayment();
  // Template for the payload part, converted from JSON once; the loop below takes its fields for
  // every payment instead of converting again.
  Value payload(std::make_shared<Fields<5>>(FieldList{{0, fromJson(p.data.data())},
                                                      {1, fromJson(p.data.dottedData())},
                                                      {2, Value(p.data.rawData)},
                                                      {3, Value(p.data.version)},
                                                      {4, Value(p.data.pacsType)},
                                                      {5, Value(p.data.receiverTy)}}));
  Workload w;
  w.keys.reserve(n);
  w.values.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string txid = randomHex(rng, 64);
    std::string xml = p.xmlData;
    // Writes the first ten digits of the id over the ten characters after the tag, whose own
    // length is the 7 added here. The XML thus differs between records while its length stays the
    // same. The sample document must contain the tag with at least ten characters after it.
    std::copy(txid.begin(), txid.begin() + 10,
              xml.begin() + static_cast<long>(xml.find("<MsgId>") + 7));
    // The fields go into a new payload record for each payment, so the payments do not all point
    // to one record object.
    FieldList payloadFields = (*payload.as<RecordPtr>())->toFields();
    // Fields 1, 3 and 4 vary with the index: for i = 7 they are false, 1704067207 and 812347, as 7
    // / 3 is 2. Three neighbouring records therefore share each value of field 4.
    w.values.emplace_back(std::make_shared<Fields<4>>(
        FieldList{{0, Value(std::make_shared<Fields<5>>(std::move(payloadFields)))},
                  {1, Value(i % 2 == 0)},
                  {2, Value(txid)},
                  {3, Value(static_cast<int64_t>(1704067200 + i))},
                  {4, Value(static_cast<int64_t>(812345 + i / 3))},
                  {5, Value(std::move(xml))},
                  {6, Value(p.address)}}));
    // Moved only now, because the XML and field 2 above still needed the text. The key equals
    // field 2 of its record.
    w.keys.push_back(std::move(txid));
  }
  w.bytes = encodeValue(w.values[0], registry).size();
  return w;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Counts just what runs inside f; callers keep setup and teardown out of the figure by leaving
// them outside the lambda.
double timed(const std::function<void()>& f) {
  auto t0 = Clock::now();
  f();
  return seconds(Clock::now() - t0);
}

// Accepts DONE and ROW as well as OK, so it serves both sqlite3_exec and sqlite3_step. It must run
// before another call on the same connection, since sqlite3_errmsg describes the latest one.
void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

sqlite3* openDb(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  check(sqlite3_open(file.c_str(), &db), db, "open");
  // The journal mode is kept in the database file, but synchronous belongs to the connection and
  // has to be set at every open.
  check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                     nullptr),
        db, "pragma");
  check(
      sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS box (key TEXT PRIMARY KEY, value BLOB NOT NULL)",
                   nullptr, nullptr, nullptr),
      db, "create");
  return db;
}

// Encodes inside the caller's timed section, so encoding counts towards SQLite's time. Without an
// open transaction, each call commits on its own; bulkSqlite wraps its calls in BEGIN and COMMIT.
// The caller's buffer is reused to avoid an allocation per record.
void sqlitePut(sqlite3* db, sqlite3_stmt* st, const std::string& key, const Value& v,
               const TypeRegistry& r, pellar::Bytes& buf) {
  buf.clear();
  encodeValue(v, r, buf);
  // SQLITE_STATIC means SQLite takes no copy, so key and buf must stay unchanged until the step
  // below is done. Parameters count from 1.
  sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_blob(st, 2, buf.data(), static_cast<int>(buf.size()), SQLITE_STATIC);
  check(sqlite3_step(st), db, "insert");
  // A statement that has been stepped must be reset before new values can be bound to it.
  sqlite3_reset(st);
}

double bulkBox(const std::filesystem::path& dir, const Workload& w) {
  BoxStore s(dir, [](std::string_view) {});
  registerTypes(s);
  Box& box = s.openBox("bench");
  std::vector<std::pair<Key, Value>> entries;
  entries.reserve(w.keys.size());
  // The copies are made before the clock starts, and the timed call then moves them into the box.
  for (size_t i = 0; i < w.keys.size(); ++i) entries.emplace_back(Key(w.keys[i]), w.values[i]);
  return timed([&] { box.putAll(std::move(entries)); });
}

double loadBox(const std::filesystem::path& dir, const Workload& w) {
  size_t seen = 0;
  // Timed to the end of the load; tearing the values down afterwards is not part of it.
  std::unique_ptr<BoxStore> loaded;
  double t = timed([&] {
    loaded = std::make_unique<BoxStore>(dir, [](std::string_view) {});
    registerTypes(*loaded);
    Box& box = loaded->openBox("bench");
    // Adds 1 for each value that is a record, so the check below catches missing entries as well
    // as values of another kind.
    for (const auto& [k, e] : box.entries()) seen += e.value.is<RecordPtr>();
  });
  if (seen != w.keys.size()) std::exit(2);
  return t;
}

// How many single puts the third step makes: 1,000, never more than there are records.
size_t singlePuts(const Workload& w) {
  return std::min<size_t>(1000, w.keys.size());
}

double singleBox(const std::filesystem::path& dir, const Workload& w) {
  BoxStore s(dir, [](std::string_view) {});
  registerTypes(s);
  // A box of its own, so these puts do not go into the one filled by the bulk step.
  Box& box = s.openBox("single");
  return timed([&] {
    for (size_t i = 0; i < singlePuts(w); ++i) box.put(Key(w.keys[i]), w.values[i]);
  });
}

double bulkSqlite(const std::filesystem::path& dir, const Workload& w,
                  const TypeRegistry& registry) {
  pellar::Bytes buf;
  sqlite3* db = openDb(dir / "bench.db");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO box (key, value) VALUES (?, ?)", -1, &st, nullptr);
  double t = timed([&] {
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    for (size_t i = 0; i < w.keys.size(); ++i)
      sqlitePut(db, st, w.keys[i], w.values[i], registry, buf);
    // The commit belongs inside the timing, as this is where the transaction is synced to disk.
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  });
  // The statement has to be finalized first: sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return t;
}

double loadSqlite(const std::filesystem::path& dir, const Workload& w,
                  const TypeRegistry& registry) {
  // Declared outside the lambda so that freeing the map is not timed, as in loadBox.
  std::map<Key, Value, KeyLess> loaded;
  double t = timed([&] {
    sqlite3* db = openDb(dir / "bench.db");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM box ORDER BY key", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The column pointers hold only until the next step, so the key is copied and the value
      // decoded within this turn of the loop.
      std::string key(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      static_cast<size_t>(sqlite3_column_bytes(st, 0)));
      auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
      pellar::ByteView bytes(blob, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
      // Rows arrive in key order, so the end is the right place for each new entry and the hint
      // saves a search of the map. A wrong hint would cost time, not correctness.
      loaded.emplace_hint(loaded.end(), Key(std::move(key)), decodeValue(bytes, registry));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  });
  if (loaded.size() != w.keys.size()) std::exit(2);
  return t;
}

// Rows only: what SQLite itself costs, without building the values.
double rowsSqlite(const std::filesystem::path& dir) {
  return timed([&] {
    sqlite3* db = openDb(dir / "bench.db");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM box ORDER BY key", -1, &st, nullptr);
    size_t total = 0;
    while (sqlite3_step(st) == SQLITE_ROW)
      total += static_cast<size_t>(sqlite3_column_bytes(st, 1));
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (total == 0) std::exit(2);
  });
}

double singleSqlite(const std::filesystem::path& dir, const Workload& w,
                    const TypeRegistry& registry) {
  pellar::Bytes buf;
  sqlite3* db = openDb(dir / "single.db");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO box (key, value) VALUES (?, ?)", -1, &st, nullptr);
  double t = timed([&] {
    // No BEGIN here: every insert is its own transaction with its own sync, which makes it
    // comparable to a single box put.
    for (size_t i = 0; i < singlePuts(w); ++i)
      sqlitePut(db, st, w.keys[i], w.values[i], registry, buf);
  });
  sqlite3_finalize(st);
  sqlite3_close(db);
  return t;
}

// Takes a copy, so the caller's order is kept. The list must not be empty. With an even count it
// gives the upper of the two middle values: six load times yield the fourth smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A whole positive number from the command line, or none.
std::optional<long> positive(const char* text) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Rejects text without digits, trailing characters as in "10k", overflow, and anything below 1.
  if (end == text || *end != '\0' || errno == ERANGE || value < 1) return std::nullopt;
  return value;
}

int run(size_t n, int runs) {
  TypeRegistry registry;
  registerTypes(registry);
  Workload w = makeWorkload(n, registry);
  std::printf("%zu records of %zu bytes encoded (%.1f MB), %d runs, median\n", n, w.bytes,
              static_cast<double>(n * w.bytes) / 1e6, runs);
  // The first letter is the side, box or SQLite; the second is the step: bulk, load, single, or
  // rows for SQLite alone.
  std::vector<double> bb, bl, bs, sb, sl, ss, sr;
  for (int i = 0; i < runs; ++i) {
    auto dir = std::filesystem::temp_directory_path() / ("pellar-bench-store-" + std::to_string(i));
    // The name depends only on the run's index, so files left by an interrupted run are cleared
    // before the bulk step.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Each step alternates which side goes first, so that neither always meets the warmer
    // heap and disk; the loads are taken twice each, interleaved.
    const bool boxFirst = i % 2 == 0;
    if (boxFirst) {
      bb.push_back(bulkBox(dir, w));
      sb.push_back(bulkSqlite(dir, w, registry));
    } else {
      sb.push_back(bulkSqlite(dir, w, registry));
      bb.push_back(bulkBox(dir, w));
    }
    for (int k = 0; k < 2; ++k) {
      // When the box goes first, the order is box, SQLite, SQLite, box; otherwise it is the
      // reverse. Each run adds two load times per side, so three runs give six.
      if (boxFirst == (k == 0)) {
        bl.push_back(loadBox(dir, w));
        sl.push_back(loadSqlite(dir, w, registry));
      } else {
        sl.push_back(loadSqlite(dir, w, registry));
        bl.push_back(loadBox(dir, w));
      }
    }
    sr.push_back(rowsSqlite(dir));
    if (boxFirst) {
      bs.push_back(singleBox(dir, w));
      ss.push_back(singleSqlite(dir, w, registry));
    } else {
      ss.push_back(singleSqlite(dir, w, registry));
      bs.push_back(singleBox(dir, w));
    }
    std::filesystem::remove_all(dir);
  }
  // The last column is SQLite's time divided by the box's: 0.5 s against 1.0 s prints 2.00, and a
  // figure above 1 means the box was faster.
  auto row = [](const char* what, double box, double sqlite) {
    std::printf("%-34s box %9.3f s   sqlite %9.3f s   sqlite/box %6.2f\n", what, box, sqlite,
                sqlite / box);
  };
  row("bulk put (one call / transaction)", median(bb), median(sb));
  row("reopen and load everything", median(bl), median(sl));
  std::printf("%-34s                    sqlite %9.3f s   (rows read, values not built)\n", "",
              median(sr));
  // Kept in a variable because row() takes a plain pointer to the text. The count drops below 1000
  // when there are fewer records.
  const std::string singles = std::to_string(singlePuts(w)) + " single durable puts";
  row(singles.c_str(), median(bs), median(ss));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing argument takes its default, while one that does not parse leaves the optional empty
  // and leads to the usage message below.
  const auto n = argc > 1 ? positive(argv[1]) : std::optional<long>(100000);
  const auto runs = argc > 2 ? positive(argv[2]) : std::optional<long>(3);
  if (argc > 3 || !n || !runs) {
    std::fprintf(stderr,
                 "usage: bench_store [RECORDS [RUNS]], each a whole number of at least 1\n");
    return 2;
  }
  return run(static_cast<size_t>(*n), static_cast<int>(*runs));
}
