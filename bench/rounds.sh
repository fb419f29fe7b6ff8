# Sourced by the benchmark scripts: interleaved rounds of commands, timed by
# hyperfine. Needs `rounds` (the number of rounds) set, and the current
# directory writable for hyperfine's results.
#
# rounds NAME CMD...: ROUNDS interleaved rounds of the commands (each a shell
# command line); prints one line per command: median wall, median user+sys.
rounds() {
    local name=$1
    shift
    local r
    local cmds=("$@")
    for ((r = 0; r < rounds; r++)); do
        # Each command starts with no dirty pages of the others (sync, not
        # timed), and the order turns from round to round, so that no
        # command always follows the same writer.
        local n=${#cmds[@]} i order=()
        for ((i = 0; i < n; i++)); do order+=("${cmds[(i + r) % n]}"); done
        hyperfine --runs 1 --prepare sync --export-json "$name.$r.json" --style none "${order[@]}" >/dev/null
    done
    python3 - "$name" "$rounds" <<'EOF'
import json, statistics, sys
name, n = sys.argv[1], int(sys.argv[2])
runs = {}
for r in range(n):
    for res in json.load(open(f"{name}.{r}.json"))["results"]:
        runs.setdefault(res["command"], []).append((res["times"][0], res["user"] + res["system"]))
for cmd, v in runs.items():
    print(f"  {statistics.median(w for w, _ in v):7.2f} s wall {statistics.median(c for _, c in v):7.2f} s cpu   {cmd}")
EOF
}
