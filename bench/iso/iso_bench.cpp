// Encoding, decoding and the document of a full USER payment: every field the USER form sends,
// with stored details for all four of its institutions.
#include <benchmark/benchmark.h>

#include "core/iso/iso_data.h"
#include "core/iso/payload.h"

namespace {

using pellar::iso::DataMain;
using pellar::iso::IsoData;
using pellar::iso::Json;

// Address and txid are constants, so that payload and document have the same length in each run
// and the byte counters can be compared.
const char* kAddress = "PXsW9r2bQeXk3J8bQeXk3J8bQeXk3J8b";
const char* kTxid = "3f1c9ad2b7e4f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f";

Json fullUserPayment() {
  const std::string t = "CdtTrfTxInf.";
  Json data = {{t + "Dbtr.Nm", "Alice Example"},
               {t + "DbtrAcct.Id.IBAN", "DE89370400440532013000"},
               {t + "DbtrAgt.FinInstnId.BICFI", "DEUTDEFF"},
               {t + "InstgAgt.FinInstnId.BICFI", "INGBNL2A"},
               {t + "RmtInf.Ustrd", "Invoice 2024-001, part 2 of 3, due on receipt of goods"},
               {t + "IntrBkSttlmAmt", "1500000000"},
               {t + "Cdtr.Nm", "Bob Sample"},
               {t + "CdtrAcct.Id.IBAN", "GB29NWBK60161331926819"},
               {t + "CdtrAgt.FinInstnId.BICFI", "NWBKGB2LXXX"},
               {t + "InstdAgt.FinInstnId.BICFI", "BARCGB22"},
               {t + "InstrForNxtAgt.InstrInf", "Pay within 30 days of the invoice date please"}};
  // Adds five details to each of the four institutions, under the same prefix as its BICFI above:
  // 11 fields become 31.
  for (const char* party : {"DbtrAgt", "InstgAgt", "CdtrAgt", "InstdAgt"}) {
    std::string base = t + party + ".FinInstnId.";
    data[base + "Nm"] = "Example Institution of " + std::string(party);
    data[base + "PstlAdr.AdrLine"] = "1 Example Square, Floor 12";
    data[base + "PstlAdr.PstCd"] = "60325";
    data[base + "PstlAdr.DstrctNm"] = "Frankfurt am Main";
    data[base + "PstlAdr.Ctry"] = "DE";
  }
  return data;
}

// The field list is built once outside the loop; an iteration covers the whole way from the list
// to the raw bytes.
void BM_EncodeFullUserPayment(benchmark::State& state) {
  Json data = fullUserPayment();
  size_t bytes = 0;
  for (auto _ : state) {
    DataMain payload = DataMain::fromDataList(data, 8, kAddress);
    bytes = payload.rawData.size();
    benchmark::DoNotOptimize(payload);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeFullUserPayment);

void BM_DecodeFullUserPayment(benchmark::State& state) {
  // Encoded once up front, so that the loop decodes the same bytes each time and no encoding is
  // counted.
  auto raw = DataMain::fromDataList(fullUserPayment(), 8, kAddress).rawData;
  for (auto _ : state) {
    DataMain payload = DataMain::fromHex(raw);
    benchmark::DoNotOptimize(payload);
  }
  // Counts the encoded payload's bytes, not the decoded fields, so the reported throughput is
  // payload read per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_DecodeFullUserPayment);

void BM_DocumentOfFullUserPayment(benchmark::State& state) {
  // Encoding and decoding again before the loop gives a payload in the state in which one read
  // from raw bytes would be, and keeps both steps out of the measured time.
  DataMain payload =
      DataMain::fromHex(DataMain::fromDataList(fullUserPayment(), 8, kAddress).rawData);
  size_t length = 0;
  for (auto _ : state) {
    // The payload is a named object that the next iteration needs again, so it is not moved into
    // the record; the benchmark below leaves this step out.
    IsoData iso(payload, true, kTxid, 1704067200, 812345, kAddress);
    length = iso.xmlData.size();
    benchmark::DoNotOptimize(iso);
  }
  state.counters["document_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_DocumentOfFullUserPayment);

// The document alone, without the copy of the payload that the record above takes.
void BM_BuildDocumentOfFullUserPayment(benchmark::State& state) {
  // The same decoded payload as above, so the difference between the two results is what the
  // record costs beyond its document.
  DataMain payload =
      DataMain::fromHex(DataMain::fromDataList(fullUserPayment(), 8, kAddress).rawData);
  for (auto _ : state) {
    std::string document = pellar::iso::buildXmlDocument(payload, kTxid, 1704067200);
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_BuildDocumentOfFullUserPayment);

// A payment that fits in an OP_RETURN output: an amount and a short remittance text.
void BM_BuildDocumentOfShortPayment(benchmark::State& state) {
  // Two fields in place of the 31 of the full form: set beside the benchmark above, this shows how
  // the document's cost depends on the number of fields.
  const Json fields = {{"CdtTrfTxInf.RmtInf.Ustrd", "Invoice 2024-117 for goods delivered, t"},
                       {"CdtTrfTxInf.IntrBkSttlmAmt", "1000"}};
  DataMain payload = DataMain::fromHex(DataMain::fromDataList(fields, 8, kAddress).rawData);
  for (auto _ : state) {
    std::string document = pellar::iso::buildXmlDocument(payload, kTxid, 1704067200);
    benchmark::DoNotOptimize(document);
  }
  state.counters["payload_bytes"] = static_cast<double>(payload.rawData.size());
}
BENCHMARK(BM_BuildDocumentOfShortPayment);

// Decoding a payload found on chain and building its document, as the fetch does per payment.
void BM_DecodeAndDocument(benchmark::State& state) {
  // Only the raw bytes are made ahead; unlike in the document benchmarks above, decoding belongs
  // to the measured work here.
  auto raw = DataMain::fromDataList(fullUserPayment(), 8, kAddress).rawData;
  for (auto _ : state) {
    // The decoded payload goes in as a temporary, since each iteration makes its own and nothing
    // uses it afterwards.
    IsoData iso(DataMain::fromHex(raw), true, kTxid, 1704067200, 812345, kAddress);
    benchmark::DoNotOptimize(iso);
  }
}
BENCHMARK(BM_DecodeAndDocument);

}  // namespace

BENCHMARK_MAIN();
