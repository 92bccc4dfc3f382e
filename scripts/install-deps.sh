#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing.
#   scripts/install-deps.sh run     what building and running need
#   scripts/install-deps.sh test    that and what the tests need
#   scripts/install-deps.sh --list run|test   print the list, install nothing
# apt-get runs (update first) only when something is missing; as root or
# through sudo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
list_only=0
if [[ ${1:-} == --list ]]; then list_only=1; shift; fi
want=${1:-run}
case $want in
  run) tags=(run) ;;
  test) tags=(run test) ;;
  *) echo "usage: $0 [--list] run|test" >&2; exit 2 ;;
esac

packages=()
while read -r name tag _; do
  [[ -z $name || $name == \#* ]] && continue
  for t in "${tags[@]}"; do
    [[ $tag == "$t" ]] && packages+=("$name")
  done
done <"$here/packages.txt"

if [[ $list_only -eq 1 ]]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

command -v dpkg-query >/dev/null ||
  { echo "install-deps: no dpkg; install by hand: ${packages[*]}" >&2; exit 1; }
missing=()
for p in "${packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] ||
    missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null ||
    { echo "install-deps: missing ${missing[*]}; run as root or install sudo" >&2; exit 1; }
  sudo=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600)
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${missing[@]}"
