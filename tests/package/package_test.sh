#!/usr/bin/env bash
# Builds the Debian package of this build, unpacks it into a temporary root (dpkg -x),
# checks what it holds and what it depends on, and starts the installed program there,
# offscreen, on a system whose Qt has no translations of its own: it must find the ones
# the package carries; the package passes lintian, and its programs are hardened when the
# build is.  package_test.sh BUILD_DIR QMAKE HARDENED(ON/OFF)
set -uo pipefail
build=$1
qmake=$2
hardened=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
deb=$(ls "$work"/out/vandrel_*.deb)
root=$work/root
dpkg -x "$deb" "$root" || exit 1
echo "package: $(basename "$deb")"

for file in usr/bin/vandrel usr/bin/vandrel-sim usr/bin/vandrel-report usr/bin/vandrel-loggen usr/bin/vandrel-book \
    usr/share/applications/vandrel.desktop \
    usr/share/icons/hicolor/scalable/apps/vandrel.svg usr/share/icons/hicolor/48x48/apps/vandrel.png \
    usr/share/icons/hicolor/256x256/apps/vandrel.png usr/share/vandrel/translations/qtbase_ru.qm \
    usr/share/doc/vandrel/copyright; do
    [ -s "$root/$file" ] || fail "the package lacks $file"
done
if [ -e "$build/vandrel-earlier" ]; then
    [ -x "$root/usr/bin/vandrel-earlier" ] || fail "the package lacks usr/bin/vandrel-earlier"
fi

for program in "$root"/usr/bin/*; do
    page=$root/usr/share/man/man1/$(basename "$program").1.gz
    [ -s "$page" ] || fail "no manual page for $(basename "$program")"
done

# Debian's hardening: relocations read-only and bound at start in every program, and the
# C library's checked calls where a program makes calls it can check: the simulator's reads
# and formats are; the Qt programs make none of their own, so nothing shows there.
if [ "$hardened" = ON ]; then
    for program in "$root"/usr/bin/*; do
        readelf -lW "$program" | grep -q GNU_RELRO || fail "$(basename "$program") lacks relro"
        readelf -dW "$program" | grep -q 'BIND_NOW' || fail "$(basename "$program") lacks bindnow"
    done
    nm -D "$root/usr/bin/vandrel-sim" | grep -q '_chk@' || fail "vandrel-sim calls no fortified function"
else
    echo "hardening: not checked, the build was configured with VANDREL_HARDENING=OFF"
fi

# lintian: no error and no warning but those about the maintainer's address, which a
# packager fills in.
lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
maintainer_tags='bogus-mail-host|bogus-mail-host-in-debian-changelog|mail-address-loops-or-bogus'
found=$(grep -E '^[EW]: ' "$work/lintian.log" | grep -vE "^[EW]: [^ ]+: ($maintainer_tags)( |$)")
[ -z "$found" ] || fail "lintian: $found"
grep -E '^[EW]: ' "$work/lintian.log"

# --help and --version print and end, with no display and no port opened.
for option in --help --version; do
    out=$(env -u DISPLAY -u QT_QPA_PLATFORM HOME=$work/home timeout 10 "$root/usr/bin/vandrel" $option)
    status=$?
    [ $status -eq 0 ] || fail "vandrel $option ended with $status"
    echo "vandrel $option: $(head -n 1 <<<"$out")"
done
[[ "$(env -u DISPLAY "$root/usr/bin/vandrel" --version)" =~ ^vandrel\ [0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    fail "vandrel --version does not print its version"
env -u DISPLAY "$root/usr/bin/vandrel" --help | grep -q '^Использование: vandrel ' ||
    fail "vandrel --help does not print its usage"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for package in libqt6widgets6 libqt6dbus6 libqt6sql6-sqlite libqt6sql6-psql fonts-dejavu-core; do
    grep -q "\b$package\b" <<<"$depends" || fail "Depends lacks $package"
done
if find "$root" -name 'libQt6*' | grep -q .; then fail "the package bundles Qt libraries"; fi

entry=$root/usr/share/applications/vandrel.desktop
for line in 'Type=Application' 'Name=Анализатор ВВБ' 'Exec=vandrel' 'Icon=vandrel' \
    'Categories=Utility;Electronics;' 'StartupWMClass=vandrel'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done

# Qt of this system without translations: the installed program has only its own.
cat >"$root/usr/bin/qt.conf" <<CONF
[Paths]
Prefix=$($qmake -query QT_INSTALL_PREFIX)
Plugins=$($qmake -query QT_INSTALL_PLUGINS)
Translations=$work/no-qt-translations
CONF

# Starts the installed program offscreen and lets it run for 3 s; false when it ended.
run_installed() {
    HOME=$work/home QT_QPA_PLATFORM=offscreen "$root/usr/bin/vandrel" /nonexistent/ttyVANDREL \
        >"$work/stdout" 2>"$work/stderr" &
    pid=$!
    sleep 3
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid"
        echo "exit code $?"
        cat "$work/stderr"
        pid=
        return 1
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null
    pid=
}
missing="Qt's Russian translations (qtbase_ru.qm) not found"

run_installed || fail "the installed program did not start"
if grep -qF "$missing" "$work/stderr"; then fail "the installed program did not find its translations"; fi

# The same without the package's copy: the program says so, so the check above can fail.
rm "$root/usr/share/vandrel/translations/qtbase_ru.qm"
run_installed || fail "the installed program did not start without translations"
grep -qF "$missing" "$work/stderr" || fail "no word of missing translations when they are missing"

# On a real display the window carries its icon, and its class matches the entry's
# StartupWMClass, so a dock puts it under the menu entry.
if command -v xvfb-run >/dev/null && command -v xprop >/dev/null; then
    props=$(HOME=$work/home LC_ALL=C.UTF-8 xvfb-run -a sh -c '
        "$1" /nonexistent/ttyVANDREL >/dev/null 2>&1 & p=$!
        for i in $(seq 50); do
            for w in $(xwininfo -root -children | grep -o "^ *0x[0-9a-f]*"); do
                xprop -id "$w" _NET_WM_PID _NET_WM_NAME 2>/dev/null |
                    grep -q "Анализатор высоковольтных батарей" || continue
                xprop -id "$w" WM_CLASS _NET_WM_ICON | cut -c1-120
                kill $p
                exit 0
            done
            sleep 0.2
        done
        kill $p' sh "$root/usr/bin/vandrel")
    echo "$props" | head -n 3
    grep -qF 'WM_CLASS(STRING) = "vandrel", "vandrel"' <<<"$props" ||
        fail "the window's class is not vandrel: $(grep WM_CLASS <<<"$props")"
    grep -q '^_NET_WM_ICON(CARDINAL) = ' <<<"$props" || fail "the window has no icon"
else
    fail "xvfb-run or xprop missing (scripts/install-deps installs them)"
fi

# The installed report tool makes a PDF of a log, with no display.
"$build/sim/vandrel-loggen" --model Prius --records 50 "$work/DC 2026.12.15 064419.log" >/dev/null
if ! env -u DISPLAY -u QT_QPA_PLATFORM HOME=$work/home "$root/usr/bin/vandrel-report" \
    "$work/DC 2026.12.15 064419.log" >"$work/report.out" 2>&1; then
    cat "$work/report.out"
    fail "the installed vandrel-report made no report"
fi
[ -s "$work/DC 2026.12.15 064419.pdf" ] || fail "the installed vandrel-report wrote no PDF"

[ -z "$(ls "$root/usr/bin" | grep -v -e '^vandrel' -e '^qt.conf$')" ] ||
    fail "the installed program wrote beside itself: $(ls "$root/usr/bin")"

exit $((failures > 0))
