#!/usr/bin/env python3
"""Helpers of bench/delta-update.sh.

  deltaupdate.py change PAYLOAD ROUNDS
      Turns a copy of the client's files into the next version, in place; every changed file is
      written anew and renamed over the old one, so hard-linked copies keep the old bytes. Each
      round overwrites three 40 KiB regions of one .pak file, inserts 1 MiB into another and
      adds a 2 MiB .pak file; once, one .pak file is removed and one text edited. Prints the
      new bytes.
  deltaupdate.py report RESULTS.txt PLOT.png SAMPLES.csv LOG
      Prints the table of RESULTS.txt (one line per measured run) and plots one update.
  deltaupdate.py run LAUNCHER.log REQUESTS.log MARK ARCHIVE_PATH
      Prints the figures of one launcher update: seconds to ready, the longest pause between
      its requests (the seeds being read), seconds from the index request to the last block's
      arrival (planning and assembly) and to the verified archive, bytes sent by the host for the archive and its index, the launcher's own
      reused/fetched/requests, the longest stall.
"""
import datetime
import os
import random
import re
import shlex
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bigclient  # noqa: E402

KIB = 1024
MIB = 1024 * 1024


def rewrite(path, data):
    temporary = path + ".new"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def change(payload, rounds):
    rounds = int(rounds)
    rng = random.Random(17)
    data = os.path.join(payload, "data")
    paks = sorted((name for name in os.listdir(data) if name.endswith(".pak")),
                  key=lambda name: int(re.sub(r"\D", "", name)))
    if len(paks) < 2 * rounds + 1:
        sys.exit(f"the client has {len(paks)} .pak files, {2 * rounds + 1} are needed")
    new_bytes = 0
    for r in range(rounds):
        path = os.path.join(data, paks[2 * r])
        with open(path, "rb") as f:
            content = bytearray(f.read())
        for share in (0.1, 0.5, 0.9):
            at = int(len(content) * share)
            content[at:at + 40 * KIB] = rng.randbytes(40 * KIB)
            new_bytes += 40 * KIB
        rewrite(path, content)
        path = os.path.join(data, paks[2 * r + 1])
        with open(path, "rb") as f:
            content = f.read()
        at = len(content) // 3
        rewrite(path, content[:at] + rng.randbytes(MIB) + content[at:])
        new_bytes += MIB
        rewrite(os.path.join(data, f"added-{r}.pak"), rng.randbytes(2 * MIB))
        new_bytes += 2 * MIB
    os.remove(os.path.join(data, paks[-1]))
    text = os.path.join(data, "text", "notes-0.txt")
    if os.path.exists(text):
        with open(text, "rb") as f:
            content = f.read()
        rewrite(text, content[:1000] + b"edited in the next version\n" + content[1000:])
        new_bytes += 27
    print(new_bytes)


def stamp(text):
    return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M:%S.%f").timestamp()


def run_figures(launcher_log, requests_log, mark, archive_path):
    lines = []
    with open(launcher_log, errors="replace") as log:
        for line in log:
            match = bigclient.STAMP.match(line.rstrip("\n"))
            if match:
                lines.append((stamp(match.group(1)), match.group(2)))
    first = lines[0][0]

    def when(prefix, contains=""):
        for at, message in lines:
            if message.startswith(prefix) and contains in message:
                return at
        return None

    ready = when(bigclient.READY)
    verified = when("KOVA client zip verified")
    stalls = [int(m.group(1)) for _, message in lines
              for m in [re.match(r"Event loop stall: (\d+) ms", message)] if m]
    summary = next((message for _, message in lines if message.startswith("Delta update of ")), "")
    fallback = next((message for _, message in lines if message.startswith("Delta update not used")), "")

    requests = []
    with open(requests_log) as log:
        for number, line in enumerate(log):
            if number < int(mark):
                continue
            fields = shlex.split(line)
            end, duration, status, sent, request, byte_range = fields[:6]
            path = request.split()[1] if len(request.split()) > 1 else ""
            if path.startswith(archive_path):
                requests.append((float(end) - float(duration), float(end), int(sent), path, byte_range))
    requests.sort()
    host_bytes = sum(sent for _, _, sent, _, _ in requests)
    index_start = next((start for start, _, _, path, _ in requests if path.endswith(".zsync")), None)
    # The seeds are read between the tail's blocks and the first missing block: the longest
    # time in which no request of the update was open.
    pause = 0.0
    open_until = None
    for start, end, _, path, byte_range in requests:
        if byte_range != "-" and open_until is not None:
            pause = max(pause, start - open_until)
        open_until = end if open_until is None else max(open_until, end)
    plan_to_verified = (verified - index_start) if (verified and index_start) else None
    # Planning and assembly: from the index request to the last block's arrival, after which
    # the part file is only closed.
    plan_to_assembled = (open_until - index_start) if (open_until and index_start) else None
    numbers = re.findall(r"(\d+) bytes reused, (\d+) bytes fetched in (\d+) requests", summary)
    reused, fetched, count = numbers[0] if numbers else ("-", "-", "-")
    figures = {
        "ready_s": f"{ready - first:.2f}" if ready else "-",
        "seed_pause_s": f"{pause:.2f}" if index_start else "-",
        "index_to_assembled_s": f"{plan_to_assembled:.2f}" if plan_to_assembled is not None else "-",
        "index_to_verified_s": f"{plan_to_verified:.2f}" if plan_to_verified is not None else "-",
        "host_bytes": str(host_bytes),
        "reused": reused, "fetched": fetched, "requests": count,
        "stall_ms": str(max(stalls)) if stalls else "-",
        "fallback": "yes" if fallback else "no",
    }
    print(" ".join(f"{key}={value}" for key, value in figures.items()))


def report(results_file, plot, samples_csv, launcher_log):
    rows = []
    with open(results_file) as results:
        for line in results:
            fields = dict(item.split("=", 1) for item in line.split())
            rows.append(fields)
    columns = ["rate", "run", "ready_s", "seed_pause_s", "index_to_assembled_s", "index_to_verified_s", "seconds", "host_bytes",
               "fetched", "reused", "requests", "peak_mb", "stall_ms", "fallback"]
    print(" | ".join(columns))
    for row in rows:
        print(" | ".join(row.get(column, "") for column in columns))

    samples = []
    with open(samples_csv) as csv:
        next(csv)
        for line in csv:
            seconds, rss, download, staging = line.strip().split(",")
            samples.append((float(seconds), int(rss), int(download), int(staging), 0.0))
    events = bigclient.log_events(launcher_log)
    manifest = bigclient.first_time(events, "client manifest received")
    verified = bigclient.first_time(events, "KOVA client zip verified")
    installed = [at for at, message in events if message.startswith("KOVA client ") and " installed: " in message][0]
    ready = bigclient.first_time(events, bigclient.READY)
    # The sampler starts with the launcher, so both clocks share their zero. The part file has
    # its full size from the start, so progress shows the extraction only.
    points = []
    staged = max(s[3] for s in samples) or 1
    share = 0.0
    for seconds, rss, download, staging, _ in samples:
        # The staging folder empties when it is promoted: the extraction is done from then on.
        if seconds >= installed or (share > 0 and staging == 0):
            share = 1.0
        elif seconds >= verified and share < 1.0:
            share = staging / staged
        points.append((seconds, rss, download, staging, share))
    bigclient.draw(points, [("manifests", 0.0, manifest), ("delta", manifest, verified),
                            ("extract", verified, installed), ("ready", installed, ready)], plot)
    print(f"plot {plot}")


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "change" and len(sys.argv) == 4:
        change(*sys.argv[2:4])
    elif command == "run" and len(sys.argv) == 6:
        run_figures(*sys.argv[2:6])
    elif command == "report" and len(sys.argv) == 6:
        report(*sys.argv[2:6])
    else:
        sys.exit(__doc__)
