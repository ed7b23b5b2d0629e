#!/bin/bash
# The code as the project writes it, over every C++ file git keeps:
#   code-checks.sh format          clang-format would change nothing
#   code-checks.sh tidy BUILD      clang-tidy (.clang-tidy) finds nothing, with
#                                  BUILD's compile commands
set -uo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
[ "${#files[@]}" -gt 0 ] || { echo "no C++ files found (not a git checkout?)" >&2; exit 1; }
case "${1:-}" in
format)
    command -v clang-format >/dev/null || { echo "clang-format is missing (Debian package clang-format)" >&2; exit 1; }
    clang-format --dry-run --Werror "${files[@]}"
    ;;
tidy)
    build=${2:?usage: code-checks.sh tidy BUILD}
    command -v clang-tidy >/dev/null || { echo "clang-tidy is missing (Debian package clang-tidy)" >&2; exit 1; }
    [ -f "$build/compile_commands.json" ] || { echo "$build has no compile_commands.json" >&2; exit 1; }
    # Only what the build compiles: a header is checked through the sources
    # that include it (.clang-tidy's HeaderFilterRegex).
    mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$' \
        | while read -r f; do grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$f"; done)
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option >"$out" 2>/dev/null
    if grep -q 'warning:\|error:' "$out"; then
        grep -A3 'warning:\|error:' "$out" | head -60
        echo "clang-tidy: $(grep -c 'warning:\|error:' "$out") findings in ${#sources[@]} sources" >&2
        exit 1
    fi
    echo "clang-tidy: ${#sources[@]} sources, nothing found"
    ;;
*)
    echo "usage: code-checks.sh format | tidy BUILD" >&2
    exit 2
    ;;
esac
