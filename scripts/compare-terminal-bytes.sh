#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# compare-terminal-bytes.sh OLD_BUILD NEW_BUILD: the raw bytes that
# backend_demo and memkite (simulated console) send to terminals of several
# types, sizes and locales, one build's against the other's. For changes to
# the terminal code that must send the same bytes. Prints "same"/"DIFF" a
# case; exits 1 on any difference.
set -u
here=$(cd "$(dirname "$0")" && pwd)
old=$1; new=$2; d=$(mktemp -d); trap 'rm -rf "$d"' EXIT
fail=0; n=0
run() { # name bin term lang rows cols keys...
  local name=$1 bin=$2 term=$3 lang=$4 rows=$5 cols=$6; shift 6
  local keys=$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1:]))' "$@")
  # A run that depends on timing (the simulated console runs meanwhile) is
  # tried up to three times a side: the same when any old run equals any new.
  local same=0
  for try in 1 2 3; do
    for side in old new; do
      local b; [ $side = old ] && b=$old || b=$new
      python3 $here/pty_bytes.py "{\"argv\":[\"$b/$bin\"],\"env\":{\"TERM\":\"$term\",\"LC_ALL\":\"$lang\",\"MEMKITE_LINK\":\"sim\",\"HOME\":\"$d\",\"PATH\":\"/usr/bin:/bin\"},\"rows\":$rows,\"cols\":$cols,\"keys\":$keys,\"out\":\"$d/$name.$side.$try\"}"
    done
    for o in $d/$name.old.*; do for w in $d/$name.new.*; do cmp -s $o $w && same=1; done; done
    [ $same = 1 ] && break
  done
  n=$((n+1))
  if [ $same = 1 ]; then echo "same  $name ($(stat -c %s $d/$name.old.1) bytes, try $try)"; else echo "DIFF  $name"; fail=1; fi
}
run demo-dumb tests/backend_demo dumb C.UTF-8 25 80
run mk-dumb memkite dumb C.UTF-8 25 80
run demo-noterm tests/backend_demo nosuchterm C.UTF-8 25 80
for term in xterm-256color xterm linux vt100 vt220 screen rxvt; do
  run demo-$term tests/backend_demo $term C.UTF-8 25 80 a $'\x1b[A' $'\x1bOP' b $'\x1b' $'\x1b'
  run mk-$term memkite $term C.UTF-8 25 80 $'\x1b[B' $'\x1b[6~' $'\x1b'
done
run demo-ascii tests/backend_demo xterm-256color en_US 25 80 a $'\x1b' $'\x1b'
run mk-ascii memkite xterm en_US 25 80 $'\x1b[B' $'\x1b'
run demo-small tests/backend_demo xterm-256color C.UTF-8 10 40 a WINCH:25x80 b $'\x1b' $'\x1b'
run demo-shrink tests/backend_demo xterm C.UTF-8 25 80 a WINCH:20x60 WINCH:24x80 b $'\x1b' $'\x1b'
run mk-24 memkite xterm-256color C.UTF-8 24 80 $'\x1b[B' $'\x1b'
echo "$n cases, $([ $fail = 0 ] && echo all the same || echo some differ)"
exit $fail
