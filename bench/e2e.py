#!/usr/bin/env python3
"""End-to-end speed of the built program, through the watcher, against what an administrator
would otherwise run with the same spamd: first-verdict latency against an inotifywait | spamc
recipe; throughput at ParallelScans 1, 2 and 4 against a sequential spamc loop, xargs -P2 spamc
and a bare client of this process sending PROCESS over two connections at once; Norvane's own
spamd (the default: no SpamdHosts key) at ParallelScans 2, its first verdict once up and cold
(Norvane and its daemon starting with the first message), and the resident memory of Norvane and
of its daemon; the SpamAssassin program path at ParallelScans 1 and 2 against a sequential
spamassassin loop. Every comparison is interleaved over the repetitions; medians and
the spread are printed. Last, where Norvane's own time goes: the spamd path at ParallelScans 2
with Debug=1, each message's timeline read from the debug log, the median of each stage after
the arrival and of each step between stages, beside the bare client's round trip per message.

Usage: bench/e2e.py [--build DIR] [--reps N] [--count N] [--program-count N] [--latency N] [--only PART...]
Needs spamd, spamc, spamassassin and inotifywait (scripts/install-deps.sh installs them).
"""
import argparse
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES = [os.path.join(ROOT, "samples", "spam-gtube.msg"), os.path.join(ROOT, "samples", "ham.msg")]
USER_PREFS = os.path.join(ROOT, "packaging", "user_prefs.txt")
PROGRAM_ARGS = ["-L", "-c", "/usr/share/spamassassin", "-p", USER_PREFS]
LINE_LIMIT_S = 600


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Spamd:
    def __init__(self, work):
        self.port = free_port()
        self.pidfile = os.path.join(work, "spamd.pid")
        user = ["--username=nobody"] if os.geteuid() == 0 else []
        subprocess.run(["spamd", f"--listen=127.0.0.1:{self.port}", "--nouser-config", "--local", "--syslog=stderr",
                        "--max-children=4", "--min-children=4", f"--pidfile={self.pidfile}",
                        f"--helper-home-dir={work}", *user, "-d"],
                       stderr=open(os.path.join(work, "spamd.log"), "w"), check=True)
        deadline = time.monotonic() + 120
        while subprocess.run(["spamc", "-d", "127.0.0.1", "-p", str(self.port), "-K"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > deadline:
                sys.exit("spamd did not answer within 120 s")
            time.sleep(0.2)
        self.spamc(SAMPLES[0])  # warm up

    def spamc(self, path):
        with open(path, "rb") as message:
            subprocess.run(["spamc", "-d", "127.0.0.1", "-p", str(self.port)], stdin=message,
                           stdout=subprocess.DEVNULL, check=True)

    def stop(self):
        try:
            os.kill(int(open(self.pidfile).read()), signal.SIGTERM)
        except (OSError, ValueError):
            pass


class LineReader:
    """Lines of a child's standard output, with a deadline, without blocking forever."""

    def __init__(self, process, stream=None):
        self.process = process
        self.stream = stream or process.stdout
        self.buffer = b""

    def next_line(self):
        deadline = time.monotonic() + LINE_LIMIT_S
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or self.process.poll() is not None:
                sys.exit("the program under test stopped answering")
            ready, _, _ = select.select([self.stream], [], [], left)
            if ready:
                chunk = os.read(self.stream.fileno(), 65536)
                if not chunk:
                    sys.exit("the program under test closed its output")
                self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode(errors="replace")


class Watched:
    """A process that prints one line per message delivered into inbox: Norvane or the recipe."""

    def __init__(self, work, argv, ready_text, env=None):
        self.inbox = os.path.join(work, "inbox")
        self.staging = os.path.join(work, "staging")
        for d in (self.inbox, self.staging):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                        start_new_session=True)
        self.lines = LineReader(self.process)
        self.serial = 0
        self.wait_for_watch(ready_text)

    def wait_for_watch(self, ready_text):
        # A message moved in before the watch is placed would never be seen.
        errors = LineReader(self.process, self.process.stderr)
        while ready_text not in errors.next_line():
            pass
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        # One message through the whole chain, so that start-up costs stay out of the timings.
        self.deliver([SAMPLES[1]])

    def deliver(self, sources):
        """Moves copies of sources into the inbox at once and returns the seconds until the last line."""
        names = []
        for source in sources:
            self.serial += 1
            name = os.path.join(self.staging, f"{self.serial}.msg")
            shutil.copyfile(source, name)
            names.append(name)
        start = time.monotonic()
        for name in names:
            os.rename(name, os.path.join(self.inbox, os.path.basename(name)))
        for _ in names:
            self.lines.next_line()
        return time.monotonic() - start

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=120)


def norvane(args, work, settings):
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    shutil.copyfile(USER_PREFS, os.path.join(home, "user_prefs.txt"))
    ini = {"DirToMonitor": os.path.join(work, "inbox"), "MessageExtention": ".msg", "MaxMessageSize": "1024",
           "SpamAction": "3", "DoLogging": "0", "CatchUp": "0", "ExePath": "/usr/bin/spamassassin",
           "ConfigDir": "/usr/share/spamassassin", "UserPrefs": os.path.join(home, "user_prefs.txt"),
           "Options": "-L", "ScanTimeout": "600", **settings}
    sections = {"settings": ["DirToMonitor", "MessageExtention", "MaxMessageSize", "SpamAction", "DoLogging",
                             "CatchUp", "Debug"],
                "spamassassin": ["ExePath", "ConfigDir", "UserPrefs", "Options", "SpamdHosts", "ParallelScans",
                                 "ScanTimeout"]}
    with open(os.path.join(home, "norvane.ini"), "w") as f:
        for section, keys in sections.items():
            f.write(f"[{section}]\n")
            for key in keys:
                if key in ini:
                    f.write(f"{key}={ini[key]}\n")
    env = dict(os.environ, NORVANE_HOME=home)
    return Watched(work, [os.path.join(args.build, "norvane"), "--console"], "File monitor is active on:", env)


def recipe(work, spamd):
    script = (f'inotifywait -m -e moved_to --format "%w%f" "{work}/inbox" | '
              f'while read -r f; do spamc -d 127.0.0.1 -p {spamd.port} < "$f" > /dev/null; echo "$f"; done')
    return Watched(work, ["bash", "-c", script], "Watches established.")


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    except (OSError, StopIteration):
        return 0


def own_daemon_rss_kib(norvane_pid):
    """The resident memory of Norvane's own spamd: its process group, led by a child of Norvane."""
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                is_spamd = b"spamd" in f.read()
        except OSError:
            continue
        leader = int(fields[2])
        if is_spamd and leader != norvane_pid and os.path.exists(f"/proc/{leader}/stat"):
            with open(f"/proc/{leader}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == norvane_pid:
                    total += rss_kib(entry)
    return total


def latencies(watched, count):
    times = []
    for _ in range(count):
        times.append(watched.deliver([SAMPLES[len(times) % 2]]))
        time.sleep(0.2)  # idle again before the next one
    return statistics.median(times)


def corpus(count):
    return [SAMPLES[i % 2] for i in range(count)]


def timed(action):
    start = time.monotonic()
    action()
    return time.monotonic() - start


def spamc_loop(spamd, files):
    for f in files:
        spamd.spamc(f)


def bare_client(spamd, files, connections=2, round_trips=None):
    """PROCESS over `connections` connections at once from this process: what any client of this
    spamd can get, with nothing of its own around the protocol. Each message's round trip (from
    the connect to the answer's end) goes to round_trips."""
    bodies = [open(f, "rb").read() for f in files]

    def worker(share):
        for body in share:
            start = time.monotonic()
            with socket.create_connection(("127.0.0.1", spamd.port)) as s:
                s.sendall(b"PROCESS SPAMC/1.5\r\nContent-length: %d\r\n\r\n" % len(body) + body)
                s.shutdown(socket.SHUT_WR)
                while s.recv(65536):
                    pass
            if round_trips is not None:
                round_trips.append(time.monotonic() - start)

    threads = [threading.Thread(target=worker, args=(bodies[i::connections],)) for i in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


STAGES = ["arrival", "queued", "launched", "connected", "answered", "applied"]


def timelines(debug_log):
    """Each handled message's stages in ms after its arrival, from the debug log's Timeline lines."""
    found = []
    with open(debug_log, errors="replace") as f:
        for line in f:
            if " Timeline: " not in line:
                continue
            words = line.split(" Timeline: ", 1)[1].split(" ms: ", 1)[0].split()
            found.append({words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)})
    return found


def add_timeline(add, args, work, files, spamd_hosts):
    """The spamd path at ParallelScans 2 with Debug=1: the median of each stage after the arrival
    and of each step between two stages, over the corpus (the warm-up message left out)."""
    watched = norvane(args, work, {"SpamdHosts": spamd_hosts, "ParallelScans": "2", "Debug": "1"})
    watched.deliver(files)
    watched.stop()
    lines = timelines(os.path.join(work, "home", "debug.log"))[1:]
    if len(lines) != len(files):
        sys.exit(f"the debug log holds {len(lines)} timelines for {len(files)} messages")
    for stage in STAGES[1:]:
        add(f"timeline: {stage}", statistics.median(line[stage] for line in lines) / 1000)
    for before, after in zip(STAGES, STAGES[1:]):
        add(f"timeline step: {before} -> {after}", statistics.median(line[after] - line[before] for line in lines) / 1000)
    # Norvane's own part of a message's time in a scan slot: before its request and after its answer.
    add("timeline: own time in the slot",
        statistics.median(line["connected"] - line["launched"] + line["applied"] - line["answered"] for line in lines)
        / 1000)


def spamc_xargs(spamd, files):
    listing = "\n".join(files).encode()
    subprocess.run(["xargs", "-P2", "-I{}", "sh", "-c", f"spamc -d 127.0.0.1 -p {spamd.port} < {{}} > /dev/null"],
                   input=listing, check=True)


def program_loop(files):
    for f in files:
        with open(f, "rb") as message:
            subprocess.run(["spamassassin", *PROGRAM_ARGS], stdin=message, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)


PARTS = ["latency", "spamd", "clients", "own", "program", "timeline"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--count", type=int, default=90)
    parser.add_argument("--program-count", type=int, default=6)
    parser.add_argument("--latency", type=int, default=10, help="messages per latency measurement")
    parser.add_argument("--only", nargs="+", choices=PARTS + ["cold"], default=PARTS,
                        help="the parts to measure (cold: only the two cold starts); all by default")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="norvane-e2e-")
    os.chmod(work, 0o755)  # spamd's user reads the messages from here
    spamd = Spamd(work)
    results = {}

    def add(name, value):
        results.setdefault(name, []).append(value)

    def cold_start(name, settings):
        start = time.monotonic()
        watched = norvane(args, work, settings)
        add(f"cold start first verdict, {name}", time.monotonic() - start)
        return watched

    try:
        spamd_hosts = f"127.0.0.1:{spamd.port}"
        files = corpus(args.count)
        small = corpus(args.program_count)
        parts = set(args.only)
        for rep in range(args.reps):
            print(f"repetition {rep + 1} of {args.reps}", file=sys.stderr)
            if "latency" in parts:
                for name, start in (("first verdict, Norvane",
                                     lambda: norvane(args, work, {"SpamdHosts": spamd_hosts, "ParallelScans": "1"})),
                                    ("first verdict, inotifywait | spamc", lambda: recipe(work, spamd))):
                    watched = start()
                    add(name, latencies(watched, args.latency))
                    watched.stop()
            if "spamd" in parts:
                for parallel in (1, 2, 4):
                    watched = norvane(args, work, {"SpamdHosts": spamd_hosts, "ParallelScans": str(parallel)})
                    add(f"spamd, ParallelScans {parallel}", args.count / watched.deliver(files))
                    watched.stop()
            if "clients" in parts or "timeline" in parts:
                round_trips = []
                add("bare client, 2 connections", args.count / timed(lambda: bare_client(spamd, files, 2, round_trips)))
                add("bare client, round trip per message", statistics.median(round_trips))
            if "clients" in parts:
                add("spamc, sequential loop", args.count / timed(lambda: spamc_loop(spamd, files)))
                add("xargs -P2 spamc", args.count / timed(lambda: spamc_xargs(spamd, files)))
            # No SpamdHosts key: Norvane's own spamd, the default.
            if "own" in parts:
                watched = cold_start("own spamd", {"ParallelScans": "1"})
                add("first verdict, own spamd", latencies(watched, args.latency))
                watched.stop()
                watched = norvane(args, work, {"ParallelScans": "2"})
                add("own spamd, ParallelScans 2", args.count / watched.deliver(files))
                add("RSS KiB, Norvane", rss_kib(watched.process.pid))
                add("RSS KiB, its own spamd", own_daemon_rss_kib(watched.process.pid))
                watched.stop()
            elif "cold" in parts:
                cold_start("own spamd", {"ParallelScans": "1"}).stop()
            if "program" in parts:
                for parallel in (1, 2):
                    settings = {"SpamdHosts": "", "ParallelScans": str(parallel)}
                    watched = cold_start("program", settings) if parallel == 1 else norvane(args, work, settings)
                    add(f"program, ParallelScans {parallel}", args.program_count / watched.deliver(small))
                    watched.stop()
                add("spamassassin, sequential loop", args.program_count / timed(lambda: program_loop(small)))
            elif "cold" in parts:
                cold_start("program", {"SpamdHosts": "", "ParallelScans": "1"}).stop()
            if "timeline" in parts:
                add_timeline(add, args, work, files, spamd_hosts)
    finally:
        spamd.stop()
        shutil.rmtree(work, ignore_errors=True)

    med = {name: statistics.median(values) for name, values in results.items()}
    print(f"{'':40s} {'median':>9s} {'min':>9s} {'max':>9s}")
    for name, values in results.items():
        unit = "ms" if "first verdict" in name or "timeline" in name or "round trip" in name else "KiB" if name.startswith("RSS") else "msg/s"
        scale = 1000 if unit == "ms" else 1
        print(f"{name:40s} {med[name] * scale:9.2f} {min(values) * scale:9.2f} {max(values) * scale:9.2f}  {unit}")
    checks = [
        ("first verdict <= recipe + 10 ms", ["first verdict, Norvane", "first verdict, inotifywait | spamc"],
         lambda a, b: (a <= b + 0.010, f"{a * 1000:.0f} ms vs {b * 1000:.0f} ms")),
        ("spamd P1 >= 1.0 x spamc loop", ["spamd, ParallelScans 1", "spamc, sequential loop"],
         lambda a, b: (a >= b, f"{a / b:.2f} x")),
        ("spamd P2 >= 1.4 x spamc loop", ["spamd, ParallelScans 2", "spamc, sequential loop"],
         lambda a, b: (a >= 1.4 * b, f"{a / b:.2f} x")),
        ("spamd P2 >= 1.0 x xargs -P2", ["spamd, ParallelScans 2", "xargs -P2 spamc"],
         lambda a, b: (a >= b, f"{a / b:.2f} x")),
        ("spamd P2 >= 0.95 x bare client", ["spamd, ParallelScans 2", "bare client, 2 connections"],
         lambda a, b: (a >= 0.95 * b, f"{a / b:.2f} x")),
        ("own spamd P2 >= 10 x program P2", ["own spamd, ParallelScans 2", "program, ParallelScans 2"],
         lambda a, b: (a >= 10 * b, f"{a / b:.1f} x")),
        ("own spamd first verdict <= recipe + 10 ms", ["first verdict, own spamd", "first verdict, inotifywait | spamc"],
         lambda a, b: (a <= b + 0.010, f"{a * 1000:.0f} ms vs {b * 1000:.0f} ms")),
        ("own spamd cold start <= program's",
         ["cold start first verdict, own spamd", "cold start first verdict, program"],
         lambda a, b: (a <= b, f"{a:.2f} s vs {b:.2f} s")),
        ("program P2 >= 1.6 x spamassassin loop", ["program, ParallelScans 2", "spamassassin, sequential loop"],
         lambda a, b: (a >= 1.6 * b, f"{a / b:.2f} x")),
    ]
    print()
    for name, keys, judge in checks:
        if all(key in med for key in keys):
            met, detail = judge(*(med[key] for key in keys))
            print(f"{name:40s} {'met' if met else 'MISSED':7s} {detail}")


if __name__ == "__main__":
    main()
