#!/usr/bin/env bash
# The test command: installs what is missing, builds QANTREL.DLL, the stand-ins, the toolkit
# and the test programs, and runs every test (the DLL under Wine, the text rules natively).
set -euo pipefail
source "$(dirname "$0")/common.sh"
build_targets
start_wine
cd "$build"
ctest --output-on-failure --timeout 900 -j"$(nproc)" "$@"
