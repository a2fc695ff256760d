#!/usr/bin/env bash
# Checks that THIRD-PARTY-NOTICES covers every static archive the linker took members
# from, by the Debian package that installed the archive.
# Usage: check-notices.sh LINK_MAP NOTICES
set -euo pipefail
map=$1
notices=$2
archives=$(sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" |
  grep -o '^/usr/[^( ]*\.a' | sort -u)
if [ -z "$archives" ]; then
  echo "check-notices: $map names no archive member" >&2
  exit 1
fi
missing=0
for archive in $archives; do
  package=$(dpkg -S "$(realpath "$archive")" 2>/dev/null | head -n 1 | cut -d: -f1) || package=""
  if [ -z "$package" ]; then
    echo "check-notices: no Debian package installed $archive" >&2
    missing=1
  elif ! grep -q "^Debian package: .*\b$package\b" "$notices"; then
    echo "check-notices: $archive (package $package) has no notice in $notices" >&2
    missing=1
  fi
done
exit $missing
