# The memory of a virtual machine that hands its free pages back to its host, for scripts/bench.
# Once a free page has gone back, the guest's next touch of it costs several times what it costs
# on a real machine (here about 2 s per GiB against 0.25 s). A benchmark that writes gigabytes of
# new files then measures which of its sides happened upon such pages, not the work. As root, where
# the guest kernel lets the handing back be put off, it is put off for the run and the memory the
# benchmarks will fill is touched once beforehand; the settings are put back at the end.

vm_memory_knobs=/sys/module/page_reporting/parameters
vm_memory_saved=

# Puts off the handing back of free memory and touches $1 GiB of it once; says what it did, or why
# not, on standard output.
hold_vm_memory() {
    local gib=$1
    if ((EUID != 0)) || [[ ! -w $vm_memory_knobs/max_waiting_mib || ! -w $vm_memory_knobs/min_free_ms ]]; then
        echo "free memory is left to the system (no free page reporting to put off, or not root)"
        return 0
    fi
    vm_memory_saved="$(cat "$vm_memory_knobs/max_waiting_mib") $(cat "$vm_memory_knobs/min_free_ms")"
    # Pages wait to be handed back until this much is free, and for at least this long (five
    # minutes, the longest the kernel takes: the pages the benchmarks free are reused sooner).
    echo $((gib << 10)) >"$vm_memory_knobs/max_waiting_mib"
    echo 300000 >"$vm_memory_knobs/min_free_ms"
    # Never more than half of what is available.
    local half_available
    half_available=$(awk '/^MemAvailable:/ { print int($2 / 2097152) }' /proc/meminfo)
    ((gib <= half_available)) || gib=$half_available
    local scratch
    scratch=$(mktemp /dev/shm/tarvo-bench-warm.XXXXXX)
    dd if=/dev/zero of="$scratch" bs=1M count=$((gib << 10)) status=none || true
    rm -f "$scratch"
    echo "free page reporting put off for the run; $gib GiB of memory touched beforehand"
}

# Puts the settings hold_vm_memory changed back.
release_vm_memory() {
    [[ -n $vm_memory_saved ]] || return 0
    local max_waiting min_free
    read -r max_waiting min_free <<<"$vm_memory_saved"
    echo "$max_waiting" >"$vm_memory_knobs/max_waiting_mib"
    echo "$min_free" >"$vm_memory_knobs/min_free_ms"
    vm_memory_saved=
}
