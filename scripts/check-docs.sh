#!/usr/bin/env bash
# Fails when a relative link or picture of the documents does not resolve: a file that is not
# there, or a #section that no heading (Markdown) or id (HTML) of the target makes. Links to
# the web, man: and file: links, and code (fenced blocks, `spans`) are not looked at.
#   scripts/check-docs.sh          every *.md of the checkout, and docs/**/*.html
set -uo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8

# The anchors a file offers, one a line: GitHub's heading ids for Markdown (lower case, only
# letters, digits, blanks, - and _, blanks as -, a repeat numbered -1, -2, ...), ids for HTML.
anchors() {
  case "$1" in
    *.md)
      awk '/^[[:space:]]*(```|~~~)/ { fenced = !fenced; next } !fenced && /^#+[[:space:]]/' "$1" |
        sed -E 's/^#+[[:space:]]+//; s/[[:space:]]+#+[[:space:]]*$//; s/\[([^]]*)\]\([^)]*\)/\1/g' |
        sed -E 's/.*/\L&/; s/[^[:alnum:] _-]//g; s/ /-/g' |
        awk '{ n = seen[$0]++; print (n ? $0 "-" n : $0) }'
      ;;
    *.html | *.htm)
      grep -oE '(id|name)="[^"]*"' "$1" | sed -E 's/^[a-z]+="//; s/"$//'
      ;;
  esac
}

# The link targets of a file, one a line.
targets() {
  case "$1" in
    *.md)
      awk '/^[[:space:]]*(```|~~~)/ { fenced = !fenced; next } !fenced' "$1" |
        sed -E 's/`[^`]*`//g' | grep -oE '\]\([^) ]+( "[^"]*")?\)' |
        sed -E 's/^\]\(//; s/ "[^"]*"\)$//; s/\)$//'
      ;;
    *.html | *.htm)
      grep -oE '(href|src)="[^"]*"' "$1" | sed -E 's/^[a-z]+="//; s/"$//'
      ;;
  esac
}

# %XX escapes of a link, as bytes.
decode() { printf '%b' "$(printf '%s' "$1" | sed -E 's/%([0-9A-Fa-f]{2})/\\x\1/g')"; }

mapfile -t files < <(
  find . \( -path ./.git -o -path './build*' -o -name node_modules \) -prune -o -type f -name '*.md' -print
  find docs -type f \( -name '*.html' -o -name '*.htm' \) 2>/dev/null
)
broken=0
checked=0
for file in "${files[@]}"; do
  file=${file#./}
  dir=$(dirname "$file")
  while IFS= read -r link; do
    case "$link" in
      "" | *://* | mailto:* | man:* | file:* | data:* | javascript:*) continue ;;
    esac
    checked=$((checked + 1))
    path=$(decode "${link%%#*}")
    fragment=""
    [[ "$link" == *"#"* ]] && fragment=$(decode "${link#*#}")
    if [ -z "$path" ]; then
      target=$file
    else
      target="$dir/$path"
    fi
    if [ ! -e "$target" ]; then
      echo "$file: broken link $link (no $target)" >&2
      broken=$((broken + 1))
      continue
    fi
    if [ -n "$fragment" ] && [ -f "$target" ]; then
      if ! anchors "$target" | grep -qxF -- "$fragment"; then
        echo "$file: broken link $link (no section #$fragment in $target)" >&2
        broken=$((broken + 1))
      fi
    fi
  done < <(targets "$file")
done
if [ "$broken" -gt 0 ]; then
  echo "docs: $broken of $checked links broken" >&2
  exit 1
fi
echo "docs: ${#files[@]} files, $checked links checked"
