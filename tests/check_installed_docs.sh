#!/usr/bin/env bash
# The documents as the package installs them: installed from the build into
# a scratch prefix, every link of the README and the guides leads to a file
# and heading beside them, and none into the source tree they came from.
#   tests/check_installed_docs.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="${1:?usage: tests/check_installed_docs.sh SOURCE_DIR BUILD_DIR}"
build_dir="${2:?usage: tests/check_installed_docs.sh SOURCE_DIR BUILD_DIR}"

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null || exit 1
cd "$prefix/share/doc/zkrupdate" || exit 1

faults=0
fault() { echo "$*" >&2; faults=$((faults + 1)); }
# shellcheck source=tests/doc_links.sh
. "$source_dir/tests/doc_links.sh"

for doc in README.md "$source_dir"/docs/*.md; do
  [ -f "$(basename "$doc")" ] || fault "$(basename "$doc") is not installed"
done
check_links ./*.md
[ -f copyright ] || fault "the copyright file is not installed"

[ "$faults" -eq 0 ] || exit 1
echo "installed documents: $(ls ./*.md | wc -l) of them, every link leads to a file beside them"
