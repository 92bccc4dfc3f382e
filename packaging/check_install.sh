#!/bin/sh
# Installs the build into a temporary prefix and checks what landed there:
# check_install.sh <build folder> <application id>
set -eu
build=$1
id=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null 2>&1 || { echo "cmake --install failed"; exit 1; }
fail=0
for f in lib/resourcebox/resourcebox lib/resourcebox/update lib/resourcebox/up.so \
  lib/resourcebox/resourcebox-browser.so \
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
  share/icons/hicolor/256x256/apps/$id.png; do
  [ -s "$prefix/$f" ] || { echo "missing: $f"; fail=1; }
done
[ "$(readlink "$prefix/bin/resourcebox")" = ../lib/resourcebox/resourcebox ] ||
  { echo "bin/resourcebox is not a link to the program"; fail=1; }
[ -x "$prefix/bin/resourcebox" ] || { echo "bin/resourcebox does not lead to the program"; fail=1; }
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/$id.desktop" || fail=1
else
  echo "note: desktop-file-validate is not installed"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail=1
else
  echo "note: appstreamcli is not installed"
fi
[ $fail -eq 0 ] && echo "install layout ok"
exit $fail
