// key new / key info / sign: account keys and signatures from a terminal. Nothing is stored.
#include <iostream>
#include <string>

#include "cli/command.h"
#include "core/chain/ecpair.h"
#include "core/chain/networks.h"
#include "core/chain/payments/p2pkh.h"
#include "core/chain/script.h"
#include "core/chain/wallet.h"
#include "core/crypto/hex.h"

namespace {

// The WIF argument, or one line of standard input when it is "-" (keeps the key out of the
// process list and the shell history).
std::string wifArgument(const pellar::cli::Args& a, size_t index) {
  std::string text = a.at(index, "WIF");
  if (text != "-") return text;
  std::string line;
  std::getline(std::cin, line);
  // getline drops the newline but leaves the carriage return of a CRLF line, and pasted text may
  // end in blanks; none of these belong to a WIF. Only the end is trimmed, and the empty() test
  // comes first because back() on an empty string is undefined. Empty input therefore gives an
  // empty string.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.pop_back();
  return line;
}

// The P2PKH address of the pair's public key, on the network networkType() returns, which is also
// the network the callers' WIF is read for.
std::string addressOf(const pellar::ECPair& pair) {
  return pellar::payments::P2PKH::fromPublicKey(pair.publicKey())
      .address(pellar::constants::networkType());
}

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"key", "new"},
    "key new",
    "make a random account key and print its WIF, address and public key (nothing is stored)",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(0);
      pellar::Wallet wallet = pellar::Wallet::random(pellar::constants::networkType());
      // The wallet object ends with this command, so the printed WIF is what the user must keep to
      // use the address again.
      pellar::cli::printJson({{"wif", wallet.wif()},
                              {"address", wallet.address()},
                              {"publicKey", pellar::hex::encode(wallet.keyPair().publicKey())}});
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"key", "info"},
    "key info WIF|-",
    "print the address, public key and compression of a WIF key ('-' reads it from stdin)",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      auto pair = pellar::ECPair::fromWIF(wifArgument(a, 0), pellar::constants::networkType());
      pellar::cli::printJson({{"address", addressOf(pair)},
                              {"publicKey", pellar::hex::encode(pair.publicKey())},
                              {"compressed", pair.compressed()}});
      return 0;
    }});

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"sign"},
    "sign HASH_HEX WIF|-",
    "sign a 32-byte hash: the 64-byte signature r||s and its DER form with hash type 1",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(2);
      pellar::Bytes hash = pellar::hex::decode(a.at(0, "HASH_HEX"));
      // The WIF is the second word here, so its index is 1; with "-" only the key comes from
      // standard input and the hash stays on the command line.
      auto pair = pellar::ECPair::fromWIF(wifArgument(a, 1), pellar::constants::networkType());
      // The bytes are signed as given, with no hashing here, so the caller must have hashed the
      // message already.
      pellar::Bytes signature = pair.sign(hash);
      pellar::cli::printJson(
          {{"signature", pellar::hex::encode(signature)},
           {"der", pellar::hex::encode(pellar::script::encodeSignature(signature, 1))}});
      return 0;
    }});

}  // namespace
