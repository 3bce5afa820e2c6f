#!/usr/bin/env bash
# with-secret-service.sh COMMAND [ARGS...]
# Runs COMMAND inside a private D-Bus session that holds a throwaway Secret Service
# (gnome-keyring, unlocked with a throwaway password, in a scratch HOME), so that tests use
# the real credential store without touching the user's own. The daemon is stopped by its
# pid and the scratch folder removed afterwards; the exit status is COMMAND's.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARGS...]" >&2
  exit 2
fi

if [ "${PELLAR_SECRET_SERVICE_INSIDE:-}" != "1" ]; then
  for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is missing (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
  export PELLAR_SECRET_SERVICE_INSIDE=1
  exec dbus-run-session -- "$0" "$@"
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pellar-secret-service.XXXXXX")
keyring_pid=""
cleanup() {
  if [ -n "$keyring_pid" ] && kill -0 "$keyring_pid" 2>/dev/null; then
    kill "$keyring_pid" 2>/dev/null || true
    wait "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Desktop hints would send the credential-store library to another backend.
unset KDE_FULL_SESSION KDE_SESSION_VERSION
export XDG_CURRENT_DESKTOP=GNOME

# The keyring's password is throwaway: it protects nothing but this scratch folder.
printf '%s' "throwaway" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$scratch/keyring.log" 2>&1 &
keyring_pid=$!

# Wait until the service answers on the bus (the daemon takes a moment to register).
ready=0
for _ in $(seq 1 100); do
  if ! kill -0 "$keyring_pid" 2>/dev/null; then break; fi
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
       grep -q "boolean true"; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" != "1" ]; then
  echo "the Secret Service did not start:" >&2
  cat "$scratch/keyring.log" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
