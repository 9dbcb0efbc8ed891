#!/usr/bin/env bash
# Fetches the LZMA SDK's C sources (Debian's source package "lzma") into a folder of the build tree.
# Usage: fetch-lzma-sdk.sh DEST
#
# apt gets a source list, package lists and a cache of its own under DEST/apt, so the machine's own
# apt state is never touched. The source lines are the machine's own "deb" lines turned into
# "deb-src". Once the sources are unpacked the script only checks and returns.
set -euo pipefail

dest=${1:?usage: fetch-lzma-sdk.sh DEST}
package=lzma
mkdir -p "$dest"
dest=$(cd "$dest" && pwd)
src="$dest/src"
marker="$src/.fetched"

if [ -f "$marker" ] && [ -d "$(cat "$marker")/C" ]; then
  exit 0
fi

command -v apt-get >/dev/null || { echo "fetch-lzma-sdk: apt-get is needed" >&2; exit 1; }
command -v dpkg-source >/dev/null || { echo "fetch-lzma-sdk: dpkg-source (dpkg-dev) is needed" >&2; exit 1; }

apt_dir="$dest/apt"
parts="$apt_dir/sources.list.d"
rm -rf "$apt_dir"
mkdir -p "$parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
: >"$apt_dir/sources.list"

# One-line sources: every "deb" line becomes a "deb-src" line with the same options, URI, suite and
# components.
one_line_sources() {
  sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$@"
}

# deb822 sources: every stanza whose Types holds "deb" is kept with Types "deb-src"; its other
# fields (URIs, Suites, Components, Signed-By, ...) stay as they are. Comment lines are dropped.
deb822_sources() {
  awk '
    function flush() {
      if (n > 0 && has_deb) {
        for (i = 1; i <= n; i++) print lines[i]
        print ""
      }
      n = 0; has_deb = 0; enabled = 1
    }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    {
      if (tolower($1) == "types:") {
        for (i = 2; i <= NF; i++) if ($i == "deb") has_deb = 1
        lines[++n] = "Types: deb-src"
        next
      }
      if (tolower($1) == "enabled:" && tolower($2) == "no") { has_deb = 0 }
      lines[++n] = $0
    }
    END { flush() }
  ' "$@"
}

lists=()
[ -f /etc/apt/sources.list ] && lists+=(/etc/apt/sources.list)
for f in /etc/apt/sources.list.d/*.list; do [ -f "$f" ] && lists+=("$f"); done
if ((${#lists[@]})); then
  one_line_sources "${lists[@]}" >"$parts/lzma-sdk.list"
fi
i=0
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  deb822_sources "$f" >"$parts/lzma-sdk-$i.sources"
  i=$((i + 1))
done
if ! grep -qs -e '^deb-src' -e '^Types: deb-src' "$parts"/*; then
  echo "fetch-lzma-sdk: no deb lines found in the machine's apt configuration" >&2
  exit 1
fi

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=true"
)
if [ "$(id -u)" -eq 0 ]; then
  # The download folders are root's own; apt's unprivileged download user could not write them.
  apt_options+=(-o "APT::Sandbox::User=root")
fi

echo "fetch-lzma-sdk: fetching the sources of $package into $src"
# A repository without source packages only warns here; the fetch below says whether it worked.
apt-get "${apt_options[@]}" -qq update || true
rm -rf "$src"
mkdir -p "$src"
(cd "$src" && apt-get "${apt_options[@]}" -qq source "$package" >/dev/null)

tree=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
if [ -z "$tree" ] || [ ! -f "$tree/C/LzmaDec.c" ]; then
  echo "fetch-lzma-sdk: the sources of $package did not unpack as expected" >&2
  exit 1
fi
echo "$tree" >"$marker"
