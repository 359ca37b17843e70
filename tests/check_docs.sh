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

lines=$(wc -l < README.md)
[ "$lines" -le 150 ] || fault "README.md has $lines lines; it is to fit one screen (150)"

build_line=$(grep -E '^tools/install-deps && ' README.md)
test_line=$(grep -E '^tools/install-deps --tests && ' README.md)
[ -n "$build_line" ] || fault "README.md: no command that starts with 'tools/install-deps && '"
[ -n "$test_line" ] || fault "README.md: no command that starts with 'tools/install-deps --tests && '"
case "$build_line" in
  *-DZKR_BUILD_TESTS=OFF*) ;;
  *) fault "README.md: the first command builds the tests: $build_line" ;;
esac
grep -qxF "$test_line" .ci/run ||
  fault ".ci/run does not run the README's test command: $test_line"

version=$(sed -n 's/^project(zkrupdate VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
while read -r deb; do
  [ "$deb" = "zkrupdate_${version}_amd64.deb" ] ||
    fault "README.md names $deb, but the project's version is $version"
done < <(grep -oE 'zkrupdate_[0-9.]+_amd64\.deb' README.md docs/*.md | cut -d: -f2)

# A heading's anchor as GitHub makes it: lower case, punctuation dropped,
# spaces turned into hyphens.
anchors_of() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ //' | tr 'A-Z' 'a-z' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for doc in README.md CONTRIBUTING.md CHANGELOG.md bench/README.md docs/*.md; do
  dir=$(dirname "$doc")
  while read -r target; do
    case "$target" in
      http://*|https://*|mailto:*) continue ;;
    esac
    file=${target%%#*}
    anchor=""
    [ "$file" = "$target" ] || anchor=${target#*#}
    if [ -z "$file" ]; then
      path=$doc
    else
      path="$dir/$file"
      [ -e "$path" ] || { fault "$doc links to $target: no such file"; continue; }
    fi
    if [ -n "$anchor" ] && [[ "$path" == *.md ]]; then
      anchors_of "$path" | grep -qxF "$anchor" ||
        fault "$doc links to $target: $path has no such heading"
    fi
  done < <(grep -oE '\]\([^)]+\)' "$doc" | sed -E 's/^\]\(//; s/\)$//')
done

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
