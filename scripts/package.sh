#!/usr/bin/env bash
# Makes the release packages, named and stamped with the version in VERSION:
#   qelmo-companions-VERSION-win64.zip   Svcdeck, dova, dovadb, dova-migrate,
#                                        pwscramble for Windows, laid out as
#                                        the mail server's installation keeps
#                                        them, stripped
#   qelmo-companions-VERSION-win64-symbols.zip
#                                        their debug information, laid out
#                                        the same way, for a debugger
#   qelmo-companions_VERSION_amd64.deb   dova, dovadb, dova-migrate,
#                                        pwscramble for Linux
# Builds the programs it needs in build/windows, build/native and (the
# dynamic programs of the .deb, with Debian's hardening flags) build/deb.
#
#   bash scripts/package.sh [zip] [deb]     both when none is named
# PACKAGE_OUT names the output folder (build/packages by default).
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/trees.sh"

version=$(head -n 1 "$root/VERSION")
out=${PACKAGE_OUT:-$root/build/packages}
pages=(qelmo-companions dova dovadb dova-migrate pwscramble)
name=qelmo-companions

# The manual sources as one plain text, in this order.
manual_text() {
  local sources=()
  for page in "${pages[@]}"; do sources+=("$root/docs/manual/$page.md"); done
  python3 "$here/manual.py" text "$version" "${sources[@]}"
}

# The sample settings file; $1 is the text that stands for the root line.
sample_conf() {
  local root_line=$1
  awk -v line="$root_line" '$0 == "@ROOT_LINE@" { print line; next } { print }' \
    "$root/packaging/dova.conf.in"
}

# Windows text files end their lines with CR LF.
crlf() { sed 's/$/\r/'; }

make_zip() {
  cmake -S "$root" -B "$root/build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
  cmake --build "$root/build/windows" -j "$jobs" --target Svcdeck dova dovadb pwscramble dova-migrate
  local tree=$root/build/windows stage=$out/zip-stage zip=$out/$name-$version-win64.zip
  local symbols=$out/symbols-stage symbols_zip=$out/$name-$version-win64-symbols.zip
  rm -rf "$stage" "$zip" "$symbols" "$symbols_zip"
  mkdir -p "$stage/bin" "$stage/filters" "$stage/doc"
  cp "$tree/console/Svcdeck.exe" "$tree/scrambler/pwscramble.exe" "$stage/bin/"
  cp "$tree/filter/dova.exe" "$tree/filter/dovadb.exe" "$tree/filter/migrate/dova-migrate.exe" \
    "$stage/filters/"
  split_debug_info "$stage" "$symbols" bin/Svcdeck.exe bin/pwscramble.exe filters/dova.exe \
    filters/dovadb.exe filters/dova-migrate.exe
  sample_conf $'# Default: the program\'s folder, filters beside dova.exe.\n#root = C:\\Qelmo\\filters' \
    | crlf >"$stage/filters/dova.conf.sample"
  manual_text | crlf >"$stage/doc/$name.txt"
  # Every entry carries the release's date rather than the build's moment.
  (cd "$stage" && cmake -E tar cf "$zip" --format=zip --mtime="$(release_date)" \
    bin filters doc)
  (cd "$symbols" && cmake -E tar cf "$symbols_zip" --format=zip --mtime="$(release_date)" \
    bin filters)
  rm -rf "$stage" "$symbols"
  echo "package: $zip"
  echo "package: $symbols_zip"
}

# Moves the debug information of each program out into PROGRAM.exe.debug
# under SYMBOLS, at the same place as the program under STAGE, strips the
# program (debug sections and symbol table) and leaves in it a
# .gnu_debuglink naming that file, where gdb looks for it beside the
# program.
split_debug_info() {  # STAGE SYMBOLS PROGRAM...
  local stage=$1 symbols=$2 program
  shift 2
  for program in "$@"; do
    mkdir -p "$(dirname "$symbols/$program")"
    x86_64-w64-mingw32-objcopy --only-keep-debug "$stage/$program" "$symbols/$program.debug"
    x86_64-w64-mingw32-strip --strip-all "$stage/$program"
    (cd "$(dirname "$symbols/$program")" &&
      x86_64-w64-mingw32-objcopy --add-gnu-debuglink="$(basename "$program").debug" \
        "$stage/$program")
  done
}

# The date of the last commit, so that two builds of one commit agree.
release_date() {
  TZ=UTC git -C "$root" log -1 --format=%cd --date=format-local:'%Y-%m-%d %H:%M:%S UTC' \
    2>/dev/null || date -u '+%Y-%m-%d %H:%M:%S UTC'
}

make_deb() {
  # dova and dova-migrate as measured and shipped: linked statically, with
  # their code laid out for short check runs (lintian-overrides).
  cmake -S "$root" -B "$root/build/native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/native" -j "$jobs" --target dova dova-migrate
  build_hardened dovadb pwscramble
  local stage=$out/deb-stage
  local deb=$out/${name}_${version}_amd64.deb
  rm -rf "$stage" "$deb"
  mkdir -p "$stage"
  (umask 022 && fill_deb_tree "$root/build/native" "$root/build/deb" "$stage")
  write_deb_control "$stage"
  # Entries dated no later than the release's commit, as in the zip.
  SOURCE_DATE_EPOCH=$(date -d "$(release_date)" +%s) \
    dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
  rm -rf "$stage"
  echo "package: $deb"
}

# The dynamic programs of the .deb in build/deb, built with Debian's
# standard hardening flags (dpkg-buildflags, hardening=+all): fortified C
# library calls, the strong stack protector, a read-only relocation table
# bound at start, and a position-independent program (gcc's default here).
build_hardened() {  # TARGET...
  local flags=()
  local cflags cxxflags cppflags ldflags
  cflags=$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CFLAGS)
  cxxflags=$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)
  cppflags=$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS)
  ldflags=$(cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  flags+=("-DCMAKE_C_FLAGS=$cflags $cppflags" "-DCMAKE_CXX_FLAGS=$cxxflags $cppflags")
  flags+=("-DCMAKE_EXE_LINKER_FLAGS=$ldflags")
  cmake -S "$root" -B "$root/build/deb" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQELMO_TESTS=OFF "${flags[@]}" >/dev/null
  cmake --build "$root/build/deb" -j "$jobs" --target "$@"
}

fill_deb_tree() {  # STATIC-TREE HARDENED-TREE STAGE
  local tree=$1 hardened=$2 stage=$3 deb_dir=$root/packaging/debian
  local lib=$stage/usr/lib/dova doc=$stage/usr/share/doc/$name man=$stage/usr/share/man
  install -d "$lib" "$stage/usr/sbin" "$stage/usr/bin" "$stage/etc/dova" "$stage/var/lib/dova" \
    "$stage/lib/systemd/system" "$doc" "$man/man1" "$man/man7" "$man/man8"
  install -m 755 "$tree/filter/dova" "$hardened/filter/dovadb" "$tree/filter/migrate/dova-migrate" \
    "$lib/"
  install -m 755 "$hardened/scrambler/pwscramble" "$stage/usr/bin/"
  strip --remove-section=.comment --remove-section=.note --strip-unneeded \
    "$lib/dova" "$lib/dovadb" "$lib/dova-migrate" "$stage/usr/bin/pwscramble"
  # dova reads dova.conf in the folder it was started from, dovadb and
  # dova-migrate the one beside their own file; the settings live in /etc.
  ln -s /etc/dova/dova.conf "$lib/dova.conf"
  for program in dova dovadb dova-migrate; do
    sed "s/@PROGRAM@/$program/g" "$deb_dir/launcher.in" >"$stage/usr/sbin/$program"
    chmod 755 "$stage/usr/sbin/$program"
  done
  sample_conf $'# Default: the program\'s folder, /usr/lib/dova; the package keeps the\n# databases in /var/lib/dova.\nroot = /var/lib/dova' \
    >"$stage/etc/dova/dova.conf"
  install -m 644 "$deb_dir/dova-cleanup.service" "$deb_dir/dova-cleanup.timer" \
    "$stage/lib/systemd/system/"
  for page in "${pages[@]}"; do
    local section
    section=$(sed -n '1s/^% [^(]*(\([0-9]\)).*/\1/p' "$root/docs/manual/$page.md")
    python3 "$here/manual.py" man "$root/docs/manual/$page.md" "$version" \
      | gzip -9n >"$man/man$section/$page.$section.gz"
  done
  install -m 644 "$deb_dir/copyright" "$doc/copyright"
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$(date -R -d "$(release_date)")/" \
    "$deb_dir/changelog.in" | gzip -9n >"$doc/changelog.gz"
  install -d "$stage/usr/share/lintian/overrides"
  install -m 644 "$deb_dir/lintian-overrides" "$stage/usr/share/lintian/overrides/$name"
  install -d "$stage/DEBIAN"
  install -m 755 "$deb_dir/postinst" "$deb_dir/prerm" "$deb_dir/postrm" "$stage/DEBIAN/"
  echo /etc/dova/dova.conf >"$stage/DEBIAN/conffiles"
  chmod 644 "$stage/DEBIAN/conffiles"
}

# control with the libraries the dynamic programs need (dpkg-shlibdeps),
# and md5sums.
write_deb_control() {  # STAGE
  local stage=$1 scratch depends
  scratch=$(mktemp -d)
  mkdir "$scratch/debian"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: amd64\n' "$name" "$name" \
    >"$scratch/debian/control"
  depends=$(cd "$scratch" && dpkg-shlibdeps -O "$stage/usr/lib/dova/dovadb" \
    "$stage/usr/lib/dova/dova-migrate" "$stage/usr/bin/pwscramble" 2>/dev/null \
    | sed -n 's/^shlibs:Depends=//p')
  rm -rf "$scratch"
  depends="adduser${depends:+, $depends}"
  sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$stage" | cut -f1)/" \
    "$root/packaging/debian/control.in" >"$stage/DEBIAN/control"
  (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z \
    | xargs -0 md5sum >DEBIAN/md5sums)
  chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
}

main() {
  local wanted=("$@")
  [ ${#wanted[@]} -gt 0 ] || wanted=(zip deb)
  mkdir -p "$out"
  for what in "${wanted[@]}"; do
    case $what in
      zip) make_zip ;;
      deb) make_deb ;;
      *) echo "package.sh: no such package: $what (zip or deb)" >&2; exit 1 ;;
    esac
  done
}

main "$@"
