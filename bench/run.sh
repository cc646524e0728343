#!/usr/bin/env bash
# Times the launcher's manifest signature check (kova-bench verify, against signatures made by
# minisign), then its SHA-256 and zip extraction (kova-bench, Release build) against openssl,
# sha256sum and unzip on generated archives of about 256 MB and 1 GB, and prints medians,
# ratios and peak memory.
#   bash bench/run.sh              everything (about 10 minutes)
#   bash bench/run.sh signatures   the signature check only (seconds)
#   bash bench/run.sh quickcheck   the check of an installed 70,000-file client every start makes
# Environment: REPS (default 7), SIZES in MB (default "256 1024"), KEEP_DATA=1 keeps the
# generated archives in build-bench/data for the next run.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build-bench
data=$build/data
reps=${REPS:-7}
read -r -a sizes <<< "${SIZES:-256 1024}"
only_signatures=0
only_quickcheck=0
case ${1:-} in
  "") ;;
  signatures) only_signatures=1 ;;
  quickcheck) only_quickcheck=1 ;;
  *) echo "usage: bash bench/run.sh [signatures|quickcheck]" >&2; exit 2 ;;
esac

missing=()
for tool in cmake g++ zip unzip openssl sha256sum awk gzip minisign; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[[ -x /usr/bin/time ]] || missing+=(time)
if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [[ ! -f $root/node_modules/miniz.c/miniz.c ]]; then
  (cd "$root" && npm ci --ignore-scripts --no-audit --no-fund)
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOVA_BUILD_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target kova-bench >/dev/null
bench=$build/bench/kova-bench

mkdir -p "$data"
work=$data/work
results=$data/results
rm -rf "$work" "$results"
mkdir -p "$work" "$results"

# One 16 MiB block of word-like text (compresses about 4:1 with deflate, like source or
# configuration files); deflate's 32 KiB window cannot tell copies of it apart.
text_block() {
  awk 'BEGIN {
    srand(7)
    n = split("the of and client launcher payload install version manifest data texture " \
              "shader config level audio model binary update engine render scene path " \
              "value index entry table frame buffer stream object player world system", w, " ")
    while (bytes < 16777216) {
      line = ""
      for (i = 0; i < 12; i++) line = line w[int(rand() * n) + 1] (rand() < 0.2 ? int(rand() * 1000) : "") " "
      print line
      bytes += length(line) + 1
    }
  }'
}

# An archive of about SIZE MB: half of its bytes random (stored), half deflated text,
# plus 2000 small files for the per-entry work.
make_archive() {
  local size=$1 archive=$2 src=$work/src-$1
  rm -rf "$src"
  mkdir -p "$src/random" "$src/text" "$src/small"
  local half=$(( size * 1048576 / 2 ))
  local blob=16777216
  local random_files=$(( (half + blob - 1) / blob ))
  for (( i = 0; i < random_files; i++ )); do
    head -c "$blob" /dev/urandom > "$src/random/blob-$i.bin"
  done
  text_block > "$work/text.txt"
  truncate -s "$blob" "$work/text.txt"
  local packed
  packed=$(gzip -6 -c "$work/text.txt" | wc -c)
  local text_files=$(( (half + packed - 1) / packed ))
  for (( i = 0; i < text_files; i++ )); do
    cp "$work/text.txt" "$src/text/part-$i.txt"
  done
  for (( d = 0; d < 20; d++ )); do
    mkdir -p "$src/small/d$d"
    for (( f = 0; f < 100; f++ )); do
      head -c 4096 "$work/text.txt" > "$src/small/d$d/file-$f.cfg"
    done
  done
  rm -f "$archive"
  (cd "$src" && zip -q -r -6 "$archive" .)
  rm -rf "$src" "$work/text.txt"
}

# measure NAME COMMAND...: appends "seconds peak-kB" to results/NAME; stdout to work/NAME.out.
measure() {
  local name=$1
  shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/$name.out"
  end=$(date +%s.%N)
  local rss
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", b - a}') $rss" >> "$results/$name"
}

median() { # column of results/NAME
  sort -g -k"$2" "$results/$1" | awk -v c="$2" '{v[NR] = $c} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
best() { # lowest time in results/NAME
  sort -g -k1 "$results/$1" | head -1 | cut -d' ' -f1
}

echo "Machine: $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"

# An installed client of 70,000 small files with its record, laid out once (files in the page
# cache, as on any start after the first); the first check of a fresh process is what a start pays.
quickcheck_files=70000
quickcheck_dir=$data/quickcheck
echo
echo "Quick check of $quickcheck_files installed files: median of the first check in $reps fresh processes;"
echo "median, 99th percentile and slowest of 20 checks in one process"
"$bench" quickcheck "$quickcheck_dir" "$quickcheck_files" 1 >/dev/null
: >"$results/quickcheck-first"
for (( r = 0; r < reps; r++ )); do
  "$bench" quickcheck "$quickcheck_dir" "$quickcheck_files" 1 | cut -d' ' -f1 >>"$results/quickcheck-first"
done
read -r repeated p99 slowest < <("$bench" quickcheck "$quickcheck_dir" "$quickcheck_files" 20)
printf '%14s %12s %8s %11s\n' "first check ms" "repeated ms" "p99 ms" "slowest ms"
printf '%14.1f %12.1f %8.1f %11.1f\n' "$(median quickcheck-first 1)" "$repeated" "$p99" "$slowest"
rm -rf "$quickcheck_dir"
if (( only_quickcheck )); then
  [[ ${KEEP_DATA:-0} == 1 ]] || rm -rf "$data"
  exit 0
fi

# A client manifest as the release tool writes it (about 0.5 KB), padded to the sizes given,
# signed by minisign under its published name so that the file: field matches.
signature_work=$data/signatures
rm -rf "$signature_work"
mkdir -p "$signature_work"
minisign -G -W -f -p "$signature_work/key.pub" -s "$signature_work/key.sec" >/dev/null </dev/null
echo
echo "Signature check: median of the first check in $reps fresh processes (what a launcher run pays,"
echo "OpenSSL's start-up included); median, 99th percentile and slowest of 1000 checks in one process"
printf '%-10s %14s %12s %8s %11s\n' manifest "first check ms" "repeated ms" "p99 ms" "slowest ms"
for padding in 0 65536 1048576; do
  dir=$signature_work/$padding
  mkdir -p "$dir"
  manifest=$dir/client-kova-demo.json
  {
    printf '{\n  "product": "kova-demo",\n  "channel": "stable",\n  "latestVersion": "2026.7.24",\n'
    printf '  "minimumVersion": "2026.7.1",\n  "notes": "%s",\n' "$(head -c "$padding" /dev/zero | tr '\0' 'x')"
    printf '  "artifact": {\n    "url": "https://localhost:8443/releases/clients/kova-demo/2026.7.24/kova-demo_2026.7.24.zip",\n'
    printf '    "sha256": "%s",\n    "sizeBytes": 12218\n  },\n' "$(head -c 32 /dev/urandom | sha256sum | cut -c1-64)"
    printf '  "launch": {\n    "exePath": "bin/kova-client",\n    "args": ["--windowed", "--profile=demo user"]\n  }\n}\n'
  } >"$manifest"
  minisign -S -s "$signature_work/key.sec" -m "$manifest" >/dev/null </dev/null
  : >"$results/verify-first-$padding"
  for (( r = 0; r < reps; r++ )); do
    "$bench" verify "$manifest" "$signature_work/key.pub" 1 | cut -d' ' -f1 >>"$results/verify-first-$padding"
  done
  read -r repeated p99 slowest < <("$bench" verify "$manifest" "$signature_work/key.pub" 1000)
  first=$(median "verify-first-$padding" 1)
  bytes=$(stat -c %s "$manifest")
  printf '%-10s %14.3f %12.3f %8.3f %11.3f\n' \
    "$(awk -v b="$bytes" 'BEGIN {printf (b < 1048576 ? "%.1f KB" : "%.1f MB"), (b < 1048576 ? b / 1024 : b / 1048576)}')" \
    "$first" "$repeated" "$p99" "$slowest"
done

if (( only_signatures )); then
  [[ ${KEEP_DATA:-0} == 1 ]] || rm -rf "$data"
  exit 0
fi
echo
for size in "${sizes[@]}"; do
  archive=$data/payload-${size}M.zip
  if [[ ! -f $archive ]]; then
    echo "Generating $archive ..."
    make_archive "$size" "$archive"
  fi
  bytes=$(stat -c %s "$archive")
  unpacked=$(unzip -Zt "$archive" | awk '{print $3}')
  echo "Archive ${size}M: $bytes bytes, $unpacked bytes unpacked, $(unzip -Z1 "$archive" | wc -l) entries"
  cat "$archive" > /dev/null

  # Hashing first, before extraction leaves write-back and deletion work behind, and each
  # repetition starts with a different tool so that none always runs in the same slot.
  hashers=(kova openssl sha256sum)
  for (( r = 0; r < reps; r++ )); do
    for (( k = 0; k < 3; k++ )); do
      case ${hashers[(r + k) % 3]} in
        kova) measure "hash-kova-$size" "$bench" hash "$archive" ;;
        openssl) measure "hash-openssl-$size" openssl dgst -sha256 -r "$archive" ;;
        sha256sum) measure "hash-sha256sum-$size" sha256sum "$archive" ;;
      esac
    done
  done
  kova=$(cut -c1-64 "$work/hash-kova-$size.out")
  [[ $kova == $(cut -c1-64 "$work/hash-openssl-$size.out") && $kova == $(cut -c1-64 "$work/hash-sha256sum-$size.out") ]] \
    || { echo "Digests differ for $archive" >&2; exit 1; }

  extractors=(kova unzip)
  for (( r = 0; r < reps; r++ )); do
    for (( k = 0; k < 2; k++ )); do
      sync
      case ${extractors[(r + k) % 2]} in
        kova) measure "extract-kova-$size" "$bench" extract "$archive" "$work/out-kova" ;;
        unzip) measure "extract-unzip-$size" unzip -q -o "$archive" -d "$work/out-unzip" ;;
      esac
    done
    if (( r == 0 )); then
      diff -r "$work/out-kova" "$work/out-unzip" > /dev/null || { echo "Extracted trees differ" >&2; exit 1; }
    fi
    rm -rf "$work/out-kova" "$work/out-unzip"
    sync
  done
done
echo "Load after: $(uptime | sed 's/.*load average: //')"

echo
echo "$reps runs each: median and best wall seconds; ratio = median over the reference tool's median (openssl, unzip); peak RSS median from /usr/bin/time -v"
printf '%-6s %-8s %-10s %8s %8s %9s %7s %8s\n' size step tool median best "zip MB/s" ratio "peak MB"
for size in "${sizes[@]}"; do
  archive=$data/payload-${size}M.zip
  bytes=$(stat -c %s "$archive")
  for step in hash extract; do
    if [[ $step == hash ]]; then tools=(kova openssl sha256sum); reference=openssl; else tools=(kova unzip); reference=unzip; fi
    reference_seconds=$(median "$step-$reference-$size" 1)
    for tool in "${tools[@]}"; do
      seconds=$(median "$step-$tool-$size" 1)
      fastest=$(best "$step-$tool-$size")
      peak=$(median "$step-$tool-$size" 2)
      # ratio: time over the reference tool's time (below 1 is faster)
      awk -v s="$size" -v st="$step" -v t="$tool" -v sec="$seconds" -v f="$fastest" -v ref="$reference_seconds" \
        -v b="$bytes" -v p="$peak" \
        'BEGIN {printf "%-6s %-8s %-10s %8.3f %8.3f %9.0f %7.3f %8.1f\n", s "M", st, t, sec, f, b / 1048576 / sec, sec / ref, p / 1024}'
    done
  done
done

if [[ ${KEEP_DATA:-0} != 1 ]]; then
  rm -rf "$data"
fi
