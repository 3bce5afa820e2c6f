// The document and the pretty JSON form are written straight into text. Here they are checked
// against the plain construction, kept only in this test: build a DOM from the JSON, write it
// pretty, parse that text back (twice: the header skeleton and the payload), put the parts
// together and write the result compact. Random inputs lean towards what the rules single
// out: whitespace runs, characters that need escaping, the element names the document looks
// for, lists, numbers, and now and then a fault.
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/iso/data_identifiers.h"
#include "core/iso/iso_data.h"
#include "core/iso/text.h"
#include "core/iso/xml_writer.h"

namespace pellar::iso {
namespace {

// ---- The plain construction -------------------------------------------------------------

std::string referenceScalar(const Json& value) {
  // A string gives its own bytes, without the quotes dump() would put around it. Other scalars
  // take their JSON spelling, so true becomes "true" and null becomes "null".
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// Works by recursion. An object adds one child element per key, a scalar adds one text node, and
// an array adds no element of its own: its items go to the same parent, so {"a":[1,2]} puts the
// two texts "1" and "2" inside a.
void referenceElement(pugi::xml_node parent, const Json& value) {
  if (value.is_object()) {
    for (const auto& [name, child] : value.items()) {
      if (!xml::isName(name)) throw Error("not an XML element name: " + name);
      referenceElement(parent.append_child(name.c_str()), child);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) referenceElement(parent, item);
  } else {
    std::string text = referenceScalar(value);
    // set_value() reads a C string and would stop at the first NUL, so "A\0B" would quietly become
    // "A". The check has to come before the node is filled.
    if (text.find('\0') != std::string::npos)
      throw Error("character U+0000 cannot be written in an XML document");
    parent.append_child(pugi::node_pcdata).set_value(text.c_str());
  }
}

// The document itself is the parent of the top level, so an object with two keys gives two root
// elements. That is not refused here; it comes out when referenceDocument parses the text back.
std::string referencePretty(const Json& value) {
  pugi::xml_document document;
  referenceElement(document, value);
  return xml::writePretty(document, "  ");
}

// pugixml returns a null node for a missing child and ignores what is later done to it. Throwing
// here keeps that from turning into a document with parts silently left out.
pugi::xml_node requireChild(const pugi::xml_node& parent, const char* name) {
  pugi::xml_node child = parent.child(name);
  if (!child) throw Error(std::string("the document has no ") + name + " element");
  return child;
}

// The order of the steps is part of the reference, because expectSame compares error messages. An
// input with several faults must report the one met first: with no time and a nine-character id,
// the error is about the time.
std::string referenceDocument(const DataMain& data, std::string_view txid,
                              std::optional<int64_t> time) {
  if (!time) throw Error("the transaction has no time");
  // The length is counted in characters, not bytes, and so is the prefix below. An id of eleven
  // two-byte characters is 22 bytes long, passes this check and is cut to ten characters.
  if (text::length(txid) < 10) throw Error("the transaction id is shorter than 10 characters");
  const bool bank = data.pacsType == 9;
  const char* message = bank ? "FICdtTrf" : "FIToFICstmrCdtTrf";
  const std::string shortId = text::prefix(txid, 10);
  // nlohmann turns a braced list of pairs that start with a string into an object, which gives the
  // nesting here. The transaction is an explicit empty object, so its element starts with no
  // content and is filled after the parse.
  Json skeleton = {{message,
                    {{"GrpHdr",
                      {{"MsgId", shortId},
                       {"CreDtTm", localDateTime(*time)},
                       {"NbOfTxs", 1},
                       {"SttlmInf", {{"SttlmMtd", "CLRG"}}}}},
                     {"CdtTrfTxInf", Json::object()}}}};
  pugi::xml_document header;
  xml::parse(referencePretty(Json::parse(skeleton.dump())), header);
  pugi::xml_document payload;
  // dump() throws the JSON library's own exception when a string is not UTF-8, which outcomeOf
  // marks as foreign. The header was parsed before this point, so a time that cannot be written is
  // reported ahead of any fault in the payload.
  xml::parse(referencePretty(Json::parse(data.data().dump())), payload);

  pugi::xml_node transaction = requireChild(requireChild(header, message), "CdtTrfTxInf");
  // append_child() returns the new node, so the chain goes down one level per call. The id is
  // added after the header was parsed and so misses the whitespace layout that MsgId went through.
  transaction.append_child("PmtId")
      .append_child("EndToEndId")
      .append_child(pugi::node_pcdata)
      .set_value(shortId.c_str());
  // The name of the payload's root is not checked; its element children are taken whatever it is
  // called. Text directly under the root, such as the line breaks of the pretty form or scalars
  // from a list, is skipped.
  for (const auto& child : payload.document_element().children()) {
    if (child.type() != pugi::node_element) continue;
    transaction.append_copy(child);
    // The charge bearer follows directly after an amount, and this happens per amount, so a
    // payload with two of them gets two ChrgBr elements. A ChrgBr from the payload is copied as
    // well and does not replace this one.
    if (!bank && std::string_view(child.name()) == "IntrBkSttlmAmt")
      transaction.append_child("ChrgBr").append_child(pugi::node_pcdata).set_value("SHAR");
  }
  // child() returns the first match, so with several amounts the currency attribute goes on the
  // first and the others stay without it.
  pugi::xml_node amount = transaction.child("IntrBkSttlmAmt");
  if (!amount) throw Error("the payload has no IntrBkSttlmAmt");
  amount.append_attribute("Ccy").set_value("QTB");

  pugi::xml_document out;
  pugi::xml_node document = out.append_child("Document");
  document.append_attribute("xmlns").set_value(
      bank ? "urn:iso:std:iso:20022:tech:xsd:pacs.009.001.10"
           : "urn:iso:std:iso:20022:tech:xsd:pacs.008.001.10");
  document.append_attribute("xmlns:xsi").set_value("http://www.w3.org/2001/XMLSchema-instance");
  // The copy takes along the whitespace nodes kept by the parse, and the compact writer adds none.
  // The result is therefore indented where it came from pretty text and run together where
  // elements were inserted by hand.
  document.append_copy(header.document_element());
  return xml::writeCompact(document);
}

// ---- Random inputs ----------------------------------------------------------------------

class Inputs {
 public:
  // A fixed seed repeats the same inputs on each run. All draws share one engine, so adding,
  // removing or reordering a single draw changes every input after it. The standard leaves the
  // distributions' algorithms open, so another standard library may give other inputs.
  explicit Inputs(uint64_t seed) : rng_(seed) {}

  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // Gives 0 to n - 1. The bound must be positive: with n = 0 the unsigned subtraction would wrap
  // to the largest size_t.
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  const std::string& pick(const std::vector<std::string>& v) { return v[below(v.size())]; }

  // `byteChars`: only characters U+0000 to U+00FF, as a payload carries.
  std::string text(bool byteChars = false) {
    static const std::vector<std::string> pieces = {"a",
                                                    "Zq",
                                                    "07",
                                                    " ",
                                                    "  ",
                                                    "\t",
                                                    "\n",
                                                    "\r",
                                                    "\r\n",
                                                    " \t ",
                                                    "&",
                                                    "<",
                                                    ">",
                                                    "\"",
                                                    "'",
                                                    "]]>",
                                                    "&amp;",
                                                    "\xc3\xa9" /* é */,
                                                    "\xc2\xa0" /* no-break space */,
                                                    "\xc2\x85" /* NEL */};
    static const std::vector<std::string> wide = {"\xe2\x80\xa8", "\xf0\x9f\x98\x80",
                                                  "\xef\xbf\xbd"};
    // The NUL is built with a length, because the literal "\0" would convert to an empty string.
    static const std::vector<std::string> faults = {"\x01",
                                                    "\x0b",
                                                    "\x1f",
                                                    std::string(1, '\0'),
                                                    "\xef\xbf\xbe" /* U+FFFE */,
                                                    "\xc3" /* cut short */,
                                                    "\xed\xa0\x80" /* surrogate */};
    std::string out;
    // Between zero and six pieces, so the empty string is among the results.
    for (size_t i = below(7); i > 0; --i) {
      if (chance(0.01)) {
        const std::string& fault = pick(faults);
        // The cast matters where char is signed: 0xed would be negative there and pass as less
        // than 0x80. With byteChars set, the control characters get through and the other faults
        // are dropped, which leaves the text one piece shorter.
        if (!byteChars || static_cast<unsigned char>(fault[0]) < 0x80) out += fault;
      } else if (!byteChars && chance(0.1)) {
        out += pick(wide);
      } else {
        out += pick(pieces);
      }
    }
    return out;
  }

  std::string name() {
    // The amount is listed twice to double its odds, so that an element with nested content or a
    // second amount deeper in the tree turns up often enough.
    static const std::vector<std::string> names = {"CdtTrfTxInf",
                                                   "IntrBkSttlmAmt",
                                                   "IntrBkSttlmAmt",
                                                   "ChrgBr",
                                                   "PmtId",
                                                   "EndToEndId",
                                                   "RmtInf",
                                                   "Ustrd",
                                                   "Dbtr",
                                                   "Nm",
                                                   "FinInstnId",
                                                   "GrpHdr",
                                                   "a",
                                                   "x:y",
                                                   "_u",
                                                   "\xc3\xa9t\xc3\xa9",
                                                   "a-b.c9"};
    static const std::vector<std::string> bad = {"", "1a", "a b", "a<b", "\xff", "\xc3\x97"};
    return chance(0.01) ? pick(bad) : pick(names);
  }

  Json scalar() {
    switch (below(9)) {
      case 0:
        return static_cast<int64_t>(below(2000)) - 1000;
      case 1:
        // Values near the top of the unsigned range, which would turn negative if they were
        // written through a signed 64-bit integer.
        return std::numeric_limits<uint64_t>::max() - below(10);
      case 2:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      case 3:
        return chance(0.5);
      case 4:
        return nullptr;
      default:
        return text();
    }
  }

  Json value(int depth) {
    // At depth 0 the kind is fixed to 2 and the list branch below asks for a positive depth, so a
    // scalar comes out. This is what ends the recursion.
    const size_t kind = depth <= 0 ? 2 : below(6);
    if (kind < 2) {
      Json object = Json::object();
      // A name drawn twice overwrites the earlier entry, so the object can hold fewer members than
      // the loop has rounds.
      for (size_t i = below(5); i > 0; --i) object[name()] = value(depth - 1);
      return object;
    }
    if (kind == 2 && depth > 0 && chance(0.3)) {
      Json list = Json::array();
      for (size_t i = below(4); i > 0; --i)
        list.push_back(chance(0.5) ? value(depth - 1) : scalar());
      return list;
    }
    return scalar();
  }

  // A nested element map: mostly one transaction element holding an amount.
  Json payloadTree() {
    Json root = Json::object();
    // An empty map has no root element, one of the failures the test requires to be reached.
    if (chance(0.04)) return root;
    // A group header beside the transaction makes two roots, and the document is then refused.
    if (chance(0.05)) root["GrpHdr"] = value(2);
    Json transaction = Json::object();
    for (size_t i = below(6); i > 0; --i) transaction[name()] = value(3);
    // In the remaining cases an amount is present just when name() happened to draw it, which
    // leads to the missing-amount error.
    if (chance(0.85)) transaction["IntrBkSttlmAmt"] = chance(0.5) ? Json(text()) : scalar();
    if (chance(0.05))  // a list: several amounts, texts between the elements
      transaction = Json::array({transaction, scalar(), {{"IntrBkSttlmAmt", scalar()}}});
    root[chance(0.95) ? "CdtTrfTxInf" : name()] = chance(0.05) ? value(2) : transaction;
    if (chance(0.03)) root[name()] = value(1);
    return root;
  }

  // What the decoder gives for a random choice of the version-3 fields.
  DataMain decodedPayment(int pacsType) {
    const auto& set = pacsType == 9 ? dataIdentifiersV3Bank() : dataIdentifiersV3User();
    Json fields = Json::object();
    for (const auto& [path, id] : set.byPath) {
      // rfind with position 0 tests for a prefix. The group header paths are kept rare because a
      // single one beside the transaction adds a second root, and few decoded payments would then
      // give a document.
      if (!chance(path.rfind("GrpHdr", 0) == 0 ? 0.01 : 0.25)) continue;
      fields[path] = id.type == DataType::number ? std::to_string(below(1000000)) : text(true);
    }
    if (chance(0.9)) fields["CdtTrfTxInf.IntrBkSttlmAmt"] = std::to_string(1 + below(999999));
    // Encodes the fields and decodes the resulting hex again, so the comparison runs on a decoded
    // payload and not on the map built above.
    return DataMain::fromHex(DataMain::fromDataList(fields, pacsType, "PXsW9r2bQeXk3J8b").rawData);
  }

  std::string txid() {
    static const std::string hex =
        "3f1c9ad2b7e4f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f";
    switch (below(12)) {
      case 0:
        return text() + hex;
      case 1:
        // Nine characters, one below the minimum.
        return hex.substr(0, 9);
      case 2:  // eleven two-byte characters
        return "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
               "\xc3\xa9";
      case 3:
        // The first ten characters are two spaces, "a&b<c", CR, LF and tab, so the prefix ends in
        // whitespace and contains characters to escape.
        return "  a&b<c\r\n\td" + hex;
      case 4:
        // Ten whitespace characters stand before the digits, so the shortened id is blank and the
        // message id loses its whole text.
        return " \t\n\r      " + hex;
      default:
        return hex;
    }
  }

  std::optional<int64_t> time() {
    switch (below(20)) {
      case 0:
        return std::nullopt;
      case 1:
        return INT64_MAX;
      default:
        // Seconds from 1970 up to the end of 2099 in UTC.
        return static_cast<int64_t>(below(4102444800));
    }
  }

 private:
  std::mt19937_64 rng_;
};

// ---- The comparison ---------------------------------------------------------------------

// A text, or why there is none. `foreign`: the error was not the project's own (the plain
// construction lets the JSON library's error for text that is not UTF-8 through).
struct Outcome {
  std::string text;
  std::optional<std::string> error;
  bool foreign = false;
};

// Handlers are tried in order, so the project's Error is taken first and leaves foreign false;
// other standard exceptions reach the second handler. When build() throws, the assignment does not
// happen and text stays empty.
template <typename Build>
Outcome outcomeOf(Build&& build) {
  Outcome outcome;
  try {
    outcome.text = build();
  } catch (const Error& e) {
    outcome.error = e.what();
  } catch (const std::exception& e) {
    outcome.error = e.what();
    outcome.foreign = true;
  }
  return outcome;
}

void expectSame(const Outcome& reference, const Outcome& direct) {
  if (reference.foreign) {
    // The same inputs fail, now with the project's own error.
    EXPECT_TRUE(direct.error.has_value() && !direct.foreign) << direct.text;
    return;
  }
  // Error and text are both compared: two failures must carry the same message, and a failure on
  // one side alone shows up as a missing error on the other.
  EXPECT_EQ(direct.error, reference.error);
  EXPECT_EQ(direct.text, reference.text);
}

// A zone with a half-hour offset, so that the creation time is not the UTC one.
class DocumentReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied, because setenv() may invalidate the pointer getenv() returned. An unset
    // variable leaves oldZone_ empty, which differs from one set to "".
    if (const char* old = std::getenv("TZ")) oldZone_ = old;
    // POSIX zones count the offset westwards, so -5:30 means local time is five and a half hours
    // ahead of UTC. tzset() makes the C library read the new value.
    setenv("TZ", "<+0530>-5:30", 1);
    tzset();
  }
  void TearDown() override {
    if (oldZone_)
      setenv("TZ", oldZone_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> oldZone_;
};

TEST_F(DocumentReferenceTest, GeneratedPaymentsGiveTheSameDocumentOrTheSameError) {
  Inputs in(20240101);
  std::map<std::string, int> outcomes;  // what the inputs reached, to show they reach far
  for (int i = 0; i < 2500; ++i) {
    DataMain data;
    if (i % 3 == 0) {
      // Every third input comes from the decoder. Multiples of three alternate between even and
      // odd, so i = 0 gives type 8, i = 3 gives type 9, and both types are covered equally.
      data = in.decodedPayment(i % 2 ? 9 : 8);
    } else {
      data.setViews(in.payloadTree(), Json::object());
      data.pacsType = in.chance(0.5) ? 9 : 8;
    }
    const std::string txid = in.txid();
    const auto time = in.time();
    // The id and the time were drawn once beforehand, so both builders work on identical input.
    const Outcome reference = outcomeOf([&] { return referenceDocument(data, txid, time); });
    const Outcome direct = outcomeOf([&] { return buildXmlDocument(data, txid, time); });
    expectSame(reference, direct);
    // The constructor is expected to swallow the failure and leave xmlData empty, where
    // buildXmlDocument throws.
    IsoData iso(data, true, txid, time, std::nullopt, "PXsW9r2bQeXk3J8b");
    EXPECT_EQ(iso.xmlData, reference.error ? "" : reference.text);
    if (HasFailure()) {  // the first input that differs is enough to go on
      // The replace handler keeps dump() from throwing on text that is not UTF-8, and the ASCII
      // form makes invisible characters readable in the failure message.
      ADD_FAILURE() << "case " << i << ": "
                    << data.data().dump(-1, ' ', true, Json::error_handler_t::replace) << " txid "
                    << Json(txid).dump(-1, ' ', true, Json::error_handler_t::replace);
      return;
    }
    ++outcomes[reference.foreign ? "foreign" : reference.error.value_or("document")];
  }
  // Guards against a generator change that stops reaching a failure. operator[] inserts 0 for a
  // message that did not occur, so its check fails and names it.
  for (const char* reached :
       {"document", "the transaction has no time",
        "the transaction id is shorter than 10 characters",
        "the XML text holds more than one root element", "the XML text holds no root element",
        "the payload has no IntrBkSttlmAmt",
        "character U+0000 cannot be written in an XML document"})
    EXPECT_GT(outcomes[reached], 0) << reached;
  // Two builders that fail alike would also agree, so a good share of the 2500 inputs must give
  // real documents.
  EXPECT_GT(outcomes["document"], 1000);
}

TEST_F(DocumentReferenceTest, GeneratedValuesGiveTheSamePrettyText) {
  Inputs in(77);
  int written = 0;
  for (int i = 0; i < 2500; ++i) {
    const Json value = in.value(4);
    const Outcome reference = outcomeOf([&] { return referencePretty(value); });
    // The value goes in as a DOM, so this covers the writer alone, with any kind of value at the
    // top level, not just an object.
    expectSame(reference, outcomeOf([&] { return jsonValueToXml(value); }));
    if (HasFailure()) {
      ADD_FAILURE() << value.dump(-1, ' ', true, Json::error_handler_t::replace);
      return;
    }
    // An empty object or list succeeds with an empty text; such trivial matches are not counted.
    if (!reference.error && !reference.text.empty()) ++written;
  }
  EXPECT_GT(written, 1000);
}

}  // namespace
}  // namespace pellar::iso
