# Shared by demo.sh and check.sh: finds the tools the build needs, and installs the missing
# Debian packages when running as root (otherwise names them and stops).

# need PACKAGE TEST-COMMAND...: the package that provides what TEST-COMMAND checks for.
missing_packages=()
need() {
    local package=$1
    shift
    if ! "$@" >/dev/null 2>&1; then missing_packages+=("$package"); fi
}

# install_missing [STATUS]: installs what need found missing, or ends the script with STATUS
# (1 by default) when it cannot.
install_missing() {
    local status=${1:-1}
    [ ${#missing_packages[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "Installing: ${missing_packages[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq && apt-get install -y -qq "${missing_packages[@]}" >/dev/null || {
            echo "apt-get could not install: ${missing_packages[*]}" >&2
            exit "$status"
        }
    else
        echo "Missing tools. Install them with:" >&2
        echo "    sudo apt-get install ${missing_packages[*]}" >&2
        exit "$status"
    fi
    missing_packages=()
}

have_gtest() {
    [ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] ||
        [ -n "$(find /usr/lib /usr/share -name GTestConfig.cmake -print -quit 2>/dev/null)" ] ||
        [ -f /usr/src/googletest/CMakeLists.txt ]
}

# Whether clang++ links a program with the sanitizer and fuzzer runtimes.
clang_runtimes() {
    local out
    out=$(mktemp) || return 1
    printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' |
        clang++ -x c++ -fsanitize=address,undefined,fuzzer - -o "$out" >/dev/null 2>&1
    local status=$?
    rm -f "$out"
    return $status
}

# What every preset build needs: CMake, Ninja (the presets' generator) and g++.
need_build_tools() {
    need cmake command -v cmake
    need ninja-build command -v ninja
    need g++ command -v g++
}

# What screenshots.sh needs: a real xterm under Xvfb, keys typed into it, its window captured.
need_screenshot_tools() {
    need xvfb command -v Xvfb
    need xterm command -v xterm
    need xdotool command -v xdotool
    need imagemagick command -v import
    need xfonts-base test -d /usr/share/fonts/X11/misc
}

# What the page's build and its browser test need: Debian's emscripten (the compiler, with the
# node it runs under), npm for the terminal widget and the browser driver, and Chromium.
need_web_tools() {
    need emscripten command -v emcc
    need npm command -v npm
    need chromium command -v chromium
}

jobs=$(nproc 2>/dev/null || echo 2)
