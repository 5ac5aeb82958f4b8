#!/usr/bin/env bash
# make_package.sh OUTDIR - assemble the Octave package NAME-VERSION.tar.gz in
# OUTDIR (created when missing) from this checkout, and print its path.
#
#   NAME-VERSION/DESCRIPTION, COPYING, post_install.m   from package/
#   NAME-VERSION/INDEX          package/INDEX, plus every toolbox function it
#                               does not list, under "Toolbox"
#   NAME-VERSION/inst/          toolbox/*.m (and toolbox/private/, if any), and
#                               NAME.m, whose help is toolbox/Contents.m's text
#   NAME-VERSION/src/           package/src/Makefile, host/mexhost.h, the module
#                               sources (core/ and glue/ included), and the modules' help
#                               files (toolbox/modules/*.m)
#
# `pkg install` runs make in src/ and copies src/*.mex and src/*.m into the
# package; post_install.m then moves the help files beside the modules.
set -euo pipefail
shopt -s nullglob

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
name=$(sed -n 's/^Name: *//p' "$here/DESCRIPTION")
version=$(sed -n 's/^Version: *//p' "$here/DESCRIPTION")
if [ -z "$name" ] || [ -z "$version" ]; then
  echo "make_package.sh: no Name or Version in $here/DESCRIPTION" >&2
  exit 1
fi

toolbox=("$root"/toolbox/*.m)
strokelearn=("$root"/strokelearn/*.cpp)
# Every compiled module has its help file in toolbox/modules.
helpfiles=("$root"/toolbox/modules/*.m)
for f in "$root/host/mexhost.h" "$root/patchplace/patchplace.cpp" "${helpfiles[@]}"; do
  if [ ! -f "$f" ]; then
    echo "make_package.sh: missing $f" >&2
    exit 1
  fi
done
if [ ${#toolbox[@]} -eq 0 ] || [ ${#strokelearn[@]} -eq 0 ]; then
  echo "make_package.sh: no toolbox/*.m or no strokelearn/*.cpp under $root" >&2
  exit 1
fi

mkdir -p "$1"
out=$(cd "$1" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
top="$stage/$name-$version"
mkdir -p "$top/inst" "$top/src/host" "$top/src/patchplace" "$top/src/strokelearn" "$top/src/core" "$top/src/glue"
# The modules whose sources sit in a folder of their own besides strokelearn.
for module in sketchscore sketchmtimes sketchfilter sketchsoftmax; do
  if [ -d "$root/$module" ]; then
    mkdir -p "$top/src/$module"
    cp "$root/$module"/*.cpp "$top/src/$module/"
    if compgen -G "$root/$module/*.h" >/dev/null; then cp "$root/$module"/*.h "$top/src/$module/"; fi
  fi
done

cp "$here/DESCRIPTION" "$here/COPYING" "$here/post_install.m" "$top/"
cp "${toolbox[@]}" "$top/inst/"
if [ -d "$root/toolbox/private" ]; then
  cp -R "$root/toolbox/private" "$top/inst/"
fi
cp "$here/src/Makefile" "$top/src/"
cp "$root/host/mexhost.h" "$top/src/host/"
cp "$root/patchplace/patchplace.cpp" "$top/src/patchplace/"
cp "${strokelearn[@]}" "$root"/strokelearn/*.h "$top/src/strokelearn/"
cp "$root"/core/*.cpp "$root"/core/*.h "$top/src/core/"
cp "$root"/glue/*.h "$top/src/glue/"
cp "${helpfiles[@]}" "$top/src/"

# INDEX: every name that package/INDEX lists must be shipped; the toolbox
# functions it does not list are added under "Toolbox".
shipped=$(for f in "$top"/inst/*.m "$top"/src/*.m; do basename "$f" .m; done | sort)
listed=$(awk 'NR > 1 && /^[ \t]/ { for (i = 1; i <= NF; i++) print $i }' "$here/INDEX" | sort)
missing=$(comm -23 <(echo "$listed") <(echo "$shipped"))
if [ -n "$missing" ]; then
  echo "make_package.sh: package/INDEX lists functions that are not shipped:" $missing >&2
  exit 1
fi
cp "$here/INDEX" "$top/INDEX"
unlisted=$(comm -13 <(echo "$listed") <(for f in "$top"/inst/*.m; do basename "$f" .m; done | grep -vx Contents | sort))
if [ -n "$unlisted" ]; then
  { echo "Toolbox"; for f in $unlisted; do echo " $f"; done; } >> "$top/INDEX"
fi

# help NAME: the installed package's folder is NAME-VERSION, which help does
# not find by NAME; NAME.m carries Contents.m's overview as its help and
# prints it when called.
if [ -e "$top/inst/$name.m" ]; then
  echo "make_package.sh: toolbox/$name.m is in the way of the package's help file $name.m" >&2
  exit 1
fi
{ echo "function $name()"; cat "$root/toolbox/Contents.m"; printf "\n  help('%s');\nend\n" "$name"; } \
  > "$top/inst/$name.m"

tarball="$out/$name-$version.tar.gz"
tar -C "$stage" -czf "$tarball" "$name-$version"
echo "$tarball"
