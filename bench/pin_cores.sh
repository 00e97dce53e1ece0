# Sourced by the benchmark scripts with their arguments, right after set-up of `root`.
# ZR_BENCH_CORES (a taskset list, "6,7") pins the whole session to those cores: the X server, the
# window manager and every program launched, so other work on the machine keeps off their cores.
if [ -n "${ZR_BENCH_CORES:-}" ] && [ -z "${ZR_BENCH_PINNED:-}" ]; then
  export ZR_BENCH_PINNED=1
  exec taskset -c "$ZR_BENCH_CORES" "$0" "$@"
fi
