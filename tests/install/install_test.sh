#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a person gets: exactly the two
# programs, their manual pages and the README; --version and --help of the installed
# programs; the manual pages free of formatter warnings; the key-script example of the manual
# page doing what it says; and a Debian package holding exactly the installed files.
#
# usage: install_test.sh BUILD_DIR VERSION MKSAVE
# Exit status: 0 all passed, 1 a check failed, 77 skipped (not a Debian system).

set -u

build=$1
version=$2
mksave=$3

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-install.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

# The whole installed set, as paths under the prefix.
expected_files="bin/brimlow
bin/tessaly
share/doc/tessaly/README.md
share/man/man1/brimlow.1.gz
share/man/man1/tessaly.1.gz"

# --- the install ------------------------------------------------------------------------
if ! cmake --install "$build" --prefix "$root" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install failed"
    exit 1
fi
installed=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
if [ "$installed" != "$expected_files" ]; then
    fail "installed files differ from the expected set:"
    diff <(echo "$expected_files") <(echo "$installed") >&2
fi

# --- the installed programs -------------------------------------------------------------
# Runs "$@" with standard input closed off; sets out, err and status.
run() {
    out=$("$@" </dev/null 2>"$scratch/stderr")
    status=$?
    err=$(cat "$scratch/stderr")
}

for prog in tessaly brimlow; do
    bin=$root/bin/$prog
    [ -x "$bin" ] || { fail "$prog is not installed as an executable"; continue; }

    run "$bin" --version
    [ "$status" -eq 0 ] || fail "$prog --version: exit status $status"
    [ "$out" = "$prog $version" ] || fail "$prog --version printed '$out', not '$prog $version'"

    for opt in --help -h; do
        run "$bin" "$opt"
        [ "$status" -eq 0 ] || fail "$prog $opt: exit status $status"
        case $out in
            "Usage: $prog"*) ;;
            *) fail "$prog $opt: no usage on standard output (got '$out')" ;;
        esac
        [ -z "$err" ] || fail "$prog $opt wrote to standard error: $err"
    done

    # A help that cannot be written is not a success.
    if [ -w /dev/full ]; then
        if "$bin" --help >/dev/full 2>/dev/null </dev/null; then
            fail "$prog --help into a full device still exits 0"
        fi
    fi
done

work=$scratch/work
mkdir -p "$work"

# After "--" an argument that looks like an option is the saved game: "-x" is opened (and
# refused as too short); without "--" it is an unknown option.
printf 'short' >"$work/-x"
out=$(cd "$work" && "$root/bin/tessaly" -- -x </dev/null 2>"$scratch/stderr")
status=$?
err=$(cat "$scratch/stderr")
[ "$status" -eq 255 ] || fail "tessaly -- -x: exit status $status, not 255"
case $err in
    *-x*5*) ;;
    *) fail "tessaly -- -x did not report the 5-byte file -x: '$err'" ;;
esac
out=$(cd "$work" && "$root/bin/tessaly" -x </dev/null 2>"$scratch/stderr")
status=$?
[ "$status" -eq 255 ] || fail "tessaly -x: exit status $status, not 255"
grep -q '^Usage: tessaly' "$scratch/stderr" || fail "tessaly -x gave no usage line"
[ "$(cat -- "$work/-x")" = short ] || fail "tessaly -x changed the file"

# --- the key-script example of the manual page -------------------------------------------
# Moves the first unit of civ 2 to (42, 17) and saves: in the file that is civ 2's first
# record, bytes 1 and 2 of the block that starts at 9920 + 1536.
x_at=$((9920 + 1536 + 1))
byte_at() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }

# Only the two regions that the editor owns may differ from the original.
only_owned_regions_changed() {
    local before=$1 after=$2
    [ "$(stat -c %s "$before")" = "$(stat -c %s "$after")" ] || { echo "length changed"; return 1; }
    cmp -l "$before" "$after" | awk '{ p = $1 - 1
        if (!((p >= 344 && p <= 791) || (p >= 9920 && p <= 22207))) { print "byte " p " changed"; bad = 1 } }
        END { exit bad }'
}

scripts=(
    '\033[B\r\r\t\t42\r\t17\r\t\r\033OS\033[21~'
    '\000P\r\r\t\t42\r\t17\r\t\r\000>\000D'
)
for keys in "${scripts[@]}"; do
    "$mksave" "$work/game.sav" || { fail "mksave failed"; break; }
    cp "$work/game.sav" "$work/original.sav"
    # shellcheck disable=SC2059 # the keys are printf escapes
    printf "$keys" | "$root/bin/tessaly" "$work/game.sav" >/dev/null 2>"$scratch/stderr"
    status=$?
    [ "$status" -eq 0 ] || fail "key script $keys: exit status $status ($(cat "$scratch/stderr"))"
    x=$(byte_at "$work/game.sav" "$x_at")
    y=$(byte_at "$work/game.sav" $((x_at + 1)))
    [ "$x,$y" = "42,17" ] || fail "key script $keys: civ 2's first unit stands at $x,$y, not 42,17"
    why=$(only_owned_regions_changed "$work/original.sav" "$work/game.sav") ||
        fail "key script $keys: $why"
done

# The same script without its last key (F10): nothing is written, exit status 1.
"$mksave" "$work/game.sav" && cp "$work/game.sav" "$work/original.sav"
printf '\033[B\r\r\t\t42\r\t17\r\t\r\033OS' | "$root/bin/tessaly" "$work/game.sav" >/dev/null 2>&1
status=$?
[ "$status" -eq 1 ] || fail "key script without F10: exit status $status, not 1"
cmp -s "$work/original.sav" "$work/game.sav" || fail "key script without F10 changed the file"

# --- the manual pages -------------------------------------------------------------------
checked=0
for page in "$root"/share/man/man1/*.1.gz; do
    name=$(basename "$page")
    if command -v mandoc >/dev/null; then
        checked=1
        mandoc -T lint -W warning "$page" >"$scratch/lint" 2>&1 ||
            fail "mandoc -T lint $name: $(cat "$scratch/lint")"
    fi
    if command -v man >/dev/null; then
        checked=1
        # The C locale gives plain ASCII, so a line's length is its width.
        LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >"$scratch/page" 2>"$scratch/warnings" ||
            fail "man -l $name failed"
        [ ! -s "$scratch/warnings" ] || fail "man --warnings -l $name: $(cat "$scratch/warnings")"
        grep -q '^NAME' "$scratch/page" || fail "man -l $name: no NAME section"
        wide=$(awk 'length > 80' "$scratch/page")
        [ -z "$wide" ] || fail "man -l $name: lines wider than 80 columns:
$wide"
    elif command -v groff >/dev/null; then
        checked=1
        gzip -dc "$page" | groff -t -man -ww -z 2>"$scratch/warnings"
        [ ! -s "$scratch/warnings" ] || fail "groff -ww $name: $(cat "$scratch/warnings")"
    fi
done
[ "$checked" -eq 1 ] || echo "note: neither mandoc, man nor groff is installed: manual pages not checked"

# --- the Debian package -----------------------------------------------------------------
if ! command -v dpkg-deb >/dev/null; then
    echo "skipped: dpkg-deb is missing, this is not a Debian system" >&2
    [ "$failures" -eq 0 ] && exit 77
    exit 1
fi
# The package's Depends are computed from the binaries by dpkg-shlibdeps.
if ! command -v dpkg-shlibdeps >/dev/null; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        apt-get install -y -qq dpkg-dev >"$scratch/apt.log" 2>&1 || cat "$scratch/apt.log" >&2
    fi
    command -v dpkg-shlibdeps >/dev/null ||
        fail "dpkg-shlibdeps is missing: install the Debian package dpkg-dev"
fi

# CPack stages and packs in its own folder; the build folder is left as it is.
pkgdir=$scratch/pkg
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$pkgdir" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    fail "cpack -G DEB failed"
    exit 1
fi
deb=$(find "$pkgdir" -maxdepth 1 -name '*.deb')
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tessaly_${version}_${arch}.deb" ] ||
    fail "package file is '$(basename "$deb")', not tessaly_${version}_${arch}.deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessaly ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Maintainer)" = "Seed 6ae9c9ef maintainers <maintainers@users.noreply.c-seed-6ae9c9ef.example>" ] ||
    fail "Maintainer is '$(field Maintainer)'"
case $(field Depends) in
    *libc6*) ;;
    *) fail "Depends '$(field Depends)' does not name libc6: not computed from the binaries" ;;
esac
# The summary, then the long description, indented as the control file asks.
description=$(field Description)
case $description in
    "unit editor for saved games"*"
 tessaly is a full-screen"*) ;;
    *) fail "Description is '$description'" ;;
esac

# Exactly the installed files, under /usr, with the same contents.
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\./usr/||' | LC_ALL=C sort)
if [ "$packaged" != "$installed" ]; then
    fail "package files differ from the installed set:"
    diff <(echo "$installed") <(echo "$packaged") >&2
fi
dpkg-deb -x "$deb" "$scratch/unpacked"
diff -r "$root" "$scratch/unpacked/usr" >/dev/null || fail "packaged files differ in content from the installed ones"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install and package checks passed"
