#!/usr/bin/env bash
# Makes CPack's -dbgsym packages what Debian's are: the debug files not executable, md5sums
# with the paths inside the package (CPack writes its staging paths), and the documentation
# folder a link to that of the package the symbols belong to.
#   packaging/finish-dbgsym.sh PACKAGE-dbgsym_VERSION_ARCH.ddeb...
set -euo pipefail
for ddeb in "$@"; do
  dir=$(mktemp -d)
  chmod 0755 "$dir"  # the root of the package tree
  dpkg-deb -R "$ddeb" "$dir"
  package=$(sed -n 's/^Package: //p' "$dir/DEBIAN/control")
  parent=${package%-dbgsym}
  [ "$parent" != "$package" ] || { echo "$0: $ddeb is no -dbgsym package" >&2; exit 1; }
  find "$dir/usr/lib/debug" -type f -name '*.debug' -exec chmod 0644 {} +
  mkdir -p "$dir/usr/share/doc"
  ln -sfn "$parent" "$dir/usr/share/doc/$package"
  (cd "$dir" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs -r md5sum) >"$dir/DEBIAN/md5sums"
  chmod 0644 "$dir/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -b "$dir" "$ddeb" >/dev/null
  rm -rf "$dir"
done
