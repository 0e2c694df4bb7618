#!/usr/bin/env bash
# The Debian packages as an operator gets them: scripts/package builds them, each is unpacked
# into a root of its own (dpkg-deb -x), every program runs from there, and lintian finds no
# error in them.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
tmp=$(mktemp -d /tmp/pendrix-package-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$src/scripts/package" --build "$build" "$tmp/debs" >"$tmp/package.log" 2>&1 ||
  { cat "$tmp/package.log" >&2; fail "scripts/package"; }
for p in pendrix pendrix-relay pendrix-api; do
  deb=$(ls "$tmp"/debs/${p}_*.deb 2>/dev/null) || fail "no package $p"
  dpkg-deb -x "$deb" "$tmp/root-$p"
  dpkg-deb -e "$deb" "$tmp/control-$p"
done

# The game: its help, and a few headless frames that find the installed sounds.
game=$tmp/root-pendrix/usr/games
"$game/pendrix" --help | grep -q "usage: pendrix" || fail "pendrix --help"
"$game/pendrix-bot" --help >/dev/null 2>&1 || fail "pendrix-bot --help"
# The menu loads the sounds within 200 frames: told to look elsewhere, the game says they are
# missing, so its silence about them in the installed folder means it found them there.
headless() {
  rm -rf "$tmp/profile"
  "$game/pendrix" --headless --frames 200 --profile "$tmp/profile" "$@" >"$tmp/game.log" 2>&1 ||
    { cat "$tmp/game.log" >&2; fail "a headless game of 200 frames"; }
  cat "$tmp/game.log" "$tmp/profile/pendrix.log" 2>/dev/null
}
headless --sounds "$tmp/nowhere" | grep -q "Sounds missing" || fail "the game never loaded sounds"
if headless | grep "Sounds missing" >&2; then fail "the installed game did not find its sounds"; fi
[ -s "$tmp/root-pendrix/usr/share/icons/hicolor/64x64/apps/pendrix.png" ] || fail "no icon"
grep -q "^Exec=pendrix$" "$tmp/root-pendrix/usr/share/applications/pendrix.desktop" ||
  fail "desktop entry"
dpkg-deb -f "$tmp"/debs/pendrix_*.deb Depends | grep -q "fonts-dejavu-core" ||
  fail "the game does not depend on its font"

# A server runs from its root until it says where it listens.
listens() {
  local name=$1
  shift
  "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  pids+=($!)
  for _ in $(seq 100); do
    grep -q "^listening on 127.0.0.1:[0-9]" "$tmp/$name.out" && return 0
    sleep 0.1
  done
  cat "$tmp/$name.err" >&2
  fail "$name never said it listens"
}
relay=$tmp/root-pendrix-relay
api=$tmp/root-pendrix-api
"$relay/usr/bin/pendrix-relay" --help >/dev/null 2>&1 || fail "pendrix-relay --help"
"$api/usr/bin/pendrix-api" --help >/dev/null 2>&1 || fail "pendrix-api --help"
listens relay "$relay/usr/bin/pendrix-relay" --listen 127.0.0.1:0
listens api "$api/usr/bin/pendrix-api" --listen 127.0.0.1:0 --db "sqlite:$tmp/api.db"

# What makes them services: units, settings kept as conffiles, scripts that make the users and
# the secrets.
for s in relay api; do
  root=$tmp/root-pendrix-$s
  ctl=$tmp/control-pendrix-$s
  unit=$root/lib/systemd/system/pendrix-$s.service
  grep -q "^User=pendrix-$s$" "$unit" || fail "pendrix-$s.service runs as its own user"
  grep -q "^ExecStart=/usr/bin/pendrix-$s " "$unit" || fail "pendrix-$s.service ExecStart"
  [ -f "$root/etc/pendrix/$s.conf" ] || fail "/etc/pendrix/$s.conf"
  grep -qx "/etc/pendrix/$s.conf" "$ctl/conffiles" || fail "$s.conf is not a conffile"
  sh -n "$ctl/postinst" && sh -n "$ctl/postrm" || fail "pendrix-$s maintainer scripts"
  grep -q "adduser --system" "$ctl/postinst" || fail "pendrix-$s makes no user"
  grep -q "chmod 0640" "$ctl/postinst" || fail "pendrix-$s secret mode"
done

lintian --fail-on error --suppress-tags no-manual-page "$tmp"/debs/*.deb >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log" >&2; fail "lintian"; }
cat "$tmp/lintian.log"
echo "packages: $(cd "$tmp/debs" && ls *.deb | tr '\n' ' ')"
