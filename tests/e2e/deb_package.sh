#!/bin/bash
# The Debian package as a user gets it: built by CPack from this build, its contents (manual
# pages that render without warnings and name every option of the bridge, the copyright file,
# the changelog, the sample INI) and lintian's verdict (no errors, no warnings), then
# installed with dpkg, --version answered without a display, started from its launcher in a
# fresh home (the instrument runs in the user's own folder, finds the commented sample INI
# written there at its first start and the installed pictures, and keeps the user's own INI
# at the next), ended with Escape, and removed again. Installing needs root; elsewhere only
# the contents are checked.
source "$(dirname "$0")/lib/harness.sh"

PKG="$WORK/pkg"
mkdir -p "$PKG"
(cd "$PKG" && cpack -G DEB --config "$KORVA_BUILD_DIR/CPackConfig.cmake" >"$WORK/cpack.txt" 2>&1) \
  || { fail "cpack failed: $(tail -5 "$WORK/cpack.txt")"; finish; }
DEB=$(ls "$PKG"/KORVAVorAdf_*_*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] && pass "package built: $(basename "$DEB")" || { fail "no KORVAVorAdf_<version>_<arch>.deb in $PKG"; finish; }

listing=$(dpkg-deb -c "$DEB" | awk '{print $6}')
DOC=./usr/share/doc/korva-voradf
for f in ./usr/bin/korva-voradf ./usr/lib/korva-voradf/KORVAVorAdf ./usr/share/applications/korva-voradf.desktop \
         ./usr/share/icons/hicolor/128x128/apps/korva-voradf.png ./usr/bin/korva-bridge \
         ./usr/share/korva-voradf/korva.xml ./usr/share/korva-voradf/KORVAVorAdf.INI \
         ./usr/share/man/man1/korva-voradf.1.gz ./usr/share/man/man1/korva-bridge.1.gz \
         $DOC/copyright $DOC/changelog.gz $DOC/README $DOC/examples/KORVAVorAdf.INI $DOC/user-guide.md; do
  grep -qx "$f" <<<"$listing" && pass "holds $f" || fail "missing $f"
done
pictures=$(grep -c '^./usr/share/korva-voradf/pictures/.' <<<"$listing")
[ "$pictures" = 13 ] && pass "holds the 13 pictures, font and icon" || fail "$pictures files in pictures/, want 13"
[ "$(dpkg-deb -f "$DEB" Package)" = korva-voradf ] && pass "package name korva-voradf" || fail "package name"
grep -q 'libglfw3' <<<"$(dpkg-deb -f "$DEB" Depends)" && pass "depends on GLFW" || fail "Depends: $(dpkg-deb -f "$DEB" Depends)"
grep -q 'zenity | kdialog | x11-utils' <<<"$(dpkg-deb -f "$DEB" Depends)" \
  && pass "depends on a dialog tool for the messages" || fail "Depends: $(dpkg-deb -f "$DEB" Depends)"

# What the package holds, read as the system will read it.
TREE="$WORK/tree"
dpkg-deb -x "$DEB" "$TREE"
for page in korva-voradf korva-bridge; do
  said=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$TREE/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$said" ] && pass "man page $page(1) renders without warnings" || fail "$page(1): $said"
done
bridge_page=$(MANWIDTH=200 man -l "$TREE/usr/share/man/man1/korva-bridge.1.gz" 2>/dev/null)
missing=$("$KORVA_BUILD_DIR/bridge/korva-bridge" --help | grep -o -- '--[a-z]*' | sort -u \
  | while read -r option; do grep -q -- "$option" <<<"$bridge_page" || echo "$option"; done)
[ -z "$missing" ] && pass "korva-bridge(1) names every option of --help" || fail "korva-bridge(1) lacks $missing"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$TREE/$DOC/copyright" \
  && grep -q '^License: Expat' "$TREE/$DOC/copyright" && grep -q 'font.bmp' "$TREE/$DOC/copyright" \
  && pass "copyright: DEP-5, the project's MIT (Expat) terms and the font's" || fail "copyright file"
zcat "$TREE/$DOC/changelog.gz" | head -1 | grep -q "^korva-voradf ($(dpkg-deb -f "$DEB" Version)) " \
  && pass "the changelog's newest entry is this version" || fail "changelog: $(zcat "$TREE/$DOC/changelog.gz" | head -1)"
SAMPLE="$TREE/$DOC/examples/KORVAVorAdf.INI"
cmp -s "$SAMPLE" "$TREE/usr/share/korva-voradf/KORVAVorAdf.INI" && grep -q '^USELAN=N$' "$SAMPLE" \
  && grep -q '^PIPELINE=Y$' "$SAMPLE" && [ "$(grep -c '^;' "$SAMPLE")" -ge 10 ] && ! grep -Eq '^[^;[].*;' "$SAMPLE" \
  && pass "the sample INI: FSUIPC mode, commented on lines of their own, the same for the launcher" \
  || fail "sample INI"

if command -v lintian >/dev/null; then
  lintian --fail-on none "$DEB" >"$WORK/lintian.txt" 2>&1
  tags=$(grep -E '^[EW]: ' "$WORK/lintian.txt")
  [ -z "$tags" ] && pass "lintian: no errors, no warnings" || fail "lintian: $tags"
else
  log "lintian is not installed: its check skipped"
fi

# A machine without dpkg-shlibdeps cannot know the library dependencies: the build must stop
# rather than write a package that installs without them. dpkg-shlibdeps is hidden in a
# mount namespace of this test's own.
shlibdeps=$(command -v dpkg-shlibdeps || true)
if [ -n "$shlibdeps" ] && unshare -m true 2>/dev/null; then
  NODEPS="$WORK/nodeps"
  mkdir -p "$NODEPS"
  (cd "$NODEPS" && unshare -m sh -c "mount --bind /dev/null '$shlibdeps' && \
     exec cpack -G DEB --config '$KORVA_BUILD_DIR/CPackConfig.cmake'") >"$WORK/cpack-nodeps.txt" 2>&1
  rc=$?
  said=$(tr -s ' \n' '  ' <"$WORK/cpack-nodeps.txt")  # CMake wraps its messages
  if [ "$rc" != 0 ] && grep -q 'dpkg-shlibdeps is missing' <<<"$said" \
     && ! ls "$NODEPS"/*.deb >/dev/null 2>&1; then
    pass "without dpkg-shlibdeps the build stops: $(grep -o 'cannot compute[^;]*' <<<"$said")"
  else
    fail "without dpkg-shlibdeps: exit $rc, $(ls "$NODEPS") $(tail -3 "$WORK/cpack-nodeps.txt")"
  fi
else
  log "dpkg-shlibdeps cannot be hidden here (no mount namespace): that check skipped"
fi

if [ "$(id -u)" != 0 ]; then log "not root: installing skipped"; finish; fi
if dpkg -s korva-voradf >/dev/null 2>&1; then log "korva-voradf is installed already: left alone"; finish; fi

dpkg -i "$DEB" >"$WORK/dpkg.txt" 2>&1 && pass "dpkg -i" || { fail "dpkg -i: $(tail -3 "$WORK/dpkg.txt")"; finish; }
remove_package() { dpkg -r korva-voradf >/dev/null 2>&1; }
trap 'remove_package; cleanup' EXIT

export HOME="$WORK/home"
mkdir -p "$HOME"
unset XDG_DATA_HOME KORVA_HOME
RUN="$HOME/.local/share/korva-voradf"
VERSION=$(dpkg-deb -f "$DEB" Version)
version=$(env -u DISPLAY korva-voradf --version 2>&1); rc=$?
[ "$rc" = 0 ] && [ "$version" = "KORVAVorAdf $VERSION" ] && [ ! -e "$RUN" ] \
  && pass "korva-voradf --version: \"$version\", no display needed, no folder made" \
  || fail "korva-voradf --version: code $rc, \"$version\""
[ "$(korva-bridge --version)" = "korva-bridge $VERSION" ] && pass "korva-bridge --version" \
  || fail "korva-bridge --version: $(korva-bridge --version 2>&1)"

start_xvfb
start_openbox
STATUS="$WORK/status.txt"
APP_ERR="$WORK/stderr.txt"
start_installed() {
  (cd / && KORVA_STATUS_FILE="$STATUS" exec korva-voradf 2>"$APP_ERR" >/dev/null) &
  APP_PID=$!
  _pids+=($APP_PID)
}
start_installed
wait_window 15 && pass "the launcher starts the instrument" || { fail "no window: $(cat "$APP_ERR")"; finish; }
[ "$(window_name)" = "$TITLE_FSUIPC" ] && pass "title: $(window_name)" || fail "title: $(window_name)"
cmp -s "$RUN/KORVAVorAdf.INI" /usr/share/doc/korva-voradf/examples/KORVAVorAdf.INI \
  && pass "first start: the sample INI written into $RUN" || fail "first start: no sample INI in $RUN"
wait_for 10 bash -c "[ \"\$(sed -n 's/^frames=//p' '$STATUS' 2>/dev/null)\" -gt 0 ]" \
  && pass "frames drawn with the installed pictures" || fail "no frames"
[ -L "$RUN/VOR_ADF.txr" ] && pass "pictures linked into $RUN" || fail "no picture links in $RUN"

press F11 Right
wait_for 10 grep -q '^X=1' "$RUN/KORVAVorAdf.INI" \
  && pass "the configuration is written in the user's folder" || fail "no X=1 in $RUN/KORVAVorAdf.INI"
[ "$(grep -c '^;' "$RUN/KORVAVorAdf.INI")" = "$(grep -c '^;' "$SAMPLE")" ] \
  && pass "the sample's comments stay" || fail "comments lost: $(cat "$RUN/KORVAVorAdf.INI")"
press F11 Escape
wait_exit 10
[ "$APP_RC" = 0 ] && pass "Escape exits 0" || fail "exit code $APP_RC"
cp "$RUN/KORVAVorAdf.INI" "$WORK/users.ini"
start_installed
wait_window 15 || fail "no window at the second start: $(cat "$APP_ERR")"
cmp -s "$RUN/KORVAVorAdf.INI" "$WORK/users.ini" && pass "the next start keeps the user's INI" \
  || fail "the user's INI was changed: $(diff "$WORK/users.ini" "$RUN/KORVAVorAdf.INI")"
press Escape
wait_exit 10

korva-bridge --help >"$WORK/bridge-help.txt" 2>&1 && grep -q -- '--from' "$WORK/bridge-help.txt" \
  && pass "korva-bridge is on the path" || fail "korva-bridge --help: $(head -3 "$WORK/bridge-help.txt")"

# The web page from the installed bridge, which finds the installed pictures by itself: the
# page in chromium against the picture generator's copy of the OpenGL drawing.
if command -v node >/dev/null && command -v chromium >/dev/null; then
  (cd / && KORVA_WEB_BRIDGE='["/usr/bin/korva-bridge"]' node "$KORVA_SOURCE_DIR/tests/browser/page_check.mjs" \
     --installed) >"$WORK/web.txt" 2>&1
  web_rc=$?
  sed 's/^/    /' "$WORK/web.txt"
  [ "$web_rc" = 0 ] && grep -q 'pictures by itself: /usr/share/korva-voradf/pictures$' "$WORK/web.txt" \
    && pass "korva-bridge --web serves the page with the installed pictures" || fail "the installed bridge's page"
else
  fail "node or chromium missing (scripts/setup.sh): the installed bridge's page not checked"
fi

remove_package && [ ! -e /usr/bin/korva-voradf ] && pass "dpkg -r removes it" || fail "removal"
[ -f "$RUN/KORVAVorAdf.INI" ] && pass "the user's configuration stays" || fail "configuration gone"
finish
