#pragma once

// What the local HTTP API answers, apart from the HTTP server: the bodies of its two routes
// and the check of the Host header. The command line prints the same bodies.

#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "wallet/electrum/client_details.h"
#include "wallet/ops/fetch.h"

namespace pellar::api {

enum class Route { json, xml };

// {"success":true,"data":[...]} with each payment's JSON form, compact, keys in this order.
std::string jsonBody(const ops::IsoDataList& payments);

// One document whose root element `root` holds a copy of each payment's document element,
// pretty with one tab per level. A payment whose document is empty or does not parse is left
// out, and its txid added to `leftOut`.
std::string xmlBody(const ops::IsoDataList& payments, std::vector<std::string>* leftOut = nullptr);

// No address is longer (a segwit address has at most 90 characters).
inline constexpr size_t kLongestAddress = 90;

// Off: every request's fetch is its own, none shared with simultaneous requests for the same
// address (to measure the fetch against its bare Electrum calls).
void setFetchSharing(bool on);

// The body of a route for `address` from one connection to `details` and one fetch (which
// updates the cache). A request made while a fetch of the same address from the same server
// is under way waits for that one and is answered with its outcome (or its error). When the
// fetch reads nothing new, the body kept for the address's cache is given again. An address
// longer than any address is refused before anything else. Throws the connection's or the fetch's
// error. The XML route writes a console line naming the payments it left out.
QCoro::Task<std::string> routeBody(electrum::ClientDetails details, Route route,
                                   std::string address);

// "application/json" or "application/xml".
const char* contentType(Route route);

// Whether a Host header names this machine's loopback: localhost, 127.0.0.1 or [::1], with
// any port or none (names compared without regard to case). Anything else is what a web page
// reaching the API through DNS rebinding would send.
bool isLoopbackHost(std::string_view host);

}  // namespace pellar::api
