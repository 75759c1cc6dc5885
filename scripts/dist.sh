#!/usr/bin/env bash
# Builds the distributable zip: QANTREL.DLL, qantrel.h, import libraries, the module
# definition, host-language declarations, qantrel.exe, the request inspector and the guides.
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets dist
ls -l "$build"/dist/*.zip
