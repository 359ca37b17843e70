#!/usr/bin/env bash
# Checks that the documents still agree with each other and with the tree:
# the README stays one screen, its test command is the one .ci/run runs and
# its first command builds no tests, the package it installs has the
# project's version, every relative link leads to a file and heading that
# exist, every block of messages the manual pages and README.txt take in
# is in docs/messages.md, and the other way round, and every message the
# sources hold is listed there.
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

# Every text the programs print is listed: each string literal of the
# sources with three words or more is found, placeholders aside, in
# docs/messages.md, or, for zkrinfo's listing, in the guide or json.md.
# What the programs never print as it is stands below, with the reason.
not_printed=(
  # the text of zkrinfo --help, a document of its own
  "Lists what ZKR sound archives hold"
  # the JSON document memory that runs out still owes, as json.md says
  '{"command":'
  # failures the front end words itself: a stop, and the owner's warning
  "the run was stopped"
  "cannot read the owner of"
  "the owner and group of the archive"
  # a compile-time assertion
  "the handler may only touch a lock-free flag"
)
flat() { tr '\n' ' ' | tr -s ' \t' '  '; }
messages=$(flat < docs/messages.md)
listings=$(cat docs/guide.md docs/json.md | flat)
while IFS= read -r found; do
  where=${found%%: *}
  text=$(sed -E 's/%(s|d|zu|llu|u)//g; s/[[:space:]]+/ /g; s/^[ ;:,.]+//; s/[ ;:,.]+$//' \
           <<<"${found#*: }")
  [ -n "$text" ] || continue
  grep -qF -- "$text" <<<"$messages" && continue
  case "$where" in
    src/info/listing_*|src/info/json_writer*)
      grep -qF -- "$text" <<<"$listings" && continue ;;
  esac
  for start in "${not_printed[@]}"; do
    [[ "$text" == "$start"* ]] && continue 2
  done
  fault "$where prints \"$text\", which docs/messages.md does not list"
done < <(find src -name '*.cpp' -o -name '*.h' | sort |
           xargs awk -f tests/string_literals.awk |
           grep -E '[A-Za-z]+ [A-Za-z]+ [A-Za-z]+')

[ "$faults" -eq 0 ] || exit 1
echo "documents: the README's commands, versions, links, message blocks and every message agree"
