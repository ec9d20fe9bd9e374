#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a person gets: exactly the two
# programs, their manual pages, the README, the copyright file with the license and the
# changelog; --version and --help of the installed programs; the manual pages free of
# formatter warnings and compressed without a time stamp; the key-script example of the
# manual page doing what it says. (package_test.sh checks the Debian package.)
#
# usage: install_test.sh BUILD_DIR VERSION MKSAVE LICENSE
# Exit status: 0 all passed, 1 a check failed.

set -u

build=$1
version=$2
mksave=$3
license=$4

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
share/doc/tessaly/changelog.Debian.gz
share/doc/tessaly/copyright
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

# --- the documents ---------------------------------------------------------------------
# gzip's header: no file name (flag 0x08), no time stamp (bytes 4-7), best compression (2).
for gz in "$root"/share/man/man1/*.gz "$root"/share/doc/tessaly/*.gz; do
    read -r magic1 magic2 _ flags t1 t2 t3 t4 extra <<<"$(od -An -tu1 -N9 "$gz")"
    [ "$magic1,$magic2" = 31,139 ] || { fail "$gz is not gzip"; continue; }
    [ $((flags & 8)) -eq 0 ] || fail "$gz carries a file name"
    [ "$t1$t2$t3$t4" = 0000 ] || fail "$gz carries a time stamp"
    [ "$extra" = 2 ] || fail "$gz is not compressed with gzip -9"
done
# The copyright file is in Debian's machine-readable format and its license paragraph holds
# LICENSE word for word.
copyright=$root/share/doc/tessaly/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file does not start with the machine-readable Format line"
grep -q '^Copyright: .*Seed 6ae9c9ef maintainers' "$copyright" || fail "the copyright file names no holder"
carried=$(awk '/^License: Expat$/ { n++; next } n == 2 { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }' "$copyright")
wanted=$(sed -n '/^Permission/,$p' "$license")
[ -n "$wanted" ] && [ "$carried" = "$wanted" ] || {
    fail "the copyright file does not carry LICENSE:"
    diff <(echo "$wanted") <(echo "$carried") >&2
}
zcat "$root/share/doc/tessaly/changelog.Debian.gz" | head -n 1 | grep -q "^tessaly ($version-" ||
    fail "changelog.Debian.gz does not start with an entry for $version"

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

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install and package checks passed"
