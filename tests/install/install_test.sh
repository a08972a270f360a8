#!/usr/bin/env bash
# Installs the built program into a temporary prefix and checks what lands
# there: the program, its desktop entry (accepted by desktop-file-validate) and
# its icon in every hicolor size plus the scalable drawing, each image drawn
# by the program's icon code.
#   install_test.sh BUILD_DIR ICON_GEN
set -euo pipefail
build_dir=$1
icon_gen=$2
name=com.orvento.capsulon
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "install test: $*" >&2; exit 1; }
# A PNG's pixels as raw RGBA rows, as GdkPixbuf reads them.
png_rgba() {
  /usr/bin/python3 - "$1" <<'PY'
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
image = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
assert image.get_has_alpha() and image.get_n_channels() == 4
data = image.get_pixels()
row = image.get_width() * 4
for y in range(image.get_height()):
    sys.stdout.buffer.write(data[y * image.get_rowstride():][:row])
PY
}

cmake --install "$build_dir" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/capsulon" ] || fail "no bin/capsulon"

entry="$prefix/share/applications/$name.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = "Capsulon" ] || fail "Name is '$(key Name)'"
[ "$(key Icon)" = "$name" ] || fail "Icon is '$(key Icon)'"
[ "$(key StartupWMClass)" = "$name" ] || fail "StartupWMClass is '$(key StartupWMClass)'"
[ "$(key Exec)" = "capsulon" ] || fail "Exec is '$(key Exec)'"
[ -n "$(key Categories)" ] || fail "no Categories"

for size in 16 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$name.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  [ "$(identify -format '%m %wx%h' "$png")" = "PNG ${size}x${size}" ] || fail "$png is not a ${size}x${size} PNG"
  # The image holds exactly the drawing, alpha included.
  cmp -s <(png_rgba "$png") <("$icon_gen" --rgba "$size") ||
    fail "the ${size}x${size} icon differs from the drawing"
done

svg="$prefix/share/icons/hicolor/scalable/apps/$name.svg"
[ -f "$svg" ] || fail "no scalable icon"
grep -q '<svg ' "$svg" || fail "the scalable icon is no SVG document"
echo "install test: ok"
