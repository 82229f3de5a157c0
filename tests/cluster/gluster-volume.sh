# Sourced by gluster-stress.sh: a private GlusterFS server and its FUSE
# clients, started by hand and ended by their pids.
#
# Everything lives under $WORK: glusterd's state, run and log folders (bound
# over /var/lib/glusterd and /run/gluster inside glusterd's own mount
# namespace, so nothing of the host's is read or written), the bricks and the
# mount points. Where network namespaces can be made, glusterd and its bricks
# run in one ("the server") and each client in another ("a machine"), joined
# by veth pairs on a bridge in the server's namespace; otherwise everything
# runs on the loopback address 127.0.0.2 and the output says so, when
# PEL_CLUSTER_NO_NETNS=1 asks for it (without it gluster-stress.sh skips).
#
# Requires: root, /dev/fuse, glusterd, gluster, glusterfs, ip, nsenter,
# unshare, mountpoint. Functions print "FAIL: reason" and return non-zero on
# failure; gv_cleanup ends every process started here by its pid, unmounts
# what was mounted and deletes the namespaces, whatever state it finds.

GV_NETNS_OK=0
GV_SERVER=""
GV_NS_SERVER=""
GV_NS_CLIENTS=()
GV_MOUNTS=()
GV_PIDFILES=()
GV_MADE_DIRS=()

# The gluster command line against our glusterd. It writes under
# /var/lib/glusterd by itself, so it runs with our state folder bound there.
gv_cli() {
  unshare --mount --propagation private -- bash -c '
    mount --bind "$1" /var/lib/glusterd && shift && exec gluster "$@"' _ "$WORK/glusterd" \
    --mode=script --glusterd-sock="$WORK/run/glusterd.socket" --log-file="$WORK/log/cli.log" "$@"
}

# Runs a command inside network namespace $1 ("" for the host's); the mount
# namespace stays the host's, so FUSE mounts made there are seen by all.
gv_in_ns() {
  local ns=$1
  shift
  if [ -n "$ns" ]; then
    nsenter --net="/run/netns/$ns" "$@"
  else
    "$@"
  fi
}

# Server namespace with a bridge, and one namespace per client on it.
gv_make_network() {
  local tag=$1 clients=$2 subnet=10.231.$(( $$ % 200 + 20 ))
  GV_NS_SERVER="pgl$tag-s"
  mkdir -p "$WORK/log" || return 1
  [ -n "${PEL_CLUSTER_NO_NETNS:-}" ] && echo "PEL_CLUSTER_NO_NETNS is set" >"$WORK/log/netns.err"
  if [ -n "${PEL_CLUSTER_NO_NETNS:-}" ] || ! ip netns add "$GV_NS_SERVER" 2>"$WORK/log/netns.err"; then
    GV_NS_SERVER=""
    GV_SERVER=127.0.0.2
    echo "network namespaces: NOT AVAILABLE ($(head -c 200 "$WORK/log/netns.err" 2>/dev/null))"
    [ -z "${PEL_CLUSTER_NO_NETNS:-}" ] ||
      echo "falling back to plain mounts in the host's network namespace on $GV_SERVER"
    return 0
  fi
  echo "$GV_NS_SERVER" >>"$WORK/netns.list"
  ip -n "$GV_NS_SERVER" link set lo up &&
    ip -n "$GV_NS_SERVER" link add br0 type bridge &&
    ip -n "$GV_NS_SERVER" addr add "$subnet.1/24" dev br0 &&
    ip -n "$GV_NS_SERVER" link set br0 up || {
    echo "FAIL: cannot set up the server's network namespace"
    return 1
  }
  local i
  for ((i = 1; i <= clients; i++)); do
    local ns="pgl$tag-c$i"
    ip netns add "$ns" || { echo "FAIL: ip netns add $ns"; return 1; }
    GV_NS_CLIENTS+=("$ns")
    echo "$ns" >>"$WORK/netns.list"
    ip -n "$ns" link set lo up &&
      ip -n "$GV_NS_SERVER" link add "p$i" type veth peer name eth0 netns "$ns" &&
      ip -n "$GV_NS_SERVER" link set "p$i" master br0 up &&
      ip -n "$ns" addr add "$subnet.$((i + 1))/24" dev eth0 &&
      ip -n "$ns" link set eth0 up || {
      echo "FAIL: cannot connect client namespace $ns"
      return 1
    }
  done
  GV_NETNS_OK=1
  GV_SERVER=$subnet.1
  echo "network namespaces: server $GV_NS_SERVER at $GV_SERVER, clients ${GV_NS_CLIENTS[*]}"
}

# The client namespace of mount number $1 (1-based), "" without namespaces.
gv_client_ns() {
  if [ "$GV_NETNS_OK" = 1 ]; then echo "${GV_NS_CLIENTS[$(( ($1 - 1) % ${#GV_NS_CLIENTS[@]} ))]}"; fi
}

gv_start_glusterd() {
  mkdir -p "$WORK/glusterd" "$WORK/run" "$WORK/log" || return 1
  local dir
  for dir in /var/lib/glusterd /run/gluster; do
    if [ ! -d "$dir" ]; then
      mkdir -p "$dir" && GV_MADE_DIRS+=("$dir")
    fi
  done
  cat >"$WORK/glusterd.vol" <<EOF
volume management
    type mgmt/glusterd
    option working-directory $WORK/glusterd
    option run-directory $WORK/run
    option glusterd-sockfile $WORK/run/glusterd.socket
    option cluster-test-mode $WORK/log
    option transport-type socket
    option transport.socket.listen-port 24007
    option transport.socket.bind-address $GV_SERVER
    option ping-timeout 0
    option event-threads 1
    option base-port 49152
    option max-port 49251
end-volume
EOF
  mkdir -p "$WORK/varrun"
  GV_PIDFILES+=("$WORK/run/glusterd.pid")
  gv_in_ns "$GV_NS_SERVER" unshare --mount --propagation private -- bash -c '
    mount --bind "$1" /var/lib/glusterd && mount --bind "$2" /run/gluster &&
      exec glusterd -f "$3" -p "$4" -l "$5"' _ \
    "$WORK/glusterd" "$WORK/varrun" "$WORK/glusterd.vol" "$WORK/run/glusterd.pid" \
    "$WORK/log/glusterd.log" >"$WORK/log/glusterd.start" 2>&1 || {
    echo "FAIL: glusterd will not start: $(tail -c 400 "$WORK/log/glusterd.start")"
    return 1
  }
  local tries
  for ((tries = 0; tries < 60; tries++)); do
    if gv_cli pool list >/dev/null 2>&1; then
      echo "glusterd: $(glusterd --version | head -1), pid $(cat "$WORK/run/glusterd.pid")"
      return 0
    fi
    sleep 0.5
  done
  echo "FAIL: glusterd will not start (no answer on its socket in 30 s):"
  tail -n 15 "$WORK/log/glusterd.log" 2>/dev/null
  return 1
}

# Creates and starts volume $1 on one brick; the remaining arguments are
# "option value" pairs set before the start. Each option name is checked
# against this version's list first, and each value read back after.
gv_create_volume() {
  local vol=$1
  shift
  mkdir -p "$WORK/brick-$vol"
  gv_cli volume create "$vol" "$GV_SERVER:$WORK/brick-$vol" force >"$WORK/log/create-$vol" 2>&1 || {
    echo "FAIL: volume create $vol: $(cat "$WORK/log/create-$vol")"
    return 1
  }
  while [ $# -ge 2 ]; do
    local name=$1 value=$2 shown
    shift 2
    if ! gv_cli volume get "$vol" "$name" >/dev/null 2>&1; then
      echo "FAIL: volume option $name does not exist in this version"
      return 1
    fi
    gv_cli volume set "$vol" "$name" "$value" >"$WORK/log/set-$vol" 2>&1 || {
      echo "FAIL: volume set $vol $name $value: $(cat "$WORK/log/set-$vol")"
      return 1
    }
    shown=$(gv_cli volume get "$vol" "$name" | awk -v n="$name" '$1 == n { print $2 }')
    if [ "$shown" != "$value" ]; then
      echo "FAIL: $name reads back as '$shown', not '$value'"
      return 1
    fi
  done
  gv_cli volume start "$vol" >"$WORK/log/start-$vol" 2>&1 || {
    echo "FAIL: volume start $vol: $(cat "$WORK/log/start-$vol")"
    return 1
  }
  local pidfile
  for pidfile in "$WORK"/run/vols/"$vol"/*.pid; do
    [ -f "$pidfile" ] && GV_PIDFILES+=("$pidfile")
  done
}

# The volume's options as glusterd reports them, for the record.
gv_show_options() {
  gv_cli volume get "$1" all | awk '
    $1 ~ /^performance\.(quick-read|io-cache|read-ahead|write-behind|stat-prefetch|open-behind|readdir-ahead|nl-cache|parallel-readdir|flush-behind)$/ ||
    $1 == "client.strict-locks" || $1 == "features.cache-invalidation" { printf "  %-32s %s\n", $1, $2 }'
}

# Mounts volume $1 at $2 from client namespace of mount number $3; the
# remaining arguments go to the FUSE client (timeouts).
gv_mount() {
  local vol=$1 point=$2 number=$3
  shift 3
  local ns name
  ns=$(gv_client_ns "$number")
  name=$(basename "$point")
  mkdir -p "$point"
  GV_PIDFILES+=("$WORK/run/client-$name.pid")
  gv_in_ns "$ns" glusterfs --volfile-server="$GV_SERVER" --volfile-id="$vol" "$@" \
    --pid-file="$WORK/run/client-$name.pid" --log-file="$WORK/log/client-$name.log" \
    "$point" >"$WORK/log/mount-$name" 2>&1 || {
    echo "FAIL: cannot mount $vol at $point: $(cat "$WORK/log/mount-$name")"
    return 1
  }
  GV_MOUNTS+=("$point")
  local tries
  for ((tries = 0; tries < 40; tries++)); do
    if mountpoint -q "$point" && stat "$point/." >/dev/null 2>&1 &&
      grep -q " $point fuse.glusterfs " /proc/mounts; then
      echo "mounted $vol at $point (client pid $(cat "$WORK/run/client-$name.pid")${ns:+, namespace $ns}) $*"
      return 0
    fi
    sleep 0.25
  done
  echo "FAIL: $point is not a working FUSE mount: $(tail -n 5 "$WORK/log/client-$name.log")"
  return 1
}

gv_unmount() {
  local point=$1
  if grep -q " $point fuse" /proc/mounts; then
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null
  fi
}

# Pids of processes whose command line holds $1 (not this shell).
gv_pids_naming() {
  local f pid
  for f in /proc/[0-9]*/cmdline; do
    pid=${f#/proc/}
    pid=${pid%/cmdline}
    [ "$pid" = "$$" ] && continue
    if tr "\\0" " " 2>/dev/null <"$f" | grep -qF -- "$1"; then echo "$pid"; fi
  done
}

# Ends a pid: TERM, up to 5 s, then KILL.
gv_end_pid() {
  local pid=$1 i
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
}

gv_cleanup() {
  local point pidfile ns pid dir
  for ((i = ${#GV_MOUNTS[@]} - 1; i >= 0; i--)); do gv_unmount "${GV_MOUNTS[$i]}"; done
  # Clients first, then bricks, then glusterd.
  for pidfile in "${GV_PIDFILES[@]}"; do
    case $pidfile in */client-*) gv_end_pid "$(cat "$pidfile" 2>/dev/null)" ;; esac
  done
  for pidfile in "$WORK"/run/vols/*/*.pid "${GV_PIDFILES[@]}"; do
    [ -f "$pidfile" ] && gv_end_pid "$(cat "$pidfile" 2>/dev/null)"
  done
  # Whatever still runs in our own namespaces, or names our folder, is ours.
  for pid in $(gv_pids_naming "$WORK"); do gv_end_pid "$pid"; done
  for ns in "${GV_NS_CLIENTS[@]}" $GV_NS_SERVER; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do gv_end_pid "$pid"; done
  done
  for ns in "${GV_NS_CLIENTS[@]}" $GV_NS_SERVER; do ip netns del "$ns" 2>/dev/null; done
  for dir in "${GV_MADE_DIRS[@]}"; do rmdir "$dir" 2>/dev/null; done
  GV_MOUNTS=()
  GV_NS_CLIENTS=()
  GV_NS_SERVER=""
}

# A run killed outright (SIGKILL, a lost session) cannot clean up after
# itself: the next run does it. A folder /tmp/pelgl.* whose owner pid is
# gone is such a run's; its mounts, processes and namespaces are found from
# the folder and ended as gv_cleanup would.
gv_sweep_stale_runs() {
  local dir owner saved_work=$WORK
  for dir in /tmp/pelgl.*; do
    [ -f "$dir/owner" ] || continue
    owner=$(cat "$dir/owner")
    [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null && continue
    echo "cleaning up after a run that was killed: $dir"
    WORK=$dir
    GV_MOUNTS=($(awk -v d="$dir/" 'index($2, d) == 1 { print $2 }' /proc/mounts))
    GV_PIDFILES=("$dir"/run/client-*.pid "$dir"/run/glusterd.pid)
    GV_NS_CLIENTS=($(grep -v -- '-s$' "$dir/netns.list" 2>/dev/null))
    GV_NS_SERVER=$(grep -- '-s$' "$dir/netns.list" 2>/dev/null)
    gv_cleanup
    if ! awk -v d="$dir/" 'index($2, d) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
      rm -rf "$dir"
    fi
  done
  WORK=$saved_work
  GV_MOUNTS=()
  GV_PIDFILES=()
}
