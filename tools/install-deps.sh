#!/usr/bin/env bash
# Installs the Debian packages a command needs, in three sets:
#   build  what builds and draws (make demo): compilers, cmake, cairo, SDL, WebP, fonts,
#          Boost's headers (Beast, for serve), libqrencode (serve's QR code), and the test
#          and benchmark libraries the native build compiles against
#   check  build, and what runs every test (make check): Wine and its i386 half, qemu,
#          clang for the fuzzers, Xvfb, headless chromium for the served page
#   fly    FlightGear and its data (make fly, make fly-check): about 1.8 GB
# Usage: tools/install-deps.sh [build|check|fly]... (default: check)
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
  xvfb xauth xdotool python3
  chromium
)
fly_packages=(
  flightgear flightgear-data-ai xvfb util-linux python3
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
    *) echo "install-deps: unknown set '$set' (build, check or fly)" >&2; exit 2 ;;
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
enable_i386_programs() {
  [ "$need_i386_programs" = 1 ] || return 0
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
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
    echo "install-deps: registering qemu-i386 to run 32-bit x86 programs"
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:' \
      > /proc/sys/fs/binfmt_misc/register
  fi
  /lib/ld-linux.so.2 --version >/dev/null
}

if [ "$need_i386" = 0 ] && [ ${#missing[@]} -eq 0 ]; then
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

echo "install-deps: installing ${missing[*]:-(i386 architecture only)}"
run_apt update -q
run_apt install -y -q --no-install-recommends "${missing[@]}"
enable_i386_programs
