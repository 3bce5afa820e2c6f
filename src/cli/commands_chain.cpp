// address script / tx decode: addresses and transactions of the chain.
#include "cli/command.h"
#include "core/chain/address.h"
#include "core/chain/networks.h"
#include "core/chain/transaction.h"
#include "core/crypto/hex.h"

namespace {

using nlohmann::ordered_json;

// An address that cannot be turned into a script leaves through an exception, before anything is
// printed.
PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"address", "script"},
    "address script ADDRESS",
    "the output script (hex) that pays ADDRESS on the Pellar network",
    {},
    [](const pellar::cli::Args& args) {
      args.expectAtMost(1);
      const std::string& address = args.at(0, "ADDRESS");
      ordered_json out;
      out["script"] = pellar::hex::encode(
          pellar::address::addressToOutputScript(address, pellar::constants::networkType()));
      pellar::cli::printJson(out);
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"tx", "decode"},
    "tx decode HEX",
    "the fields of a serialised transaction (input hashes in internal byte order)",
    {},
    [](const pellar::cli::Args& args) {
      args.expectAtMost(1);
      const auto tx = pellar::Transaction::fromHex(args.at(0, "HEX"));
      // The ordered type keeps insertion order, so the fields print in the order they are assigned
      // below.
      ordered_json out;
      out["txid"] = tx.getId();
      out["version"] = tx.version;
      out["time"] = tx.time;
      out["locktime"] = tx.locktime;
      // Set to an array up front, so that a transaction without inputs prints [] and not null.
      out["inputs"] = ordered_json::array();
      for (const auto& in : tx.inputs) {
        ordered_json item;
        // Encoded in stored order. Transaction ids are by convention shown byte-reversed, so a
        // hash printed here as 0102...ff is looked up as ff...0201.
        item["hash"] = pellar::hex::encode(in.hash);
        item["index"] = in.index;
        item["sequence"] = in.sequence;
        item["script"] = pellar::hex::encode(in.script);
        out["inputs"].push_back(std::move(item));
      }
      out["outputs"] = ordered_json::array();
      for (const auto& o : tx.outputs) {
        ordered_json item;
        // An output whose value is unset prints 0, the same as one that really carries zero.
        item["value"] = o.value.value_or(0);
        item["script"] = pellar::hex::encode(o.script);
        out["outputs"].push_back(std::move(item));
      }
      pellar::cli::printJson(out);
      return 0;
    }});

}  // namespace
