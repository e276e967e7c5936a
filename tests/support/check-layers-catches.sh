#!/usr/bin/env bash
# The layering check must fail on an upward include: a copy of the sources with one added
# include of the core from the wire formats has to be refused, and the copy without it passed.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tools"
cp -r "$root/src" "$work/src"
cp -r "$root/tools/sim" "$work/tools/sim"
bash "$root/scripts/check-layers" "$work" >/dev/null
echo '#include "core/CTarnwickModel.h"' >>"$work/src/wire/BootpMessage.cpp"
if out=$(bash "$root/scripts/check-layers" "$work"); then
    echo "an include of the core from the wire formats went through"
    exit 1
fi
grep -q 'src/wire/BootpMessage.cpp: wire may not include core' <<<"$out"
echo "refused: $out" | head -1
