#!/usr/bin/env bash
# run-wallet.sh [BUILD] [WALLET OPTIONS...]          (what `make run` calls, after the build)
# Starts pellar-devnet in the background with its chain and certificate kept in the user's
# data folder, waits for its ready line, then starts the desktop program against it in the
# user's session. When the wallet ends, the devnet it started is stopped (by its pid).
# While the wallet runs, an address typed here (one a line, optionally followed by a number
# of coins) is paid by the devnet: that is how a new account gets its first coins.
#
# Environment: PELLAR_DEVNET_PORT (default 50002; 0 picks a free port), PELLAR_FAUCET_COINS
# (default 100), PELLAR_FUND_COINS (default 100), PELLAR_BLOCK_INTERVAL (seconds, default 2).
# Wallet options (such as --home DIR) are passed on to the program.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
[ $# -gt 0 ] && shift
devnet=$build/src/devnet/pellar-devnet
wallet=$build/src/host/pellarx
library=$build/src/host/data/app.so

port=${PELLAR_DEVNET_PORT:-50002}
faucet=${PELLAR_FAUCET_COINS:-100}
fund_coins=${PELLAR_FUND_COINS:-100}
block_interval=${PELLAR_BLOCK_INTERVAL:-2}

missing=()
[ -x "$devnet" ] || missing+=("pellar-devnet, the local chain ($devnet)")
[ -x "$wallet" ] || missing+=("pellarx, the desktop program ($wallet)")
[ -f "$library" ] || missing+=("app.so, the application library ($library)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "Cannot start the wallet: not built yet:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  if [ -x "$build/src/cli/pellarx-cli" ]; then
    echo "Available now: $build/src/cli/pellarx-cli --help" >&2
  fi
  exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<EOF
No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the wallet has no screen to open
its window on. Run \`make run\` from a terminal of your desktop session, or on a virtual X
screen:

  xvfb-run -a -s "-screen 0 1366x768x24" make run

The wallet keeps its keys in the Secret Service of the session's D-Bus. Where the session
has none (a plain SSH login, a container), a throwaway one can be started around it; its
keyring and home folder, with every account made in them, are removed when it ends:

  xvfb-run -a -s "-screen 0 1366x768x24" scripts/with-secret-service.sh make run
EOF
  exit 1
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/bus" ]; then
  echo "Note: no D-Bus session bus is reachable, so the wallet cannot reach a Secret Service" \
    "to keep its keys in (see scripts/with-secret-service.sh)." >&2
fi

# The devnet's own default certificate folder, which is also the certificate the wallet
# accepts by default: "pellar-devnet" in the user's data folder.
data_home=${XDG_DATA_HOME:-}
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
data=$data_home/pellar-devnet
mkdir -p "$data"
chmod 700 "$data"
log=$data/devnet.log
pid_file=$data/devnet.pid
ready_file=$data/ready.json

if [ -f "$pid_file" ]; then
  old=$(cat "$pid_file")
  if [[ "$old" =~ ^[0-9]+$ ]] && kill -0 "$old" 2>/dev/null &&
     [ "$(cat "/proc/$old/comm" 2>/dev/null)" = "pellar-devnet" ]; then
    echo "A devnet started by an earlier \`make run\` is still running (pid $old); end that" \
      "wallet first, or stop the devnet with: kill $old" >&2
    exit 1
  fi
  rm -f "$pid_file" "$ready_file"
fi

devnet_pid=""
wallet_pid=""
ready=""
stop() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$wallet_pid" ] && kill -0 "$wallet_pid" 2>/dev/null; then
    kill "$wallet_pid" 2>/dev/null || true
    wait "$wallet_pid" 2>/dev/null || true
  fi
  # Ctrl-C reaches the devnet too, which then stops by itself.
  if [ -n "$devnet_pid" ]; then
    kill "$devnet_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$devnet_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$devnet_pid" 2>/dev/null; then kill -KILL "$devnet_pid" 2>/dev/null || true; fi
    wait "$devnet_pid" 2>/dev/null || true
    [ -z "$ready" ] || echo "Devnet stopped; its chain is kept in $data/chain.json for the next run."
  fi
  rm -f "$pid_file" "$ready_file"
  exit "$status"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$devnet" --port "$port" --cert-dir "$data" --state "$data/chain.json" --faucet "$faucet" \
  --block-interval "$block_interval" >"$log" 2>&1 </dev/null &
devnet_pid=$!
echo "$devnet_pid" >"$pid_file"

for _ in $(seq 1 300); do
  ready=$(grep -m 1 '^{"event":"ready"' "$log" || true)
  [ -n "$ready" ] && break
  if ! kill -0 "$devnet_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "pellar-devnet did not start:" >&2
  tail -n 5 "$log" >&2
  echo "(PELLAR_DEVNET_PORT picks another port, 0 a free one.)" >&2
  exit 1
fi
printf '%s\n' "$ready" >"$ready_file"
host=$(sed -n 's/.*"host":"\([^"]*\)".*/\1/p' <<<"$ready")
port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' <<<"$ready")
cert=$(sed -n 's/.*"cert":"\([^"]*\)".*/\1/p' <<<"$ready")
height=$(sed -n 's/.*"height":\([0-9]*\).*/\1/p' <<<"$ready")

echo "Devnet ready on $host:$port at height $height (log: $log)."
echo "Starting the wallet: $wallet --electrum-host $host --electrum-port $port --electrum-cert $cert $*"
echo "To fund an account, type its address here and press Enter (or run: scripts/fund.sh ADDRESS [COINS])."
"$wallet" --electrum-host "$host" --electrum-port "$port" --electrum-cert "$cert" "$@" </dev/null &
wallet_pid=$!

fund() {
  local address=$1 coins=${2:-$fund_coins} txid
  if txid=$("$here/fund.sh" --port "$port" --cert "$cert" "$address" "$coins"); then
    echo "Paid $coins QTB to $address in transaction $txid."
  fi
}

# Lines typed while the wallet runs; at the end of the input only the wallet is waited for.
while kill -0 "$wallet_pid" 2>/dev/null; do
  line=""
  if IFS= read -r -t 1 line; then
    read -r -a words <<<"$line" || true
    if [ ${#words[@]} -ge 1 ]; then fund "${words[0]}" "${words[1]:-}"; fi
  elif [ $? -le 128 ]; then
    break
  fi
done
status=0
wait "$wallet_pid" || status=$?
wallet_pid=""
echo "The wallet ended (exit status $status)."
exit "$status"
