#!/usr/bin/env bash
# fund.sh [--port N] [--cert FILE] ADDRESS [COINS]
# Pays COINS (default 100) to ADDRESS on a local pellar-devnet, in a block made at once, and
# prints the transaction id. The devnet's faucet pays only output scripts the chain has
# already seen, so a new account gets its first coins this way.
#
# Without --port and --cert it uses the devnet that `make run` started (scripts/run-wallet.sh
# keeps its ready line in the user's data folder while it runs). The call is JSON-RPC over
# TLS, and the server's certificate must be the devnet's own.
set -euo pipefail

usage() {
  echo "usage: $0 [--port N] [--cert FILE] ADDRESS [COINS]" >&2
  exit 2
}

data_home=${XDG_DATA_HOME:-}
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
ready_file="$data_home/pellar-devnet/ready.json"

port=""
cert=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --port) [ $# -ge 2 ] || usage; port=$2; shift 2 ;;
    --port=*) port=${1#--port=}; shift ;;
    --cert) [ $# -ge 2 ] || usage; cert=$2; shift 2 ;;
    --cert=*) cert=${1#--cert=}; shift ;;
    -h|--help) usage ;;
    -*) echo "unknown option \"$1\"" >&2; usage ;;
    *) args+=("$1"); shift ;;
  esac
done
[ ${#args[@]} -ge 1 ] && [ ${#args[@]} -le 2 ] || usage
address=${args[0]}
coins=${args[1]:-100}

# Only what an address or an amount can hold reaches the request text.
if ! [[ "$address" =~ ^[A-Za-z0-9]{20,100}$ ]]; then
  echo "\"$address\" is not an address (letters and digits only)" >&2
  exit 2
fi
if ! [[ "$coins" =~ ^[0-9]{1,10}(\.[0-9]{1,6})?$ ]]; then
  echo "\"$coins\" is not a number of coins (at most 6 decimals)" >&2
  exit 2
fi

if [ -z "$port" ] || [ -z "$cert" ]; then
  if [ ! -f "$ready_file" ]; then
    echo "no running devnet of \`make run\` ($ready_file is missing): start it with" \
      "\`make run\`, or give --port and --cert" >&2
    exit 1
  fi
  ready=$(head -n 1 "$ready_file")
  [ -n "$port" ] || port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' <<<"$ready")
  [ -n "$cert" ] || cert=$(sed -n 's/.*"cert":"\([^"]*\)".*/\1/p' <<<"$ready")
fi
if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "the devnet's port must be a number from 1 to 65535, not \"$port\"" >&2
  exit 2
fi
if [ ! -r "$cert" ]; then
  echo "the devnet's certificate $cert cannot be read" >&2
  exit 1
fi
command -v openssl >/dev/null || { echo "openssl is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

errors=$(mktemp "${TMPDIR:-/tmp}/pellar-fund.XXXXXX")
tls_pid=""
cleanup() {
  if [ -n "$tls_pid" ] && kill -0 "$tls_pid" 2>/dev/null; then kill "$tls_pid" 2>/dev/null || true; fi
  rm -f "$errors"
}
trap cleanup EXIT

# The server keeps the connection open, so the client is ended by its pid once the answer
# line is in.
coproc TLS {
  exec openssl s_client -quiet -connect "127.0.0.1:$port" -CAfile "$cert" -verify_ip 127.0.0.1 \
    -verify_return_error 2>"$errors"
}
tls_pid=$TLS_PID
printf '{"jsonrpc":"2.0","id":1,"method":"devnet.fund","params":["%s","%s"]}\n' "$address" "$coins" \
  >&"${TLS[1]}"
answer=""
IFS= read -r -t 20 answer <&"${TLS[0]}" || true

txid=$(sed -n 's/.*"result":"\([0-9a-f]\{64\}\)".*/\1/p' <<<"$answer")
if [ -n "$txid" ]; then
  echo "$txid"
  exit 0
fi
if [ -z "$answer" ]; then
  if grep -q '^verify error' "$errors"; then
    echo "the server at 127.0.0.1:$port does not hold the certificate $cert" >&2
  else
    echo "no answer from a devnet at 127.0.0.1:$port:" >&2
    grep -v '^depth=\|^verify return:' "$errors" | tail -n 3 >&2 || true
  fi
  exit 1
fi
message=$(sed -n 's/.*"message":"\(\([^"\\]\|\\.\)*\)".*/\1/p' <<<"$answer")
echo "the devnet did not pay: ${message:-$answer}" >&2
exit 1
