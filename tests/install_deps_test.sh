#!/usr/bin/env bash
# tools/install-deps for a user who cannot install: not root, and sudo
# either missing or one that would ask for a password. It must install
# nothing, name what is missing and the one apt-get line for an
# administrator, which for the build command holds what the test command
# needs too, and exit with 1. Each case sees a system of its own: a PATH that
# holds only what the script needs besides, with the case's commands, and a
# dpkg that knows only the case's packages. As root a copy of the script,
# where any user can read it, runs as the user nobody.
#   tests/install_deps_test.sh SOURCE_DIR
set -uo pipefail
script="${1:?usage: tests/install_deps_test.sh SOURCE_DIR}/tools/install-deps"

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null 2>&1 ||
    { echo "skipped: as root, needs setpriv to run as the user nobody"; exit 77; }
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
for tool in bash id grep true; do
  type -P "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"

build="g++ cmake make nlohmann-json3-dev"
# name | options | sudo: none, password | commands there | packages there |
# status | the reason given | the administrator's packages, or on success
# the note's
cases=(
  "the build command, no sudo||none|||1|sudo is not installed|$build libgtest-dev"
  "the test command, no sudo|--tests|none|||1|sudo is not installed|$build libgtest-dev"
  "the build command, a sudo that asks a password||password|||1|sudo would ask for a password|$build libgtest-dev"
  "the test command, a sudo that asks a password|--tests|password|||1|sudo would ask for a password|$build libgtest-dev"
  "the package, a sudo that asks a password|--package|password|||1|sudo would ask for a password|$build dpkg-dev file"
  "only the tests' library missing, the test command|--tests|password|g++ cmake make|nlohmann-json3-dev|1|sudo would ask for a password|libgtest-dev"
  "only the tests' library missing, the build command||none|g++ cmake make|nlohmann-json3-dev|0||libgtest-dev"
)

faults=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name options sudo commands packages status reason expected <<<"$entry"
  bin="$scratch/bin-$RANDOM$RANDOM"
  mkdir "$bin"
  chmod 755 "$bin"
  for tool in bash id grep; do ln -s "$(type -P "$tool")" "$bin/$tool"; done
  for command in $commands; do ln -s "$(type -P true)" "$bin/$command"; done
  # dpkg -s PACKAGE as dpkg answers it, for the case's packages only.
  {
    echo '#!/bin/bash'
    echo "for known in $packages; do"
    echo '  [ "$2" = "$known" ] && { echo "Status: install ok installed"; exit 0; }'
    echo 'done'
    echo 'echo "dpkg-query: package '"'"'$2'"'"' is not installed" >&2; exit 1'
  } >"$bin/dpkg"
  if [ "$sudo" = password ]; then
    # Refuses -n as sudo does when it would ask; asked for anything else it
    # prompts, which no case may reach.
    {
      echo '#!/bin/bash'
      echo '[ "$1" = -n ] && { echo "sudo: a password is required" >&2; exit 1; }'
      echo 'echo "[sudo] password for $(id -un): " >&2; exit 1'
    } >"$bin/sudo"
  fi
  chmod 755 "$bin/dpkg"
  [ ! -e "$bin/sudo" ] || chmod 755 "$bin/sudo"
  cp "$script" "$bin/install-deps"
  chmod 755 "$bin/install-deps"
  # shellcheck disable=SC2086  # options: none or one word
  out=$("${as_user[@]}" env PATH="$bin" bash "$bin/install-deps" $options 2>&1 </dev/null)
  got=$?
  fault() { echo "$name: $*" >&2; faults=$((faults + 1)); shown=false; }
  shown=true
  [ "$got" -eq "$status" ] || fault "exit status $got, not $status"
  grep -qE "password for|sudo: command not found" <<<"$out" && fault "it called sudo"
  if [ "$status" -eq 1 ]; then
    grep -qF "they cannot be installed from here: you are not root and $reason." <<<"$out" ||
      fault "no sentence saying that $reason"
    grep -qxF "  apt-get update && apt-get install -y --no-install-recommends $expected" <<<"$out" ||
      fault "no administrator's line for exactly: $expected"
    [ "$(grep -c 'apt-get' <<<"$out")" -eq 1 ] || fault "not one apt-get line"
  else
    grep -qE "will also need $expected;.*apt-get install -y --no-install-recommends $expected\$" <<<"$out" ||
      fault "no note of what the test command will need: $expected"
  fi
  $shown || { echo "tools/install-deps $options said:"; echo "$out"; } >&2
done

[ "$faults" -eq 0 ] || exit 1
echo "tools/install-deps without a way to install names the packages of both commands in one line"
