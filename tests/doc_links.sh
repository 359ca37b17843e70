# Sourced by the documents' tests: every relative link of a Markdown file
# leads to a file, and to a heading that exists there. Needs a fault
# function that counts what it is given.

# A heading's anchor as GitHub makes it: lower case, punctuation dropped,
# spaces turned into hyphens.
anchors_of() {
  grep -E '^#{1,6} ' "$1" | sed -E 's/^#+ //' | tr 'A-Z' 'a-z' |
    sed -E 's/[^a-z0-9 _-]//g; s/ /-/g'
}

check_links() {  # DOC...
  local doc dir target file anchor path
  for doc in "$@"; do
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
}
