#!/usr/bin/env python3
"""Helpers of bench/big-client.sh: sample a running launcher, then report and plot the run.

  bigclient.py sample PID LOG_DIR PART TARGET STAGING OUT.csv
      Every 20 ms until the log says "Ready to launch:" (and one second more): resident
      memory of PID, bytes of the download (PART, then TARGET) and bytes in the staging
      folder. Prints the peak resident memory the kernel recorded (VmHWM) in kB. Keeps the
      launcher's /proc/PID/smaps as it was at the highest memory seen in OUT.smaps, to tell
      where a peak sits (which heap or thread arena, which library).
  bigclient.py where OUT.csv.smaps
      Prints the largest mappings of such a copy by resident memory: which heap, thread arena
      (anonymous mappings of up to 64 MB) or library held the memory.
  bigclient.py download LOG_FILE
      Prints the seconds the run in LOG_FILE took to download the client.
  bigclient.py report SAMPLES.csv LOG_FILE ARCHIVE_BYTES UNPACKED_BYTES TOOLS.txt PEAK_KB PLOT.png
      Prints the summary and draws the plot (ImageMagick's convert). TOOLS.txt holds lines
      "TOOL SECONDS", several for curl and for the launcher's downloads ("launcher"): their
      medians are compared.
"""
import statistics
import datetime
import os
import re
import subprocess
import sys
import time

READY = "Ready to launch:"


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def file_size(path):
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


def tree_size(path):
    total = 0
    for folder, _, files in os.walk(path):
        for name in files:
            total += file_size(os.path.join(folder, name))
    return total


def log_text(log_dir):
    text = ""
    for name in sorted(os.listdir(log_dir)) if os.path.isdir(log_dir) else []:
        with open(os.path.join(log_dir, name), errors="replace") as log:
            text += log.read()
    return text


def sample(pid, log_dir, part, target, staging, out):
    start = time.monotonic()
    ready_at = None
    peak_kb = 0
    smaps_at_kb = 0
    with open(out, "w") as csv:
        csv.write("seconds,rss_kb,download_bytes,staging_bytes\n")
        while True:
            now = time.monotonic() - start
            try:
                rss = status_kb(pid, "VmRSS")
                peak_kb = status_kb(pid, "VmHWM")
            except OSError:
                sys.exit("the launcher ended before it was ready")
            # Each 4 MB above the last copy: a few copies a run, the last one at the peak.
            if rss > smaps_at_kb + 4096:
                smaps_at_kb = rss
                try:
                    with open(f"/proc/{pid}/smaps") as smaps, open(out + ".smaps", "w") as copy:
                        copy.write(smaps.read())
                except OSError:
                    pass
            download = file_size(part) or file_size(target)
            csv.write(f"{now:.3f},{rss},{download},{tree_size(staging)}\n")
            if ready_at is None and READY in log_text(log_dir):
                ready_at = now
            if ready_at is not None and now - ready_at >= 1.0:
                break
            if now > 900:
                sys.exit("the launcher was not ready after 15 minutes")
            time.sleep(0.02)
    print(peak_kb)


STAMP = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \w+ (.*)$")


def log_events(log_file):
    """(seconds since the first line, message) of the last run in the log."""
    events = []
    with open(log_file, errors="replace") as log:
        for line in log:
            match = STAMP.match(line.rstrip("\n"))
            if match:
                when = datetime.datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f")
                events.append((when, match.group(2)))
    first = events[0][0]
    return [((when - first).total_seconds(), message) for when, message in events]


def first_time(events, prefix):
    for when, message in events:
        if message.startswith(prefix):
            return when
    sys.exit(f"no log line starting with '{prefix}'")


def draw(samples, phases, plot):
    width, height, left, right, top, bottom = 900, 420, 70, 70, 40, 50
    end = samples[-1][0] or 1
    peak_mb = max(s[1] for s in samples) / 1024
    rss_top = max(64, (int(peak_mb / 16) + 1) * 16)

    def x(seconds):
        return left + (width - left - right) * seconds / end

    def y_rss(kb):
        return height - bottom - (height - top - bottom) * (kb / 1024) / rss_top

    def y_share(share):
        return height - bottom - (height - top - bottom) * share

    args = ["/usr/bin/convert", "-size", f"{width}x{height}", "xc:white", "-font", "DejaVu-Sans"]
    shades = ["#eef3fb", "#fbf3e6", "#edf7ee", "#f6eef8"]
    for index, (name, begin, finish) in enumerate(phases):
        args += ["-stroke", "none", "-fill", shades[index % len(shades)],
                 "-draw", f"rectangle {x(begin):.1f},{top} {x(finish):.1f},{height - bottom}",
                 "-fill", "#555555", "-pointsize", "12",
                 "-draw", f"text {x(begin) + 4:.1f},{top + 14} '{name}'"]
    args += ["-stroke", "#999999", "-strokewidth", "1", "-fill", "none",
             "-draw", f"rectangle {left},{top} {width - right},{height - bottom}"]
    rss = " ".join(f"{x(s[0]):.1f},{y_rss(s[1]):.1f}" for s in samples)
    progress = " ".join(f"{x(s[0]):.1f},{y_share(s[4]):.1f}" for s in samples)
    args += ["-stroke", "#c03030", "-strokewidth", "2", "-draw", f"polyline {rss}",
             "-stroke", "#2060c0", "-strokewidth", "2", "-draw", f"polyline {progress}"]
    args += ["-stroke", "none", "-fill", "#c03030", "-pointsize", "13",
             "-draw", f"text 8,{top + 4} 'RSS MB'",
             "-draw", f"text 8,{y_rss(rss_top * 1024) + 18:.1f} '{rss_top}'",
             "-draw", f"text 8,{height - bottom:.1f} '0'",
             "-fill", "#2060c0",
             "-draw", f"text {width - right + 6},{top + 4} 'progress'",
             "-draw", f"text {width - right + 6},{top + 18} '100 %'",
             "-draw", f"text {width - right + 6},{height - bottom:.1f} '0 %'",
             "-fill", "black",
             "-draw", f"text {left},{height - 18} '0 s'",
             "-draw", f"text {width - right - 40},{height - 18} '{end:.1f} s'",
             "-draw", f"text {left + 200},{height - 18} 'peak RSS {peak_mb:.0f} MB'",
             plot]
    subprocess.run(args, check=True)


def report(samples_csv, log_file, archive_bytes, unpacked_bytes, tools_file, peak_kb, plot):
    archive_bytes, unpacked_bytes, peak_kb = int(archive_bytes), int(unpacked_bytes), int(peak_kb)
    rows = []
    with open(samples_csv) as csv:
        next(csv)
        for line in csv:
            seconds, rss, download, staging = line.strip().split(",")
            rows.append((float(seconds), int(rss), int(download), int(staging)))
    events = log_events(log_file)
    manifest = first_time(events, "client manifest received")
    downloaded = first_time(events, "client zip downloaded")
    verified = first_time(events, "KOVA client zip verified")
    installed = first_time(events, "KOVA client ")  # the next one after verified is checked below
    installed = [when for when, message in events if message.startswith("KOVA client ")
                 and " installed: " in message][0]
    ready = first_time(events, READY)
    stalls = [int(m.group(1)) for _, message in events
              for m in [re.match(r"Event loop stall: (\d+) ms", message)] if m]
    longest_stall = max(stalls) if stalls else None

    # The sampler started a moment after the launcher; align both clocks on the download's first byte.
    offset = 0.0
    for seconds, _, download, _ in rows:
        if download > 0:
            offset = manifest - seconds
            break
    samples = []
    for seconds, rss, download, staging in rows:
        when = seconds + offset
        if when < downloaded:
            share = download / archive_bytes
        elif when < verified:
            share = 1.0
        else:
            share = min(1.0, staging / unpacked_bytes) if unpacked_bytes else 1.0
            if when >= installed:
                share = 1.0
        samples.append((max(0.0, when), rss, download, staging, share))
    after_kb = [rss for when, rss, _, _, _ in samples if when >= ready]
    rss_after = (sum(after_kb) / len(after_kb)) if after_kb else samples[-1][1]

    runs = {}
    with open(tools_file) as lines:
        for line in lines:
            name, seconds = line.split()
            runs.setdefault(name, []).append(float(seconds))
    tools = {name: statistics.median(times) for name, times in runs.items()}

    download_s = downloaded - manifest
    verify_s = verified - downloaded
    install_s = installed - verified
    ready_s = ready - installed
    last_byte_to_ready = ready - downloaded
    tool_install = tools["openssl"] + tools["unzip"]
    print(f"archive {archive_bytes / 1e6:.0f} MB, unpacked {unpacked_bytes / 1e6:.0f} MB")
    print(f"peak RSS                 {peak_kb / 1024:7.1f} MB")
    print(f"RSS after install        {rss_after / 1024:7.1f} MB")
    print(f"longest event-loop stall {longest_stall if longest_stall is not None else 'n/a':>7} ms")
    print(f"download, this run       {download_s:7.2f} s")
    launcher_runs = runs.get("launcher", [download_s])
    print(f"download, median of {len(launcher_runs)}   {statistics.median(launcher_runs):7.2f} s   "
          f"curl -o FILE {tools['curl']:.2f} s (median of {len(runs['curl'])})   "
          f"speed {tools['curl'] / statistics.median(launcher_runs):.2f} x curl")
    print(f"  launcher runs {' '.join(f'{t:.2f}' for t in launcher_runs)}   "
          f"curl runs {' '.join(f'{t:.2f}' for t in runs['curl'])}")
    print(f"checksum                 {verify_s:7.2f} s   openssl dgst {tools['openssl']:.2f} s")
    print(f"extract and promote      {install_s:7.2f} s   unzip -q {tools['unzip']:.2f} s")
    print(f"prune and ready          {ready_s:7.2f} s")
    print(f"last byte to ready       {last_byte_to_ready:7.2f} s   "
          f"{last_byte_to_ready / tool_install:.2f} x (openssl + unzip)")
    draw(samples, [("download", manifest, downloaded), ("checksum", downloaded, verified),
                   ("extract", verified, installed), ("ready", installed, ready)], plot)
    print(f"plot                     {plot}")


def download_seconds(log_file):
    events = log_events(log_file)
    print(f"{first_time(events, 'client zip downloaded') - first_time(events, 'client manifest received'):.3f}")


def where(smaps_file, count=10):
    mappings = []
    name, rss = "", 0
    with open(smaps_file) as smaps:
        for line in smaps:
            fields = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                if rss:
                    mappings.append((rss, name))
                start, end = (int(x, 16) for x in fields[0].split("-"))
                name = f"{fields[5] if len(fields) > 5 else '[anonymous]'} ({(end - start) // 1024} kB mapped)"
                rss = 0
            elif fields and fields[0] == "Rss:":
                rss = int(fields[1])
    if rss:
        mappings.append((rss, name))
    print(f"resident in all: {sum(r for r, _ in mappings)} kB")
    for rss, name in sorted(mappings, reverse=True)[:count]:
        print(f"{rss:8d} kB  {name}")


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "where" and len(sys.argv) == 3:
        where(sys.argv[2])
        sys.exit(0)
    if command == "download" and len(sys.argv) == 3:
        download_seconds(sys.argv[2])
        sys.exit(0)
    if command == "sample" and len(sys.argv) == 8:
        sample(int(sys.argv[2]), *sys.argv[3:8])
    elif command == "report" and len(sys.argv) == 9:
        report(*sys.argv[2:9])
    else:
        sys.exit(__doc__)
