#!/usr/bin/env bash
# The demo in one command, on a fresh Debian machine too: installs the
# packages it needs when they are missing (setup/packages.txt, group demo),
# builds the programs (not the tests) and runs the road of one call on
# the bundled demo BBS (make demo).
set -euo pipefail
cd "$(dirname "$0")"
bash setup/install-packages.sh --for ./demo.sh demo
exec make demo
