#!/usr/bin/env bash
# run_scripts_test.sh SOURCE_DIR PELLAR_DEVNET PELLARX_CLI
# The scripts behind `make run`: scripts/fund.sh against a real devnet over TLS, and
# scripts/run-wallet.sh with a real devnet and a stand-in desktop program that reports how it
# was started. Everything lives in a scratch folder; devnets listen on free loopback ports.
set -euo pipefail

source_dir=$(cd "$1" && pwd)
devnet_program=$2
cli=$3
fund=$source_dir/scripts/fund.sh
run_wallet=$source_dir/scripts/run-wallet.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/pellar-run-scripts-test.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
data=$XDG_DATA_HOME/pellar-devnet

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

new_address() { "$cli" key new | sed -n 's/.*"address": "\([^"]*\)".*/\1/p'; }
output_script() { "$cli" address script "$1" | sed -n 's/.*"script": "\([^"]*\)".*/\1/p'; }
# A transaction output as serialised: 8-byte little-endian amount, script length, script.
output_hex() {
  local units=$1 script=$2 le="" hex i
  hex=$(printf '%016x' "$units")
  for ((i = 14; i >= 0; i -= 2)); do le+=${hex:i:2}; done
  printf '%s%02x%s' "$le" $((${#script} / 2)) "$script"
}

# Starts a devnet on a free port in folder $1; sets devnet_port and devnet_cert.
start_devnet() {
  local dir=$1
  mkdir -p "$dir"
  "$devnet_program" --port 0 --cert-dir "$dir" --state "$dir/chain.json" --block-interval 0 \
    --exit-after 240 --quiet >"$dir/out.txt" 2>&1 </dev/null &
  pids+=($!)
  devnet_pid=$!
  for _ in $(seq 1 200); do
    grep -qs '^{"event":"ready"' "$dir/out.txt" && break
    sleep 0.1
  done
  devnet_port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$dir/out.txt")
  devnet_cert=$dir/cert.pem
  [ -n "$devnet_port" ] || { echo "FAIL: devnet did not start: $(cat "$dir/out.txt")" >&2; exit 1; }
}

# ---- fund.sh -----------------------------------------------------------------------------------
start_devnet "$work/devnet-a"
port_a=$devnet_port cert_a=$devnet_cert dir_a=$work/devnet-a
start_devnet "$work/devnet-b"
cert_b=$devnet_cert

address=$(new_address)
script=$(output_script "$address")
other=$(new_address)
# The same address with its last character changed: the checksum no longer matches.
last=${address: -1}
if [ "$last" = "A" ]; then swap=B; else swap=A; fi
broken=${address%?}$swap

# name | status | expected in the output | arguments
while IFS='|' read -r name want_status want_text args; do
  read -r -a argv <<<"$args"
  status=0
  "$fund" "${argv[@]}" >"$work/fund.out" 2>"$work/fund.err" || status=$?
  out=$(cat "$work/fund.out" "$work/fund.err")
  [ "$status" = "$want_status" ] || fail "fund.sh $name: exit status $status, not $want_status: $out"
  grep -qE -- "$want_text" <<<"$out" || fail "fund.sh $name: output \"$out\" does not match /$want_text/"
done <<EOF
pays an address|0|^[0-9a-f]{64}$|--port $port_a --cert $cert_a $address 2.5
default amount|0|^[0-9a-f]{64}$|--port=$port_a --cert=$cert_a $other
bad checksum|1|did not pay: .*$broken|--port $port_a --cert $cert_a $broken 1
zero coins|1|did not pay: amount 0 must be above 0|--port $port_a --cert $cert_a $address 0
seven decimals|2|not a number of coins|--port $port_a --cert $cert_a $address 1.1234567
quote in address|2|not an address|--port $port_a --cert $cert_a ab\"cdefghijklmnopqrstuvwxyz 1
another server's certificate|1|does not hold the certificate|--port $port_a --cert $cert_b $address 1
nothing listening|1|no answer from a devnet at 127.0.0.1:1|--port 1 --cert $cert_a $address 1
port out of range|2|from 1 to 65535|--port 70000 --cert $cert_a $address 1
no devnet of make run|1|ready.json is missing|$address 1
no address|2|usage|--port $port_a --cert $cert_a
EOF

# The payments are in the chain: 2.5 coins to the first address, the default 100 to the other.
grep -q "$(output_hex 2500000 "$script")" "$dir_a/chain.json" ||
  fail "fund.sh: the chain holds no output of 2.5 QTB to $address"
grep -q "$(output_hex 100000000 "$(output_script "$other")")" "$dir_a/chain.json" ||
  fail "fund.sh: the chain holds no output of 100 QTB to $other"

# Without --port and --cert: the devnet named by the ready line that run-wallet.sh keeps.
mkdir -p "$data"
cp "$dir_a/out.txt" "$data/ready.json"
sed -i "s#\"cert\":\"[^\"]*\"#\"cert\":\"$cert_a\"#" "$data/ready.json"
if txid=$("$fund" "$other" 3 2>&1); then
  grep -qE '^[0-9a-f]{64}$' <<<"$txid" || fail "fund.sh through the ready file printed \"$txid\""
  grep -q "$(output_hex 3000000 "$(output_script "$other")")" "$dir_a/chain.json" ||
    fail "fund.sh through the ready file: no output of 3 QTB in the chain"
else
  fail "fund.sh through the ready file failed: $txid"
fi
rm -rf "$data"

# ---- run-wallet.sh -----------------------------------------------------------------------------
# A build folder with the real devnet and a stand-in wallet that records its arguments and the
# devnet's files, waits until the chain holds the output named by $STUB_WAIT_FOR (when set)
# and ends with status $STUB_STATUS.
fake_build() {
  local b=$1
  mkdir -p "$b/src/devnet" "$b/src/host/data"
  ln -s "$(readlink -f "$devnet_program")" "$b/src/devnet/pellar-devnet"
  : >"$b/src/host/data/app.so"
  cat >"$b/src/host/pellarx" <<'STUB'
#!/usr/bin/env bash
data=$XDG_DATA_HOME/pellar-devnet
printf '%s\n' "$@" >"$STUB_RECORD.args"
cp "$data/ready.json" "$STUB_RECORD.ready"
cp "$data/devnet.pid" "$STUB_RECORD.pid"
if [ -n "${STUB_WAIT_FOR:-}" ]; then
  for _ in $(seq 1 200); do
    grep -q "$STUB_WAIT_FOR" "$data/chain.json" 2>/dev/null && break
    sleep 0.1
  done
fi
exit "${STUB_STATUS:-0}"
STUB
  chmod +x "$b/src/host/pellarx"
}
fake_build "$work/build"

# Missing pieces and no display: the script says what is wrong and starts nothing.
while IFS='|' read -r name remove display want_text; do
  b=$work/build-$RANDOM
  fake_build "$b"
  [ -n "$remove" ] && rm -f "$b/$remove"
  status=0
  DISPLAY=$display WAYLAND_DISPLAY="" "$run_wallet" "$b" </dev/null >"$work/rw.out" 2>&1 || status=$?
  [ "$status" = 1 ] || fail "run-wallet.sh $name: exit status $status, not 1"
  grep -q -- "$want_text" "$work/rw.out" || fail "run-wallet.sh $name: said \"$(cat "$work/rw.out")\""
  [ ! -e "$data" ] || fail "run-wallet.sh $name: made $data"
  rm -rf "$b"
done <<EOF
no desktop program|src/host/pellarx|:99|pellarx, the desktop program
no application library|src/host/data/app.so|:99|app.so, the application library
no devnet|src/devnet/pellar-devnet|:99|pellar-devnet, the local chain
no display||| xvfb-run -a
EOF

# A run: the devnet starts, the wallet gets its host, port and certificate and the options
# given after the build folder, an address typed on the input is paid, and when the wallet
# ends the devnet is stopped and the wallet's status is the script's.
address=$(new_address)
paid=$(output_hex 7000000 "$(output_script "$address")")
status=0
printf '%s 7\n' "$address" | STUB_RECORD=$work/run1 STUB_WAIT_FOR=$paid STUB_STATUS=3 \
  PELLAR_DEVNET_PORT=0 DISPLAY=:99 "$run_wallet" "$work/build" --home "$work/docs" >"$work/run1.out" 2>&1 ||
  status=$?
[ "$status" = 3 ] || fail "run-wallet.sh: exit status $status, not the wallet's 3: $(cat "$work/run1.out")"
if [ -f "$work/run1.args" ]; then
  ready=$(cat "$work/run1.ready")
  port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' <<<"$ready")
  expected=$(printf '%s\n' --electrum-host 127.0.0.1 --electrum-port "$port" --electrum-cert "$data/cert.pem" \
    --home "$work/docs")
  [ "$(cat "$work/run1.args")" = "$expected" ] ||
    fail "run-wallet.sh started the wallet with: $(tr '\n' ' ' <"$work/run1.args")"
  pid=$(cat "$work/run1.pid")
  if kill -0 "$pid" 2>/dev/null; then
    fail "run-wallet.sh left its devnet (pid $pid) running"
    pids+=("$pid")
  fi
else
  fail "run-wallet.sh did not start the wallet: $(cat "$work/run1.out")"
fi
grep -q "Paid 7 QTB to $address in transaction [0-9a-f]\{64\}" "$work/run1.out" ||
  fail "run-wallet.sh did not pay the typed address: $(cat "$work/run1.out")"
grep -q "$paid" "$data/chain.json" || fail "run-wallet.sh: the chain file holds no output of 7 QTB"
[ ! -e "$data/devnet.pid" ] && [ ! -e "$data/ready.json" ] ||
  fail "run-wallet.sh left its pid or ready file behind"

# The next run goes on with the same chain and certificate.
fingerprint1=$(sed -n 's/.*"fingerprint":"\([^"]*\)".*/\1/p' "$work/run1.ready")
status=0
STUB_RECORD=$work/run2 PELLAR_DEVNET_PORT=0 DISPLAY=:99 "$run_wallet" "$work/build" </dev/null \
  >"$work/run2.out" 2>&1 || status=$?
[ "$status" = 0 ] || fail "run-wallet.sh second run: exit status $status: $(cat "$work/run2.out")"
if [ -f "$work/run2.ready" ]; then
  height=$(sed -n 's/.*"height":\([0-9]*\).*/\1/p' "$work/run2.ready")
  [ "${height:-0}" -ge 1 ] || fail "run-wallet.sh second run: the chain starts again at height $height"
  pid=$(cat "$work/run2.pid")
  if kill -0 "$pid" 2>/dev/null; then
    fail "run-wallet.sh second run left its devnet (pid $pid) running"
    pids+=("$pid")
  fi
  fingerprint2=$(sed -n 's/.*"fingerprint":"\([^"]*\)".*/\1/p' "$work/run2.ready")
  [ "$fingerprint1" = "$fingerprint2" ] || fail "run-wallet.sh second run: the certificate changed"
else
  fail "run-wallet.sh second run did not start the wallet: $(cat "$work/run2.out")"
fi

# A devnet of an earlier run still going: it is left alone and no second one is started.
start_devnet "$work/devnet-c"
mkdir -p "$data"
echo "$devnet_pid" >"$data/devnet.pid"
status=0
DISPLAY=:99 PELLAR_DEVNET_PORT=0 STUB_RECORD=$work/run3 "$run_wallet" "$work/build" </dev/null \
  >"$work/run3.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "run-wallet.sh beside a running devnet: exit status $status"
grep -q "still running (pid $devnet_pid)" "$work/run3.out" ||
  fail "run-wallet.sh beside a running devnet said: $(cat "$work/run3.out")"
kill -0 "$devnet_pid" 2>/dev/null || fail "run-wallet.sh stopped a devnet it did not start"
[ ! -e "$work/run3.args" ] || fail "run-wallet.sh started the wallet beside a running devnet"
rm -f "$data/devnet.pid"

# A port already taken: the devnet's own reason is shown and the wallet is not started.
status=0
DISPLAY=:99 PELLAR_DEVNET_PORT=$devnet_port STUB_RECORD=$work/run4 "$run_wallet" "$work/build" \
  </dev/null >"$work/run4.out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "run-wallet.sh on a taken port: exit status $status"
grep -q "pellar-devnet did not start" "$work/run4.out" ||
  fail "run-wallet.sh on a taken port said: $(cat "$work/run4.out")"
[ ! -e "$work/run4.args" ] || fail "run-wallet.sh started the wallet without a devnet"
[ ! -e "$data/devnet.pid" ] || fail "run-wallet.sh left a pid file after the devnet failed"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "run scripts checked"
