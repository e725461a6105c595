# Shared by scripts/demo and scripts/test: installs Debian packages that are
# missing, and starts a private Xvfb.

# What building pollwatch takes: the toolchain, Qt 6 Widgets, libxcb with
# its X-Resource library, and libwayland with its scanner.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-wayland libxcb1-dev libxcb-res0-dev libwayland-dev)

# ensure_packages PACKAGE...: installs those not installed yet.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt_get ARGUMENT...: apt-get as root, without questions, waiting for
# another apt (unattended upgrades right after boot) to let go.
apt_get() {
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  # In a system whose network is its own (scripts/debian13), the archive
  # is reached through the network namespace it names.
  local network=()
  if [ -n "${POLLWATCH_APT_NET:-}" ]; then
    network=(nsenter "--net=$POLLWATCH_APT_NET" --)
  fi
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" "${network[@]}" apt-get -o DPkg::Lock::Timeout=300 "$@"
}

# ensure_locale NAME: the locale is there (made with localedef, as root),
# with its translated messages (libc-l10n).
ensure_locale() {
  ensure_packages locales libc-l10n
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  local normalised=${1/UTF-8/utf8}
  if ! locale -a 2>/dev/null | grep -qixF "$normalised"; then
    "${sudo[@]}" localedef -i "${1%%.*}" -f UTF-8 "$1"
  fi
}

# start_xvfb: starts Xvfb on a free display and exports DISPLAY; XVFB_PID
# holds its PID for the caller to end.
start_xvfb() {
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  # -noreset: a server that resets when its last client goes drops a client
  # that connects meanwhile.
  Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x800x24 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  local number=""
  read -r -t 30 number <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$number" ]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# wait_for WHAT COMMAND...: runs COMMAND every 50 ms until it succeeds, for
# 20 s at the most; then says what did not happen and fails.
wait_for() {
  local what=$1
  shift
  local tries=400
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    if [ "$tries" -le 0 ]; then
      echo "$what did not happen within 20 s" >&2
      return 1
    fi
    sleep 0.05
  done
}

# list_skips LOG...: every test of ctest runs' logs (their LastTest.log)
# that was skipped, with the reason it gave; ctest's own summary names them
# without one.
list_skips() {
  awk '
    FNR == 1 { name = ""; taking = 0; build = FILENAME; sub(/\/Testing\/.*/, "", build); sub(/.*\//, "", build) }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); name = name " (" build ")"; next }
    / Skipped$/ && name != "" { reason = ""; taking = 1; next }
    taking && /^\[  SKIPPED \]/ { skipped[++n] = name ": " reason; taking = 0; next }
    taking && $0 != "" { reason = reason (reason == "" ? "" : " / ") $0 }
    END {
      if (n == 0) exit
      print "\nSkipped, with the reason each gave:"
      for (i = 1; i <= n; i++) print "  " skipped[i]
    }' "$@"
}
