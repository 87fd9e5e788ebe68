#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from what a clean clone would hold (the tracked
# files, with their uncommitted changes) in build-deb/, then checks it with
# lintian. Usage: scripts/make-deb.sh   (make deb)
# DEB_BUILD_OPTIONS=nocheck skips the tests during the build.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(memkite VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build-deb
src="$out/memkite-$version"
rm -rf "$out"
mkdir -p "$src"
if git rev-parse --git-dir >/dev/null 2>&1; then
  if git status --porcelain | grep -q '^??'; then
    echo "make-deb: untracked files are left out, as from a clean clone (git add them to include them)"
  fi
  rev=$(git stash create 2>/dev/null || true)
  git archive --format=tar "${rev:-HEAD}" | tar -x -C "$src"
else
  tar -c --exclude='./build*' --exclude='./.git' . | tar -x -C "$src"
fi
start=$(date +%s)
(cd "$src" && dpkg-buildpackage -us -uc -b -j"$(nproc)")
echo "make-deb: package built in $(( $(date +%s) - start )) s"
changes=$(ls "$out"/memkite_*.changes)
lintian --fail-on error --info "$changes"
ls -l "$out"/*.deb
