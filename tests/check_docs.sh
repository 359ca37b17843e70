#!/usr/bin/env bash
# Checks that the documents still agree with each other and with the tree:
# the README stays one screen, its test command is the one .ci/run runs and
# its first command builds no tests, the package it installs has the
# project's version, every relative link leads to a file and heading that
# exist, and every block of messages the manual pages and README.txt take in
# is in docs/messages.md, and the other way round.
#   tests/check_docs.sh SOURCE_DIR
set -uo pipefail
cd "${1:?usage: tests/check_docs.sh SOURCE_DIR}"

faults=0
fault() { echo "$*" >&2; faults=$((faults + 1)); }

# A command as a shell reads it: from the line that starts with PREFIX
# (after any indent) through the lines its trailing backslashes join on,
# in one line. With "at" first, the number of its last line instead.
command_in() {  # [at] FILE PREFIX
  local at=false
  [ "$1" != at ] || { at=true; shift; }
  awk -v prefix="$2" -v at="$at" '
    { line = $0; sub(/^[ \t]+/, "", line) }
    !inside && index(line, prefix) == 1 { inside = 1; joined = "" }
    inside {
      more = sub(/[ \t]*\\$/, "", line)
      joined = joined (joined == "" ? "" : " ") line
      if (!more) { print (at == "true" ? NR : joined); exit }
    }' "$1"
}

lines=$(wc -l < README.md)
[ "$lines" -le 150 ] || fault "README.md has $lines lines; it is to fit one screen (150)"
while IFS=: read -r number length; do
  fault "README.md: line $number has $length characters, more than 100"
done < <(awk 'length > 100 { print NR ":" length }' README.md)

build_command=$(command_in README.md 'tools/install-deps && ')
test_command=$(command_in README.md 'tools/install-deps --tests && ')
[ -n "$build_command" ] || fault "README.md: no command that starts with 'tools/install-deps && '"
[ -n "$test_command" ] || fault "README.md: no command that starts with 'tools/install-deps --tests && '"
case "$build_command" in
  *-DZKR_BUILD_TESTS=OFF*) ;;
  *) fault "README.md: the first command builds the tests: $build_command" ;;
esac
for prefix in 'tools/install-deps && ' 'tools/install-deps --tests && '; do
  last=$(command_in at README.md "$prefix")
  [ -z "$last" ] || [ "$last" -le 30 ] ||
    fault "README.md: the command '$prefix...' ends on line $last, past the first 30"
done
licence=$(grep -n '^\*\*Licence:\*\*' README.md | cut -d: -f1)
[ -n "$licence" ] || fault "README.md: no line that starts with '**Licence:**'"
[ -z "$licence" ] || [ "$licence" -gt 30 ] ||
  fault "README.md: the licence comes on line $licence, before the commands"
[ "$(command_in .ci/run 'tools/install-deps --tests && ')" = "$test_command" ] ||
  fault ".ci/run does not run the README's test command: $test_command"

version=$(sed -n 's/^project(zkrupdate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
while read -r deb; do
  [ "$deb" = "zkrupdate_${version}_amd64.deb" ] ||
    fault "README.md names $deb, but the project's version is $version"
done < <(grep -oE 'zkrupdate_[0-9.]+_amd64\.deb' README.md docs/*.md | cut -d: -f2)

# shellcheck source=tests/doc_links.sh
. tests/doc_links.sh
check_links README.md CONTRIBUTING.md CHANGELOG.md bench/README.md docs/*.md

used=$(grep -ohE '@ZKR_MESSAGES_(MAN|TXT)_[A-Za-z_]+@' package/man/*.in \
         package/README.txt.in | sed -E 's/@ZKR_MESSAGES_(MAN|TXT)_//; s/@$//' |
       sort -u)
listed=$(sed -nE 's/^<!-- messages: ([A-Za-z_]+) -->$/\1/p' docs/messages.md | sort -u)
for block in $used; do
  grep -qxF "$block" <<<"$listed" ||
    fault "a template takes in the messages $block, which docs/messages.md lacks"
done
for block in $listed; do
  grep -qxF "$block" <<<"$used" ||
    fault "docs/messages.md lists the messages $block, which no manual page or README.txt takes in"
done

[ "$faults" -eq 0 ] || exit 1
echo "documents: the README's commands, versions, links and message blocks agree"
