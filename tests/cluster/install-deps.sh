#!/usr/bin/env bash
# Installs the Debian packages the cluster test (tests/cluster) needs and a
# fresh machine lacks: the GlusterFS server and FUSE client, iproute2 for the
# network namespaces and strace (a node killed at a chosen call). Run as
# root; does nothing when all are present.
set -euo pipefail

need=()
for pkg in glusterfs-server glusterfs-client iproute2 strace; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${need[@]}"
fi
