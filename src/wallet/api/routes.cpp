#include "wallet/api/routes.h"

#include <algorithm>
#include <cctype>

#include <iostream>

#include "core/common/diagnostics.h"
#include "core/common/error.h"
#include "core/iso/xml_writer.h"
#include "wallet/electrum/electrum_client.h"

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

std::string jsonBody(const ops::IsoDataList& payments) {
  iso::Json data = iso::Json::array();
  for (const auto& payment : payments) data.push_back(payment->toJson());
  iso::Json body = iso::Json::object();
  body["success"] = true;
  body["data"] = std::move(data);
  return body.dump();
}

std::string xmlBody(const ops::IsoDataList& payments, std::vector<std::string>* leftOut) {
  std::vector<std::string> documents;
  documents.reserve(payments.size());
  for (const auto& payment : payments) {
    // Anyone can send a payment whose payload builds no document: it must not make the
    // address's whole XML unservable.
    bool readable = !payment->xmlData.empty();
    if (readable) {
      try {
        pugi::xml_document parsed;
        xml::parse(payment->xmlData, parsed);
      } catch (const std::exception&) {
        readable = false;
      }
    }
    if (readable)
      documents.push_back(payment->xmlData);
    else if (leftOut)
      leftOut->push_back(payment->txid);
  }
  return xml::gatherDocuments(documents, "root");
}

const char* contentType(Route route) {
  return route == Route::json ? "application/json" : "application/xml";
}

QCoro::Task<std::string> routeBody(electrum::ClientDetails details, Route route,
                                   std::string address) {
  // Decoding an address costs the square of its length: text longer than any address is
  // refused before anything reads it.
  if (address.size() > kLongestAddress)
    throw Error("Not an address: " + std::to_string(address.size()) +
                " characters, longer than any address");
  auto client = co_await electrum::PellarElectrumClient::connect(details);
  ops::IsoDataList payments;
  try {
    payments = co_await ops::getIsoTransaction(*client, address);
  } catch (...) {
    client->close();
    throw;
  }
  client->close();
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
    std::cerr << line << std::endl;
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
