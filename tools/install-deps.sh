#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang binutils
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32 wine64 qemu-user
  libcairo2-dev zlib1g-dev libpng-dev libsdl2-dev libwebp-dev libimagequant-dev
  fonts-dejavu-core fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev googletest
  xvfb xauth xdotool
)

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
else
  need_i386=0
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Some kernels run no 32-bit x86 programs themselves (ia32 emulation off); Wine's
# 32-bit half then runs through qemu's user-mode emulator, registered with binfmt_misc.
enable_i386_programs() {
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
echo "install-deps: installing ${missing[*]:-(i386 architecture only)}"
apt-get update -q
apt-get install -y -q --no-install-recommends "${packages[@]}"
enable_i386_programs
