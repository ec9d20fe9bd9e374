#!/usr/bin/env bash
# The Debian package as a distribution would take it: built from the release preset in a
# scratch folder, hardened in every compile and link, clean under lintian but for the tags
# listed with their reasons in lintian-overrides, and installed by dpkg into a temporary
# root, where the manual pages and both programs answer.
#
# usage: package_test.sh SOURCE_DIR VERSION
# With TESSALY_RELEASE_BUILD naming a configured release preset build (scripts/check.sh makes
# one for the tests that need it), that build is configured again, brought up to date and
# packaged instead of a new one.
# Exit status: 0 all passed, 1 a check failed, 77 skipped (not a Debian system, or lintian
# missing and not installable).

set -u

source_dir=$1
version=$2 # the package's, with the Debian revision

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
skip() {
    echo "SKIPPED: $*"
    exit 77
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "package checks passed"
    exit 0
}

command -v dpkg-deb >/dev/null || skip "dpkg-deb is missing: this is not a Debian system"
# As root the tools are installed, as check.sh would; otherwise the test says what to install.
for tool in lintian:lintian dpkg-shlibdeps:dpkg-dev; do
    command -v "${tool%%:*}" >/dev/null && continue
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${tool#*:}" >/dev/null 2>&1
    fi
    command -v "${tool%%:*}" >/dev/null ||
        skip "${tool%%:*} is missing (sudo apt-get install ${tool#*:})"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-package.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

# --- the release build and its package -----------------------------------------------------
build=${TESSALY_RELEASE_BUILD:-$scratch/build}
if ! { cmake -S "$source_dir" --preset release -B "$build" &&
    cmake --build "$build" &&
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg"; } >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    fail "the release build or its package failed"
    finish
fi
deb=$(find "$scratch/pkg" -maxdepth 1 -name '*.deb')
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tessaly_${version}_${arch}.deb" ] ||
    fail "package file is '$(basename "$deb")', not tessaly_${version}_${arch}.deb"

# Every translation unit is compiled with the hardening flags, and the programs are linked
# with full RELRO and immediate binding (lintian below sees PIE and RELRO in the binaries).
units=$(grep -c '"command"' "$build/compile_commands.json")
# (-fPIC in the static libraries, -fPIE in the programs.)
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Werror=format-security '-fPI[CE]'; do
    with=$(grep '"command"' "$build/compile_commands.json" | grep -c -e "$flag")
    [ "$with" -eq "$units" ] || fail "$flag in $with of $units compile commands"
done
for program in tessaly brimlow; do
    # The last command that makes the program is its link.
    link=$(cmake --build "$build" --target "$program" -- -t commands 2>/dev/null | tail -n 1)
    case $link in
        *-Wl,-z,relro*-Wl,-z,now*) ;;
        *) fail "$program is not linked with -Wl,-z,relro -Wl,-z,now: $link" ;;
    esac
done

# --- lintian ------------------------------------------------------------------------------
# Errors and warnings, and every hardening tag (lintian shows those as information), unless
# the overrides file lists the tag.
overrides=$(dirname "$0")/lintian-overrides
allowed=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$overrides" | awk '{ print $1 }')
lintian -I --no-tag-display-limit "$deb" >"$scratch/lintian" 2>"$scratch/lintian.err"
status=$?
# Exit status 2 is lintian's "tags of error level found"; anything more is lintian failing.
if [ "$status" -gt 2 ]; then
    fail "lintian failed ($status): $(cat "$scratch/lintian.err")"
fi
while read -r level _ tag rest; do
    case $level in
        E: | W:) ;;
        I:) case $tag in hardening-*) ;; *) continue ;; esac ;;
        *) continue ;;
    esac
    grep -qxF -- "$tag" <<<"$allowed" || fail "lintian: $level $tag $rest"
done <"$scratch/lintian"
for tag in $allowed; do
    grep -q " $tag\b" "$scratch/lintian" ||
        echo "note: lintian no longer reports $tag: drop it from $overrides"
done

# --- the package installed by dpkg into a temporary root -----------------------------------
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg_root=(dpkg --root="$root" --log=/dev/null)
[ "$(id -u)" -eq 0 ] || dpkg_root+=(--force-not-root)
# The root has no libc6 package: the dependencies are the host's, checked by apt below.
if ! "${dpkg_root[@]}" --force-depends -i "$deb" >"$scratch/dpkg.log" 2>&1; then
    cat "$scratch/dpkg.log" >&2
    fail "dpkg -i into a temporary root failed"
    finish
fi
expected_files="/usr/bin/brimlow
/usr/bin/tessaly
/usr/share/doc/tessaly/README.md
/usr/share/doc/tessaly/changelog.Debian.gz
/usr/share/doc/tessaly/copyright
/usr/share/man/man1/brimlow.1.gz
/usr/share/man/man1/tessaly.1.gz"
registered=$("${dpkg_root[@]}" -L tessaly | while read -r path; do
    [ -d "$root$path" ] || echo "$path"
done | LC_ALL=C sort)
[ "$registered" = "$expected_files" ] || {
    fail "dpkg -L lists other files than the installed set:"
    diff <(echo "$expected_files") <(echo "$registered") >&2
}
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sed 's|^\.||' | LC_ALL=C sort)
[ "$listed" = "$expected_files" ] || {
    fail "dpkg-deb -c lists other files than the installed set:"
    diff <(echo "$expected_files") <(echo "$listed") >&2
}
# The package holds what a stripped install of the same build holds, byte for byte.
cmake --install "$build" --strip --prefix "$scratch/install" >/dev/null ||
    fail "cmake --install --strip of the release build failed"
diff -r "$scratch/install" "$root/usr" >"$scratch/diff" || fail "installed package differs from cmake --install --strip: $(cat "$scratch/diff")"

for page in tessaly brimlow; do
    out=$(MANPATH=$root/usr/share/man MANWIDTH=80 man -P cat "$page" 2>&1) ||
        fail "man $page from the package: $out"
    case $out in
        *NAME*"$page"*) ;;
        *) fail "man $page shows no NAME section: $out" ;;
    esac
done
for program in tessaly brimlow; do
    out=$("$root/usr/bin/$program" --help </dev/null 2>&1) ||
        fail "$program --help from the package failed: $out"
    case $out in
        "Usage: $program"*) ;;
        *) fail "$program --help from the package: $out" ;;
    esac
    file "$root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done

# apt takes the package file as it is, its dependencies met by this system (a simulation:
# the test does not change the system's packages).
if command -v apt-get >/dev/null; then
    out=$(apt-get install -s "$deb" 2>&1) || fail "apt-get install -s $deb: $out"
    grep -q "^Inst tessaly ($version" <<<"$out" || grep -q "tessaly is already the newest" <<<"$out" ||
        fail "apt-get install -s would not install tessaly $version: $out"
fi

finish
