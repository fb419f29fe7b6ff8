#!/usr/bin/env bash
# A one-node Slurm cluster for the batch tool's tests, kept entirely in one
# directory: its own munge key and socket, slurm.conf, state, spool, logs
# and pid files, and ports of its own, so that it touches no system-wide
# configuration and a second cluster on the same machine does not collide.
#
# usage: slurm_cluster.sh start DIR   start munged, slurmctld and slurmd; wait
#                                     until the node is idle; print the
#                                     SLURM_CONF path to use with the clients
#        slurm_cluster.sh stop DIR    stop the daemons started in DIR
#
# Needs root (slurmd runs jobs as their submitter) and Debian's slurm-wlm and
# munge. Works without systemd or cgroups.
set -euo pipefail

cmd=${1:?usage: slurm_cluster.sh start|stop DIR}
dir=$(cd "${2:?usage: slurm_cluster.sh start|stop DIR}" && pwd)

stop_pidfile() {  # stop_pidfile FILE: TERM the process in FILE, KILL it after 10 s
    local f=$1 pid i
    [[ -s $f ]] || return 0
    pid=$(<"$f")
    for ((i = 0; i < 100; i++)); do
        kill -0 "$pid" 2>/dev/null || { rm -f "$f"; return 0; }
        ((i == 0)) && kill -TERM "$pid" 2>/dev/null || true
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$f"
}

if [[ $cmd == stop ]]; then
    stop_pidfile "$dir/slurmd.pid"
    stop_pidfile "$dir/slurmctld.pid"
    stop_pidfile "$dir/munged.pid"
    exit 0
fi
[[ $cmd == start ]] || { echo "unknown command $cmd" >&2; exit 2; }

# Two free TCP ports on the loopback interface, asked from the kernel.
read -r ctld_port slurmd_port < <(/usr/bin/python3 -c '
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))')

host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$dir/state" "$dir/spool" "$dir/log"
chmod 755 "$dir"

# munge: a key of our own and a socket in DIR.
head -c 1024 /dev/urandom >"$dir/munge.key"
chmod 400 "$dir/munge.key"
munged --socket="$dir/munge.sock" --key-file="$dir/munge.key" --log-file="$dir/log/munged.log" \
    --pid-file="$dir/munged.pid" --seed-file="$dir/munged.seed"

cat >"$dir/slurm.conf" <<CONF
ClusterName=kry2nctest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.sock
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
SchedulerType=sched/builtin
SchedulerParameters=sched_min_interval=0
KillWait=5
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=debug Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF

export SLURM_CONF=$dir/slurm.conf
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"

for ((i = 0; i < 300; i++)); do
    state=$(sinfo -h -o %t 2>/dev/null || true)
    if [[ $state == idle ]]; then
        echo "$SLURM_CONF"
        exit 0
    fi
    sleep 0.1
done
echo "slurm_cluster.sh: the node did not become idle; node state: '${state:-none}'" >&2
tail -n 20 "$dir/log/slurmctld.log" "$dir/log/slurmd.log" >&2 || true
"$0" stop "$dir"
exit 1
