#!/usr/bin/env bash
# deb_test.sh BUILD_DIR VERSION
# Makes the .deb with cpack in a scratch folder, unpacks it with dpkg -x and checks what a
# Debian 12 machine would get: the installed layout, links that resolve inside the package,
# a valid desktop entry with its icon, ELF files that find every library through the system
# or their own folder, a Depends line that names the package of each of those libraries and
# of those loaded at run time, and the programs themselves running from the unpacked tree.
set -euo pipefail

build=$(cd "$1" && pwd)
version=$2
prefix=/opt/pellarx

work=$(mktemp -d "${TMPDIR:-/tmp}/pellar-deb-test.XXXXXX")
devnet_pid=""
cleanup() {
  if [ -n "$devnet_pid" ] && kill -0 "$devnet_pid" 2>/dev/null; then
    kill "$devnet_pid" 2>/dev/null || true
    wait "$devnet_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Nothing the programs write may land in the user's folders.
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# ---- the package -----------------------------------------------------------------------------
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  echo "FAIL: cpack did not make the package" >&2
  exit 1
fi
shopt -s nullglob
debs=("$work"/out/*.deb)
shopt -u nullglob
if [ ${#debs[@]} -ne 1 ]; then
  echo "FAIL: cpack made ${#debs[@]} .deb files, not one: ${debs[*]:-}" >&2
  exit 1
fi
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "pellarx_${version}_${arch}.deb" ] ||
  fail "package file is $(basename "$deb"), not pellarx_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
while read -r name expected; do
  got=$(field "$name")
  [ "$got" = "$expected" ] || fail "control field $name is \"$got\", not \"$expected\""
done <<EOF
Package pellarx
Version $version
Architecture $arch
EOF
[ -n "$(field Maintainer)" ] || fail "control field Maintainer is empty"
[ -n "$(field Description)" ] || fail "control field Description is empty"

# Package names of the Depends line, without versions or alternatives' operators.
depends=$(field Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
has_dependency() { grep -qx "$1" <<<"$depends"; }

root=$work/root
dpkg -x "$deb" "$root"

# ---- layout ----------------------------------------------------------------------------------
while read -r kind path; do
  case "$kind" in
    exe) [ -f "$root$path" ] && [ -x "$root$path" ] || fail "$path is missing or not executable" ;;
    file) [ -f "$root$path" ] || fail "$path is missing" ;;
    link) [ -L "$root$path" ] || fail "$path is not a link" ;;
  esac
done <<EOF
exe  $prefix/bin/pellarx
file $prefix/bin/data/app.so
exe  $prefix/bin/pellarx-cli
exe  $prefix/bin/pellar-devnet
file $prefix/share/applications/pellarx.desktop
file $prefix/share/icons/hicolor/48x48/apps/pellarx.png
file $prefix/share/icons/hicolor/scalable/apps/pellarx.svg
link /usr/bin/pellarx
link /usr/bin/pellarx-cli
link /usr/bin/pellar-devnet
link /usr/share/applications/pellarx.desktop
link /usr/share/icons/hicolor/48x48/apps/pellarx.png
EOF

# Whether an installed path (links followed as they would be once installed) is a file or
# folder of the package.
in_package() {
  local path=$1 target
  for _ in 1 2 3 4 5 6 7 8; do
    [ -L "$root$path" ] || break
    target=$(readlink "$root$path")
    case "$target" in
      /*) path=$target ;;
      *) path=$(dirname "$path")/$target ;;
    esac
  done
  [ -e "$root$path" ] && [ ! -L "$root$path" ]
}

# Every link must land on a file of the package once installed.
while IFS= read -r -d '' link; do
  in_package "${link#"$root"}" ||
    fail "${link#"$root"} points at $(readlink "$link"), which the package does not hold"
done < <(find "$root" -type l -print0)

# ---- desktop entry ---------------------------------------------------------------------------
desktop=$root$prefix/share/applications/pellarx.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || fail "desktop entry: $(cat "$work/desktop.log")"
else
  fail "desktop-file-validate is missing (scripts/install-deps.sh installs it)"
fi
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
in_package "/usr/bin/$exec_name" || fail "the desktop entry starts \"$exec_name\", which is not in /usr/bin"
in_package "/usr/share/icons/hicolor/48x48/apps/$icon_name.png" ||
  fail "the desktop entry's icon \"$icon_name\" has no 48x48 image in the hicolor theme"

# ---- ELF files -------------------------------------------------------------------------------
elves=()
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f" | od -An -c | tr -d ' ')" = '177ELF' ]; then elves+=("$f"); fi
done < <(find "$root" -type f -print0)
[ ${#elves[@]} -eq 4 ] || fail "the package holds ${#elves[@]} ELF files, not the 4 programs and library"

for f in "${elves[@]}"; do
  rel=${f#"$root"}
  # A search path into the build tree (or any absolute one) would not exist on the user's machine.
  runpath=$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  IFS=: read -r -a entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    case "$entry" in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "$rel searches libraries in \"$entry\"" ;;
    esac
  done
  ldd "$f" >"$work/ldd.txt" 2>&1 || { fail "ldd $rel: $(cat "$work/ldd.txt")"; continue; }
  if grep -q 'not found' "$work/ldd.txt"; then
    fail "$rel: $(grep 'not found' "$work/ldd.txt" | tr '\n' ' ')"
  fi
  # Direct needs only: the packages they come from pull in the rest.
  for needed in $(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v n="$needed" '$1 == n && $2 == "=>" { print $3 }' "$work/ldd.txt")
    [ -n "$path" ] || continue  # the dynamic loader itself
    real=$(readlink -f "$path")
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$real" 2>/dev/null || dpkg -S "${path#/usr}" 2>/dev/null ||
      dpkg -S "/usr$path" 2>/dev/null || true)
    owner=${owner%%:*}
    if [ -z "$owner" ]; then
      fail "$rel needs $needed ($path), which no installed Debian package holds"
    elif ! has_dependency "$owner"; then
      fail "$rel needs $needed from $owner, which Depends does not name"
    fi
  done
done

# Loaded at run time, so in no ELF header: the Secret Service client library and libssl (the
# TLS back end of Qt Network).
for runtime in libsecret-1-0 libssl3; do
  has_dependency "$runtime" || fail "Depends does not name $runtime"
done

# ---- the programs, from the unpacked tree ----------------------------------------------------
bin=$root$prefix/bin
if "$bin/pellarx-cli" --help >"$work/cli.txt" 2>&1; then
  head -n 1 "$work/cli.txt" | grep -q '^Usage: pellarx-cli COMMAND' ||
    fail "pellarx-cli --help printed: $(head -n 3 "$work/cli.txt")"
  grep -q '^Commands:' "$work/cli.txt" || fail "pellarx-cli --help lists no commands"
else
  fail "pellarx-cli --help failed: $(cat "$work/cli.txt")"
fi

"$bin/pellar-devnet" --port 0 --cert-dir "$work/cert" --exit-after 60 --quiet >"$work/devnet.txt" 2>&1 </dev/null &
devnet_pid=$!
ready=""
for _ in $(seq 1 200); do
  ready=$(grep -m 1 '^{"event":"ready"' "$work/devnet.txt" || true)
  [ -n "$ready" ] && break
  kill -0 "$devnet_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$ready" ]; then
  fail "pellar-devnet printed no ready line: $(cat "$work/devnet.txt")"
else
  host=$(sed -n 's/.*"host":"\([^"]*\)".*/\1/p' <<<"$ready")
  port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' <<<"$ready")
  cert=$(sed -n 's/.*"cert":"\([^"]*\)".*/\1/p' <<<"$ready")
  fingerprint=$(sed -n 's/.*"fingerprint":"\([^"]*\)".*/\1/p' <<<"$ready")
  height=$(sed -n 's/.*"height":\([0-9]*\).*/\1/p' <<<"$ready")
  [ "$host" = "127.0.0.1" ] || fail "ready line host is \"$host\""
  [ -n "$port" ] && [ "$port" -gt 0 ] || fail "ready line port is \"$port\""
  [ "$height" = "0" ] || fail "a new chain starts at height \"$height\""
  [ "$cert" = "$work/cert/cert.pem" ] && [ -f "$cert" ] || fail "ready line names the certificate \"$cert\""
  der_sha=$(openssl x509 -in "$work/cert/cert.pem" -outform DER | sha256sum | cut -d' ' -f1)
  [ "$fingerprint" = "sha256:$der_sha" ] || fail "ready line fingerprint $fingerprint is not the certificate's"
  # The TLS port answers, with the certificate the ready line names.
  if ! openssl s_client -connect "127.0.0.1:$port" -CAfile "$cert" -verify_ip 127.0.0.1 \
       -verify_return_error </dev/null >"$work/tls.txt" 2>&1; then
    fail "TLS handshake with the devnet failed: $(tail -n 3 "$work/tls.txt")"
  fi
  kill "$devnet_pid"
  status=0
  wait "$devnet_pid" || status=$?
  devnet_pid=""
  [ "$status" = 0 ] || fail "pellar-devnet ended with status $status when asked to stop"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb") checked"
