#!/usr/bin/env bash
# Makes the Python environment the benchmarks measure against: <build dir>/anchors/venv with the
# pinned packages of requirements.txt (Debian's python3-venv). Does nothing when it is in place.
# Usage: bench/anchors/setup.sh [build dir, default build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
venv=$build/anchors/venv
stamp=$venv/.requirements
if [[ -f $stamp ]] && cmp -s "$stamp" "$here/requirements.txt"; then exit 0; fi
/usr/bin/python3 -m venv "$venv"
"$venv/bin/pip" install --quiet --disable-pip-version-check -r "$here/requirements.txt"
cp "$here/requirements.txt" "$stamp"
echo "anchors: environment ready in $venv"
