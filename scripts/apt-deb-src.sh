#!/usr/bin/env bash
# Makes apt see the source packages of whatever archive this machine installs from: a deb-src
# entry beside every enabled binary entry of its own configuration, with the same URIs, suites,
# components and keys, in both formats (deb822 .sources files and one-line sources.list ones).
# Idempotent; prints the files it wrote or removed, so the caller knows to run apt-get update.
set -euo pipefail

eval "$(apt-config shell list_file Dir::Etc::sourcelist/f parts_dir Dir::Etc::sourceparts/d)"
ours_822=${parts_dir%/}/zvonlet-deb-src.sources
ours_list=${parts_dir%/}/zvonlet-deb-src.list

# apt reads only these names; ours are left out, so the result never feeds on itself.
sources_822=() sources_list=()
for file in "$parts_dir"*.sources; do
  [ -f "$file" ] && [ "$file" != "$ours_822" ] && sources_822+=("$file")
done
[ -f "$list_file" ] && sources_list+=("$list_file")
for file in "$parts_dir"*.list; do
  [ -f "$file" ] && [ "$file" != "$ours_list" ] && sources_list+=("$file")
done

# Each stanza that enables "deb" but not "deb-src" again as "deb-src". Continuation lines (an
# inline key) stay with their field; Architectures means nothing for sources.
deb822_entries() {
  [ $# -gt 0 ] || return 0
  awk '
    function flush() {
      if (stanza != "" && binary && !source && enabled) printf "%s%s", (emitted++ ? "\n" : ""), stanza
      stanza = ""; binary = source = 0; enabled = 1; skipping = 0
    }
    BEGIN { enabled = 1 }
    FNR == 1 { flush() }
    /^[ \t]*$/ { flush(); next }
    /^#/ { next }
    /^[ \t]/ { if (!skipping) stanza = stanza $0 "\n"; next }
    {
      field = tolower($1); skipping = 0
      if (field == "types:") {
        for (i = 2; i <= NF; i++) { if ($i == "deb") binary = 1; if ($i == "deb-src") source = 1 }
        stanza = stanza "Types: deb-src\n"
      } else if (field == "enabled:") {
        enabled = tolower($2) != "no"
      } else if (field == "architectures:") {
        skipping = 1
      } else {
        stanza = stanza $0 "\n"
      }
    }
    END { flush() }
  ' "$@"
}

# Each "deb [options] URI SUITE COMPONENTS" line, as "deb-src" without an arch= option, unless
# the same source line is there already.
one_line_entries() {
  [ $# -gt 0 ] || return 0
  awk '
    function normal(line) { sub(/#.*/, "", line); gsub(/[ \t]+/, " ", line); sub(/^ /, "", line); sub(/ $/, "", line); return line }
    {
      line = normal($0)
      if (line ~ /^deb-src /) { have[line] = 1; next }
      if (line !~ /^deb /) next
      sub(/^deb /, "deb-src ", line)
      # Options spaced out, so each is " name=value" up to a space or the closing bracket.
      if (sub(/^deb-src \[/, "deb-src [ ", line)) sub(/\]/, " ]", line)
      gsub(/ +/, " ", line)
      while (match(line, / arch(-add|-remove)?=[^ ]*/)) line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH)
      sub(/ \[ \]/, "", line)
      sub(/\[ /, "[", line)
      sub(/ \]/, "]", line)
      wanted[++count] = line
    }
    END { for (i = 1; i <= count; i++) if (!(wanted[i] in have) && !(wanted[i] in done)) { print wanted[i]; done[wanted[i]] = 1 } }
  ' "$@"
}

# Writes the file only when its content changes; an empty content removes it.
put() {
  local file=$1 content=$2
  if [ -z "$content" ]; then
    if [ -e "$file" ]; then rm -f "$file" && echo "$file"; fi
    return 0
  fi
  content="# Written by Zvonlet's scripts/apt-deb-src.sh: the source packages of this machine's binary entries.
$content"
  if [ ! -f "$file" ] || [ "$(cat "$file")" != "$content" ]; then
    printf '%s\n' "$content" > "$file.new"
    chmod 644 "$file.new"
    mv "$file.new" "$file"
    echo "$file"
  fi
}

entries_822=$(deb822_entries "${sources_822[@]}")
entries_list=$(one_line_entries "${sources_list[@]}")
if [ -z "$entries_822$entries_list" ]; then
  echo "apt-deb-src: no binary entries in $list_file or $parts_dir; source packages stay unavailable" >&2
fi
put "$ours_822" "$entries_822"
put "$ours_list" "$entries_list"
