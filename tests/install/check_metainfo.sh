#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The software centre's page: the built metainfo passes appstreamcli's pedantic validation with
# no issue at all, and appstreamcli compose, which makes the catalog a software centre reads, runs
# on an install of it and keeps its homepage, bug tracker, repository, three screenshots (the
# title first, as the default) and the release's description, which is CHANGELOG.md's section of
# this version.
# Usage: check_metainfo.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
# shellcheck source=tests/install/common.sh
source "$(dirname "$0")/common.sh" metainfo "$@"
metainfo=$build/org.example.rudevadud.metainfo.xml

report=$(timeout 120 appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) ||
  { echo "$report"; fail "appstreamcli validate --pedantic failed"; }
echo "$report"
if ! { [ "$(grep -c . <<<"$report")" = 1 ] && grep -qx '.*Validation was successful\.' <<<"$report"; }; then
  fail "appstreamcli validate --pedantic reports issues"
fi

# The catalog of an install under /usr, as a distribution composes it.
DESTDIR=$work/root cmake --install "$build" --prefix /usr >/dev/null
timeout 300 appstreamcli compose --no-net --origin=rudevadud --result-root="$work/out" \
  "$work/root" >"$work/compose.log" 2>&1 || { cat "$work/compose.log"; fail "compose failed"; }
catalog=$(zcat "$work/out/usr/share/swcatalog/xml/rudevadud.xml.gz")
homepage=$(sed -n 's/^set(RUDEVADUD_HOMEPAGE \(.*\))$/\1/p' "$source/CMakeLists.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
for line in "<url type=\"homepage\">$homepage</url>" \
    "<url type=\"bugtracker\">$homepage/bugs/</url>" \
    "<url type=\"vcs-browser\">$homepage/git/rudevadud</url>" \
    "<developer_name>The Rudevadud developers</developer_name>"; do
  grep -qF "$line" <<<"$catalog" || fail "the catalog lacks $line"
done
# The three pictures, 640 x 480 each, each with a caption, the title the default.
shots=$(awk '/<screenshot[ >]/ { kind = ($0 ~ /type="default"/) ? "default" : "extra" }
  /<caption>/ { caption = 1 }
  /<image type="source" width="640" height="480">/ {
    sub(/.*">/, ""); sub(/<.*/, ""); n = split($0, parts, "/")
    print kind, caption ? "captioned" : "bare", parts[n]; caption = 0 }' <<<"$catalog")
echo "screenshots in the catalog:"
echo "$shots"
[ "$shots" = "default captioned title.png
extra captioned play.png
extra captioned gameover.png" ] || fail "expected the title (default), a match and the game over, captioned, 640 x 480"
for picture in title play gameover; do
  [ "$(file -b "$source/docs/$picture.png" | cut -d, -f2)" = " 640 x 480" ] ||
    fail "docs/$picture.png is not 640 x 480"
done

# The release's description: the changelog's section, its first paragraph and each of its items.
release=$(sed -n "/<release [^>]*version=\"$version\"/,/<\/release>/p" <<<"$catalog")
section=$(awk -v head="## $version " 'index($0, head) == 1 { on = 1; next } on && /^## / { exit }
  on' "$source/CHANGELOG.md")
[ -n "$section" ] || fail "CHANGELOG.md has no section for $version"
first=$(awk 'NF { print; exit }' <<<"$section")
grep -qF "<p>$first</p>" <<<"$release" || fail "the release description lacks \"$first\""
items=$(grep -c '^- ' <<<"$section")
[ "$(grep -c '<li>' <<<"$release")" = "$items" ] ||
  { echo "$release"; fail "the release description does not hold the changelog's $items items"; }
echo "the catalog has the homepage, bug tracker, repository, three screenshots and the release's" \
  "description ($items items of CHANGELOG.md): ok"
