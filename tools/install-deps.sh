#!/usr/bin/env bash
# Installs the Debian packages a command needs, in sets:
#   build  what builds and draws (make demo): compilers, cmake, cairo, SDL, WebP, fonts,
#          Boost's headers (Beast, for serve), libqrencode (serve's QR code), and the test
#          and benchmark libraries the native build compiles against
#   check  build, and what runs every test (make check): Wine and its i386 half, qemu
#          (8.1 or later: from bookworm-backports on Debian 12), clang for the fuzzers,
#          Xvfb, headless chromium for the served page, iproute2 (the multicast feed's
#          test sets up a network namespace), matplotlib (the README's chart example)
#   fly    FlightGear and its data (make fly, make fly-check): about 1.8 GB, and the
#          plotting library for the comparison's chart
#   doc    Graphviz, which draws the README's pictures from doc/ (make doc)
# Usage: tools/install-deps.sh [build|check|fly|doc]... (default: check)
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config binutils
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
  libcairo2-dev zlib1g-dev libdeflate-dev libpng-dev libsdl2-dev libwebp-dev libimagequant-dev nettle-dev
  libfontconfig-dev fonts-dejavu-core fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev googletest
  libboost-dev libqrencode-dev
)
check_packages=(
  clang wine wine32 wine64 qemu-user
  xvfb xauth xdotool python3 iproute2 python3-matplotlib
  chromium
)
doc_packages=(
  graphviz
)
fly_packages=(
  flightgear flightgear-data-ai xvfb util-linux python3 python3-matplotlib python3-numpy
)

sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(check)

packages=()
need_i386_programs=0
for set in "${sets[@]}"; do
  case "$set" in
    build) packages+=("${build_packages[@]}") ;;
    check) packages+=("${build_packages[@]}" "${check_packages[@]}"); need_i386_programs=1 ;;
    fly) packages+=("${fly_packages[@]}") ;;
    doc) packages+=("${doc_packages[@]}") ;;
    *) echo "install-deps: unknown set '$set' (build, check, fly or doc)" >&2; exit 2 ;;
  esac
done

need_i386=0
if [ "$need_i386_programs" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Some kernels run no 32-bit x86 programs themselves (ia32 emulation off); Wine's
# 32-bit half then runs through qemu's user-mode emulator, registered with binfmt_misc.
# Our registration names /usr/bin/qemu-i386, looked up at each start, so that it runs
# whichever qemu-user is installed.
binfmt_entry=/proc/sys/fs/binfmt_misc/qemu-i386
qemu_upgraded=0

# Whether the registered entry runs a qemu of at least 8.1: its interpreter must be
# there and new enough, and an entry that holds its interpreter open (flag F) is taken
# as holding the one it had before an upgrade in this run.
binfmt_runs_current_qemu() {
  local interpreter flags version
  interpreter=$(sed -n 's/^interpreter //p' "$binfmt_entry")
  flags=$(sed -n 's/^flags: *//p' "$binfmt_entry")
  version=$("$interpreter" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9.]*\).*/\1/p')
  [ -n "$version" ] && dpkg --compare-versions "$version" ge "${qemu_minimum_version#1:}" &&
    { [[ $flags != *F* ]] || [ "$qemu_upgraded" = 0 ]; }
}

enable_i386_programs() {
  [ "$need_i386_programs" = 1 ] || return 0
  if [ -e "$binfmt_entry" ] && ! binfmt_runs_current_qemu; then
    if [ "$(id -u)" != 0 ]; then
      echo "install-deps: qemu-i386 is registered with an interpreter older than ${qemu_minimum_version#1:} or missing ($(sed -n 's/^interpreter //p' "$binfmt_entry")); run as root to register the installed one" >&2
      exit 1
    fi
    echo "install-deps: replacing the qemu-i386 registration, whose interpreter is older than ${qemu_minimum_version#1:} or missing"
    echo -1 > "$binfmt_entry"
  fi
  if /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    return 0
  fi
  if [ "$(id -u)" != 0 ]; then
    echo "install-deps: this kernel cannot run 32-bit programs; run as root to register qemu-i386 for them" >&2
    exit 1
  fi
  if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  fi
  if [ ! -e "$binfmt_entry" ]; then
    echo "install-deps: registering qemu-i386 to run 32-bit x86 programs"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:' \
      > /proc/sys/fs/binfmt_misc/register
  fi
  /lib/ld-linux.so.2 --version >/dev/null
}

# Debian 12's qemu-user (7.2) runs Wine's 32-bit half slowly (a minute a start) and
# now and then not at all; its backports suite carries a current one (a static
# package). On Debian 12 it is taken from there, on the machine's own Debian mirror,
# unless the installed one is 8.1 or later.
qemu_minimum_version=1:8.1
need_newer_qemu=0
if [ "$need_i386_programs" = 1 ] && [ "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" = bookworm ]; then
  qemu_installed=$(dpkg-query -W -f='${Status} ${Version}' qemu-user 2>/dev/null | sed -n 's/^install ok installed //p')
  if [ -z "$qemu_installed" ] || dpkg --compare-versions "$qemu_installed" lt "$qemu_minimum_version"; then
    need_newer_qemu=1
  fi
fi
if [ "$need_newer_qemu" = 1 ]; then
  # Installed below from the backports suite, not with the rest.
  for i in "${!missing[@]}"; do
    [ "${missing[$i]}" != qemu-user ] || unset 'missing[i]'
  done
  missing=("${missing[@]}")
fi

if [ "$need_i386" = 0 ] && [ ${#missing[@]} -eq 0 ] && [ "$need_newer_qemu" = 0 ]; then
  enable_i386_programs
  exit 0
fi

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$need_i386" = 1 ]; then
  # Wine runs the 32-bit modules through its i386 half.
  echo "install-deps: adding the i386 architecture"
  dpkg --add-architecture i386
fi
for p in "${missing[@]}"; do
  if [ "$p" = flightgear ]; then
    echo "install-deps: FlightGear is a large download (about 1.8 GB, about 4 minutes on a fast line); it happens once"
  fi
done
# Runs an apt-get command, waiting (bounded, and saying so) while another apt or dpkg
# holds its lock: an unattended upgrade, or a second set-up running at the same time.
apt_locked_wait_seconds=900
run_apt() {
  local started=$SECONDS waited=0 log
  log=$(mktemp)
  while true; do
    if apt-get -o DPkg::Lock::Timeout=60 "$@" 2>"$log"; then
      cat "$log" >&2
      rm -f "$log"
      return 0
    fi
    if ! grep -q 'Could not get lock\|Unable to lock\|is another process using it' "$log" ||
       [ "$waited" -ge "$apt_locked_wait_seconds" ]; then
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
    echo "install-deps: another apt holds its lock; waiting ($waited s of at most $apt_locked_wait_seconds s)" >&2
    sleep 10
    waited=$((SECONDS - started))
  done
}

# Adds the suite SUITE (CODENAME-backports) on the mirror apt takes CODENAME from,
# unless apt has it already.
backports_sources=/etc/apt/sources.list.d/debian-backports.sources
add_backports_suite() {
  local suite=$1 codename=${1%-backports} mirror
  if apt-get indextargets --no-release-info --format '$(RELEASE) $(TARGET_OF)' | grep -qx "$suite deb"; then
    return 0
  fi
  mirror=$(apt-get indextargets --no-release-info --format '$(RELEASE) $(TARGET_OF) $(REPO_URI)' |
    awk -v codename="$codename" '$1 == codename && $2 == "deb" { print $3; exit }')
  if [ -z "$mirror" ]; then
    echo "install-deps: apt has no source for Debian's $codename suite; cannot add $suite for a newer qemu" >&2
    exit 1
  fi
  echo "install-deps: adding $suite from $mirror (for qemu-user 8.1 or later)"
  printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$mirror" "$suite" > "$backports_sources"
}

[ "$need_newer_qemu" = 0 ] || add_backports_suite bookworm-backports
run_apt update -q
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  run_apt install -y -q --no-install-recommends "${missing[@]}"
fi
if [ "$need_newer_qemu" = 1 ]; then
  echo "install-deps: installing qemu-user from bookworm-backports (Debian 12's is too slow for Wine)"
  run_apt install -y -q --no-install-recommends -t bookworm-backports qemu-user
  qemu_upgraded=1
fi
enable_i386_programs
