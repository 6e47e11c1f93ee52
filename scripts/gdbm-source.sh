# Sourced: fetch_source puts Debian's gdbm source into "$work/gdbm-src"
# once (the caller sets work).
# apt-get source needs deb-src entries. They are derived from this
# machine's own package sources, in a private apt state under WORK-DIR, so
# the system's apt configuration stays untouched.
fetch_source() {
  local apt="$work/apt" src="$work/gdbm-src"
  ls -d "$src"/gdbm-*/src >/dev/null 2>&1 && return 0
  rm -rf "$apt" "$src"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
  local f n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$f" > "$apt/sources.list.d/src$((n++)).sources"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -e "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" > "$apt/sources.list.d/src$((n++)).list"
  done
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  apt-get "${opts[@]}" -qq update
  (cd "$src" && apt-get "${opts[@]}" -qq source gdbm >/dev/null)
}
