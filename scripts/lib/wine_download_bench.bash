# The Windows program's download under Wine, for scripts/bench: the shipped program repairs a sample
# client whose one pending patch is a large file on the loopback patch host, and its own event log
# says how long the download took (request to the proven, renamed file). curl writing the same body
# and sha256sum of it, in the same run, is the floor. The patch is random bytes, so the run fails
# its check after the download, as it should; only the download is measured. Wine's figures
# indicate, no more: the row carries no target.

# Whether this machine can run the measurement: Wine verifies certificates against the host's
# bundle, and only root may add the throwaway CA to it. Says why not on standard error.
wine_download_possible() {
    if ((EUID != 0)) || ! command -v update-ca-certificates >/dev/null; then
        echo "skipping the Windows download under Wine: trusting the throwaway CA needs root" >&2
        return 1
    fi
    command -v wine >/dev/null || { echo "skipping the Windows download under Wine: no wine" >&2; return 1; }
}

# Builds the Windows program for the patch host at $2 into the build folder $1.
build_wine_download_program() {
    local build=$1 base_url=$2
    cmake --preset windows -B "$build" -DTARVO_PATCH_BASE_URL="$base_url" >/dev/null
    cmake --build "$build" --target daradav-tarvo >/dev/null
}

wine_bench_ca=/usr/local/share/ca-certificates/tarvo-bench-loopback-ca.crt

# Puts the CA certificate $1 into the host's bundle until untrust_wine_download_ca.
trust_wine_download_ca() {
    cp "$1" "$wine_bench_ca"
    update-ca-certificates >/dev/null 2>&1
}

untrust_wine_download_ca() {
    if [[ -e $wine_bench_ca ]]; then
        rm -f "$wine_bench_ca"
        update-ca-certificates >/dev/null 2>&1
    fi
}

# Seconds (wall, user + system) and peak KiB of a command, as "wall cpu peak" in the file $1.
timed_run() {
    local out=$1
    shift
    /usr/bin/time -f '%e %U %S %M' -o "$out.raw" "$@"
    local status=$?
    # Its last line: before it, time notes a non-zero exit status.
    tail -n 1 "$out.raw" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' >"$out"
    return "$status"
}

# Prints the "result|" row of the Windows program's download of the file $6 in the patch host's
# data folder against curl and sha256sum, best of $7 runs. $1: the program; $2: the work folder;
# $3: the sample writer (tarvo-demo-samples); $4: the host's document root; $5: the program's patch
# base URL on that host; $8: the CA certificate for curl. The host's plist.txt is replaced by one
# listing the sample client's installed patch (1200) and that file after it.
run_wine_download_bench() {
    local program=$1 work=$2 samples=$3 host_root=$4 base_url=$5 name=$6 runs=$7 ca=$8
    local url="${base_url}data/$name" served="$host_root/direzuzu/data/$name"
    local client="$work/wine-client" scratch="$work/wine-scratch" best_ms= best_peak= floor=
    export WINEPREFIX="$work/wine-prefix" WINEDEBUG=-all
    local bytes
    bytes=$(stat -c %s "$served")
    printf '%s\r\n' "// Tarvo: lista oficial de patches" "1200 installed.thor" "1201 $name" \
        >"$host_root/direzuzu/plist.txt"
    wineboot -i >/dev/null 2>&1

    for ((run = 1; run <= runs; ++run)); do
        rm -rf "$client" "$scratch"
        "$samples" write "$client" "$scratch"
        # The repair fails after the download (the patch is no archive): its exit code is expected.
        timed_run "$work/wine-run.time" wine "$program" --game-dir "Z:$client" --yes --no-pause </dev/null || true
        local ms
        # The patch list is downloaded too; the patch is the download of its size.
        ms=$(cat "$client"/.tarvo-repair/logs/*.jsonl 2>/dev/null | grep '"stage":"download_complete"' |
            grep "\"bytes\":$bytes," | sed -n 's/.*"duration_ms":\([0-9]*\).*/\1/p' | head -n 1 || true)
        if [[ -z $ms ]]; then
            echo "the Windows program logged no complete download; its event log:" >&2
            cat "$client"/.tarvo-repair/logs/*.jsonl >&2 2>/dev/null
            return 1
        fi
        echo "  Windows program under Wine: download ${ms} ms (whole run, wall cpu peak-KiB: $(cat "$work/wine-run.time"))"
        if [[ -z $best_ms ]] || ((ms < best_ms)); then
            best_ms=$ms
            best_peak=$(awk '{ print $3 }' "$work/wine-run.time")
        fi

        timed_run "$work/curl.time" bash -c 'curl -sS --cacert "$1" -o "$2" "$3" && sha256sum "$2" >/dev/null' \
            _ "$ca" "$work/wine-curl.thor" "$url"
        local wall
        wall=$(awk '{ print $1 }' "$work/curl.time")
        echo "  curl -o, sha256sum: $wall s wall"
        if [[ -z $floor ]] || awk -v a="$wall" -v b="$floor" 'BEGIN { exit !(a < b) }'; then floor=$wall; fi
    done
    rm -rf "$client" "$scratch" "$work/wine-curl.thor"

    awk -v ms="$best_ms" -v floor="$floor" -v peak="$best_peak" -v mib="$((bytes >> 20))" 'BEGIN {
        seconds = ms / 1000
        peak_mib = peak / 1024
        printf "result|download of %d MiB under Wine / curl -o, sha256sum|%.3f|%.3f|%.2f|-|-|%.1f|<= 320|%s\n",
            mib, seconds, floor, seconds / floor, peak_mib, peak_mib <= 320 ? "ok" : "MISSED memory"
    }'
}
