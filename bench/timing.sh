# Timing helpers shared by bench/report.sh and bench/growth.sh; sourced,
# with $results (the KEY=VALUE file) and $scratch (a scratch folder) set.
record() { echo "$1=$2" >> "$results"; }
load() { cut -d' ' -f1 /proc/loadavg; }
# commit_label: the commit checked out, "+changes" after it when a file of
# the tree (tracked or new) differs from it; the reports these scripts write
# do not count, so that both reports can be made from one commit.
commit_label() {
  local changed
  changed="$(git status --porcelain -- . ':!bench/REPORT.md' ':!bench/GROWTH.md' ':!bench/WAN.md' ':!bench/growth.png')"
  echo "$(git rev-parse --short HEAD)${changed:++changes}"
}
# record_cpus: the processor with the machine's core count (cpu), and the
# cores this run may use: its CPU affinity (cpus_allowed, as sed, a child,
# sees it, so inherited as by every program the run starts) and their count.
record_cpus() {
  record cpu "$(lscpu | sed -n 's/^Model name: *//p' | head -1) x $(nproc --all)"
  record cpus_allowed "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)"
  record cores_allowed "$(nproc)"
  record allowed_jiffies.start "$(allowed_jiffies)"
}
# allowed_jiffies: "BUSY TOTAL", the clock ticks the cores this run may use
# have spent busy (anyone's work, this run's included) and in all so far,
# from /proc/stat; recorded at the start and (record_cpus_end) the end.
allowed_jiffies() {
  python3 - "$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)" <<'PY'
import sys
cpus = set()
for part in sys.argv[1].split(","):
    lo, _, hi = part.partition("-")
    cpus.update(range(int(lo), int(hi or lo) + 1))
busy = total = 0
for line in open("/proc/stat"):
    name, *fields = line.split()
    if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cpus:
        f = [int(x) for x in fields[:8]]  # user nice system idle iowait irq softirq steal
        total += sum(f)
        busy += sum(f) - f[3] - f[4]
print(busy, total)
PY
}
record_cpus_end() { record allowed_jiffies.end "$(allowed_jiffies)"; }
# CPU seconds a process and its reaped children used so far.
proc_cpu() {
  awk -v tck="$(getconf CLK_TCK)" '{sub(/^.*\) /, ""); print ($12+$13+$14+$15)/tck}' "/proc/$1/stat"
}
# timed KEY COMMAND...: runs COMMAND under /usr/bin/time -v and records
# KEY.wall, KEY.user, KEY.sys (seconds), KEY.rss (KiB) and KEY.load. The
# wall time is the shell's clock around it (time -v gives hundredths only,
# too coarse for the shortest runs).
timed() {
  local key="$1"; shift
  record "$key.load" "$(load)"
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -v -o "$scratch/$key.time" "$@"
  t1=$(date +%s.%N)
  record "$key.wall" "$(python3 -c "print(round($t1 - $t0, 4))")"
  awk -v key="$key" -F': ' '
    /User time \(seconds\)/ {print key ".user=" $2}
    /System time \(seconds\)/ {print key ".sys=" $2}
    /Maximum resident set size/ {print key ".rss=" $2}' "$scratch/$key.time" >> "$results"
}
# server_cpu KEY PID COMMAND...: like timed, and records the CPU the server
# process PID spent meanwhile as KEY.server_cpu.
server_timed() {
  local key="$1" pid="$2"; shift 2
  local before; before=$(proc_cpu "$pid")
  timed "$key" "$@"
  record "$key.server_cpu" "$(python3 -c "print(round($(proc_cpu "$pid") - $before, 3))")"
}
# flush_timed DIR KEY: one syncfs of DIR's file system as KEY.flush (s),
# what a baseline would pay to have its files on disk as the client does.
flush_timed() {
  local t0 t1; t0=$(date +%s.%N); sync -f "$1"; t1=$(date +%s.%N)
  record "$2.flush" "$(python3 -c "print(round($t1 - $t0, 3))")"
}
# rsyncd_conf FILE TOP: an rsync daemon's configuration with the read-only
# modules small and big, TOP/small and TOP/big, as this user.
rsyncd_conf() {
  cat > "$1" <<CONF
use chroot = no
uid = $(id -u)
gid = $(id -g)
[small]
path = $2/small
read only = yes
[big]
path = $2/big
read only = yes
CONF
}
