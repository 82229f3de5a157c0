#!/usr/bin/env bash
# Every test in one command, on a fresh Debian machine too: installs the
# packages the build and the tests need when they are missing
# (setup/packages.txt, groups demo and test), then builds and runs every test
# (make test), which ends with the tests that were skipped and why.
set -euo pipefail
cd "$(dirname "$0")"
bash setup/install-packages.sh --for ./test.sh demo test
exec make test
