#!/usr/bin/env bash
# tools/install-deps for a user who is neither root nor has sudo: it must
# install nothing, name what is missing and the one apt-get line for an
# administrator, and exit with 1. The compiler is hidden from it by a PATH
# that holds only what the script needs besides; as root a copy of the
# script, where any user can read it, runs as the user nobody.
#   tests/install_deps_test.sh SOURCE_DIR
set -uo pipefail
script="${1:?usage: tests/install_deps_test.sh SOURCE_DIR}/tools/install-deps"

bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
chmod 755 "$bin"
for tool in bash id grep dpkg dpkg-query; do
  path=$(command -v "$tool") || { echo "skipped: $tool is missing"; exit 77; }
  ln -s "$path" "$bin/$tool"
done

as_user=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null 2>&1 ||
    { echo "skipped: as root, needs setpriv to run as the user nobody"; exit 77; }
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

cp "$script" "$bin/install-deps"
chmod 755 "$bin/install-deps"
out=$("${as_user[@]}" env PATH="$bin" bash "$bin/install-deps" 2>&1 </dev/null)
status=$?
faults=0
fault() { echo "$*" >&2; faults=$((faults + 1)); }
[ "$status" -eq 1 ] || fault "exit status $status, not 1"
grep -qF "you are not root and sudo is not installed" <<<"$out" ||
  fault "no sentence on the missing root and sudo"
grep -qE '^tools/install-deps: missing packages: .*\bg\+\+' <<<"$out" ||
  fault "the missing g++ is not named"
grep -qE '^  apt-get update && apt-get install -y --no-install-recommends .*\bg\+\+' <<<"$out" ||
  fault "no apt-get line for an administrator"
grep -q "sudo: command not found" <<<"$out" && fault "it still called sudo"
if [ "$faults" -ne 0 ]; then
  echo "tools/install-deps said:" >&2
  echo "$out" >&2
  exit 1
fi
echo "tools/install-deps without root or sudo names the packages and the apt-get line"
