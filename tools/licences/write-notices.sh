#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES from the Debian copyright files of the packages whose
# static archives a PANELHOST_STATIC build links in (check-notices.sh names any that
# are missing). Packages joined by commas share the first one's copyright file.
# Usage: tools/licences/write-notices.sh PACKAGE[,PACKAGE]... > THIRD-PARTY-NOTICES
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: write-notices.sh PACKAGE..." >&2; exit 2; }
cat <<'HEAD'
Third-party notices for panelhost built with PANELHOST_STATIC

That build links the libraries below into the panelhost program from their Debian
static archives. Each section is the copyright file of the Debian package the archive
comes from, as Debian ships it in /usr/share/doc/PACKAGE/copyright.
HEAD
rule="================================================================================"
for group in "$@"; do
  IFS=, read -r -a packages <<< "$group"
  names=()
  for package in "${packages[@]}"; do
    names+=("$package $(dpkg-query -W -f='${Version}' "$package")")
  done
  printf '\n%s\nDebian package: %s\n%s\n\n' "$rule" "$(IFS=,; echo "${names[*]}" | sed 's/,/, /g')" "$rule"
  cat "/usr/share/doc/${packages[0]}/copyright"
done
