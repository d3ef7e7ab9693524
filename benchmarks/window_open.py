#!/usr/bin/python3
"""Opening a study through the real window, side by side with bench_open and a peer.

Each round starts, for each series: the program itself (its own process,
under X), driven with xdotool the way a user opens a study: the folder
button, the folder typed into the file dialog, the row of the pre-processing
dialog, "Open Image"; then bench_open on the same series; then the peer
command when given. The program is timed from its "Open Image" slot to the
swap of the last of the four views' first frames (the picture on the
screen), by the step lines it writes with LUMO_TRACE set; its page faults, peak and resident memory (program and reading child
together) are read from /proc meanwhile. Prints min / median of each and the
ratios of the medians. Given several build trees, each round runs each tree
in turn (A B A B ...), so that trees are compared side by side; every other
round runs its programs in the reverse order.

Usage (a display of its own is started unless --display is given):
  benchmarks/window_open.py --build [LABEL=]BUILD [--build ...] --series DIR [DIR ...]
      [--rounds 5] [--peer 'python3 ../shared/peers/peer_open.py {} cpu']
      [--display :77] [--keep-screens DIR] [--no-bench] [--again] [--twin FRAMES=CLASSIC ...]
A multi-frame series (one file of all the frames, e.g. bench_open --keep DIR
--multi-frame's DIR/ct300-frames) is given with --twin beside its classic
twin of the same volume (DIR/ct300): both are measured, the peer (which reads
one frame per file) runs on the classic folder only, and a last table gives
the multi-frame open against its twin's.
Needs xdotool and Xvfb (Debian packages xdotool, xvfb).
"""
import argparse
import functools
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def sh(*args, check=True):
    return subprocess.run(args, check=check, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          text=True).stdout


def poll(what, seconds, step=0.05):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = what()
        if got:
            return got
        time.sleep(step)
    return None


def window(name):
    out = sh("xdotool", "search", "--onlyvisible", "--name", name, check=False).split()
    return out[0] if out else None


def geometry(win):
    out = sh("xdotool", "getwindowgeometry", win)
    x, y = map(int, re.search(r"Position: (\d+),(\d+)", out).groups())
    w, h = map(int, re.search(r"Geometry: (\d+)x(\d+)", out).groups())
    return x, y, w, h


def click(x, y):
    sh("xdotool", "mousemove", str(x), str(y), "click", "1")


def family(pid):
    """The process and its children (the reading child)."""
    pids = [pid]
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                pids += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return pids


def status_kib(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def faults(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[7]) + int(fields[9])
    except (OSError, IndexError):
        return 0


class Peak(threading.Thread):
    """The largest resident sum of the program and its children, every 2 ms."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid, self.peak, self.stop = pid, 0, False

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, sum(status_kib(p, "VmRSS:") for p in family(self.pid)))
            time.sleep(0.002)


def trace_times(path):
    steps = []
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"lumo-trace (\d+\.\d+) (\S+)", line)
            if m:
                steps.append((float(m.group(1)), m.group(2)))
    return steps


class MissedOpen(RuntimeError):
    """The driving did not reach "Open Image": the round is driven again."""


def open_in_window(build, series, env, screens=None, again=False):
    """One open through the real program; a dict of figures. With again, the
    same program then opens the series a second time (a tab more) and the
    dict also holds what stays resident after that open ("again_kib")."""
    work = tempfile.mkdtemp(prefix="lumo_window_")
    err_path = os.path.join(work, "err.txt")
    with open(os.path.join(work, "out.txt"), "w") as out, open(err_path, "w") as err:
        proc = subprocess.Popen([os.path.join(build, "app", "lumo")], cwd=work, env=env, stdout=out, stderr=err)
    try:
        main = poll(lambda: window("^Lumo - V3.0$"), 60)
        if not main:
            kept = tempfile.mkdtemp(prefix="lumo_window_failed_")
            sh("import", "-window", "root", os.path.join(kept, "screen.png"), check=False)
            shutil.copy(err_path, kept)
            raise RuntimeError("the main window did not show (see %s; the program %s)" %
                               (kept, "runs" if proc.poll() is None else "ended with %s" % proc.returncode))
        sh("xdotool", "windowmove", main, "0", "0", "windowsize", main, "1600", "950")
        time.sleep(1.0)
        got = drive_open(proc, main, err_path, series, 1)
        if screens:
            sh("import", "-window", "root", os.path.join(screens, "window_%s.png" % os.path.basename(series)))
        if again:
            # The title names the study now: the window found at the start is used.
            sh("xdotool", "windowactivate", main, check=False)
            time.sleep(0.5)
            got["again_kib"] = drive_open(proc, main, err_path, series, 2)["after_kib"]
        return got
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(work, ignore_errors=True)


def drive_open(proc, main, err_path, series, nth):
    """The nth open of the series in the running program; a dict of figures."""
    mx, my, _, _ = geometry(main)
    # The "Open Directory" button of the main window's file tools.
    click(mx + 50, my + 172)
    dialog = poll(lambda: window("^Open Directory$"), 30)
    if not dialog:
        raise RuntimeError("the folder dialog did not show")
    time.sleep(1.0)  # a loaded machine may lose keys typed into a dialog still settling
    sh("xdotool", "type", "--delay", "20", series)
    time.sleep(0.3)
    sh("xdotool", "key", "Return")
    pre = poll(lambda: window("^QDialogGDCMPreProcessFiles$"), 60)
    if not pre:
        raise RuntimeError("the pre-processing dialog did not show")
    time.sleep(0.5)
    px, py, pw, ph = geometry(pre)
    # A cell of the first row: builds before the row's label chose it take
    # no click on the label, and trees are compared side by side.
    click(px + 300, py + 40)
    time.sleep(0.5)  # as the user moves to the button; the child waits
    pids = family(proc.pid)
    start_program = status_kib(proc.pid, "VmRSS:")
    start_rss = sum(status_kib(p, "VmRSS:") for p in pids)
    start_faults = sum(faults(p) for p in pids)
    peak = Peak(proc.pid)
    peak.start()
    click(px + pw - 53, py + ph - 19)  # "Open Image"

    def opened():
        return [t for t, s in trace_times(err_path) if s == "open-image"]

    def painted():
        steps = trace_times(err_path)
        begun = [t for t, s in steps if s == "open-image"]
        if len(begun) < nth:
            return None
        # The four views of the new tab: 3D, axial, sagittal, coronal.
        shown = [t for t, s in steps if s == "first-frame-shown" and t > begun[-1]]
        return (begun[-1], shown[3], steps) if len(shown) >= 4 else None

    if not poll(lambda: len(opened()) >= nth, 30, 0.01):
        kept = tempfile.mkdtemp(prefix="lumo_window_missed_")
        sh("import", "-window", "root", os.path.join(kept, "screen.png"), check=False)
        raise MissedOpen("the open did not start (a click or key lost?); screen in %s" % kept)
    got = poll(painted, 300, 0.01)
    pids = family(proc.pid)
    end_faults = sum(faults(p) for p in pids)
    peak.stop = True
    peak.join()
    if not got:
        # The program's output and the screen stay for a look.
        kept = tempfile.mkdtemp(prefix="lumo_window_failed_")
        sh("import", "-window", "root", os.path.join(kept, "screen.png"), check=False)
        shutil.copy(err_path, kept)
        raise RuntimeError("not all four views drew after Open Image (see %s)" % kept)
    time.sleep(1.0)
    after_rss = status_kib(proc.pid, "VmRSS:")
    begun, ended, steps = got
    return {
        "seconds": ended - begun,
        "steps": [(round(t - begun, 3), s) for t, s in steps if t >= begun and t <= ended],
        "faults": end_faults - start_faults,
        "peak_kib": peak.peak - start_rss,
        "after_kib": after_rss - start_program,
        "resident_kib": after_rss,
    }


def bench_once(build, series, env):
    """One bench_open measure in a fresh process; a dict of its figures."""
    out = subprocess.run([os.path.join(build, "benchmarks", "bench_open"), "--measure", series, "--slices",
                          str(series_slices(series))], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    got = {}
    for key, pattern in (("seconds", r"first frames on screen: (\d+\.\d+) s"), ("faults", r"\((\d+\.\d+) x the volume's pages"),
                         ("peak", r"together: \d+ MiB \((\d+\.\d+) x"), ("after", r"program \d+ MiB \((\d+\.\d+) x"),
                         ("mib", r"\((\d+) MiB of samples\)")):
        m = re.search(pattern, out)
        if m:
            got[key] = float(m.group(1))
    return got


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, action="append",
                    help="a release build tree with benchmarks; LABEL=PATH, repeated to compare trees")
    ap.add_argument("--series", nargs="+", default=[], help="folders of one CT series each")
    ap.add_argument("--twin", action="append", default=[], metavar="FRAMES=CLASSIC",
                    help="a folder of one multi-frame file and the folder of its classic twin, repeated")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--peer", help="peer command, {} for the folder")
    ap.add_argument("--display")
    ap.add_argument("--keep-screens")
    ap.add_argument("--no-bench", action="store_true")
    ap.add_argument("--again", action="store_true",
                    help="after the measured open, open the series once more in the same program and give what "
                         "that second open leaves resident")
    args = ap.parse_args()
    builds = []
    for b in args.build:
        label, _, path = b.rpartition("=")
        builds.append((label or os.path.basename(os.path.abspath(path)), os.path.abspath(path)))

    xvfb = None
    env = dict(os.environ)
    if args.display:
        env["DISPLAY"] = args.display
    else:
        # The server picks a free display and tells it once it listens.
        told, tell = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(tell), "-screen", "0", "1600x1000x24", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(tell,))
        os.close(tell)
        with os.fdopen(told) as f:
            n = f.readline().strip()
        if not n:
            raise RuntimeError("Xvfb did not start")
        env["DISPLAY"] = f":{n}"
    os.environ["DISPLAY"] = env["DISPLAY"]
    env.update({"QT_XCB_GL_INTEGRATION": "xcb_glx", "LUMO_SPLASH_MS": "50", "LUMO_TRACE": "1"})
    bench_env = {k: v for k, v in env.items() if k not in ("LUMO_TRACE", "LUMO_SPLASH_MS")}

    series = [os.path.abspath(s) for s in args.series]
    twin_of = {}  # multi-frame folder -> its classic twin
    for t in args.twin:
        frames, _, classic = t.partition("=")
        if not classic:
            ap.error("--twin takes FRAMES=CLASSIC")
        frames, classic = os.path.abspath(frames), os.path.abspath(classic)
        twin_of[frames] = classic
        for f in (classic, frames):
            if f not in series:
                series.append(f)
    if not series:
        ap.error("no series given")
    keys = ("window", "faults", "peak", "after", "again", "bench", "bench_faults", "bench_peak", "bench_after")
    figures = {(label, s): {k: [] for k in keys} for label, _ in builds for s in series}
    peers = {s: [] for s in series}
    volume = {}
    for s in series:  # the bench's figure replaces it when it runs
        b = series_bytes(s)
        if b:
            volume[s] = b
    try:
        for r in range(args.rounds):
            for s in series:
                name = os.path.basename(s)

                def window_of(label, build):
                    f = figures[(label, s)]
                    for attempt in range(3):
                        try:
                            w = open_in_window(build, s, env, args.keep_screens, args.again)
                            break
                        except MissedOpen as e:
                            if attempt == 2:
                                raise
                            print(f"round {r + 1} {name} {label}: {e}; driven again", flush=True)
                    f["window"].append(w["seconds"])
                    f["faults"].append(w["faults"])
                    f["peak"].append(w["peak_kib"])
                    f["after"].append(w["after_kib"])
                    again = ""
                    if "again_kib" in w:
                        f["again"].append(w["again_kib"])
                        again = f"  again {w['again_kib'] / 1024:.0f} MiB"
                    print(f"round {r + 1} {name} {label} window {w['seconds']:.3f} s  faults {w['faults']}  "
                          f"peak {w['peak_kib'] / 1024:.0f} MiB  after {w['after_kib'] / 1024:.0f} MiB (above the "
                          f"start; {w['resident_kib'] / 1024:.0f} MiB resident){again}  steps {w['steps']}",
                          flush=True)

                def bench_of(label, build):
                    f = figures[(label, s)]
                    b = bench_once(build, s, bench_env)
                    for k in ("seconds", "faults", "peak", "after"):
                        if k in b:
                            f["bench" if k == "seconds" else "bench_" + k].append(b[k])
                    # Whole MiB: a volume below one is known from its headers only.
                    if b.get("mib", 0) > 0:
                        volume[s] = b["mib"] * 1048576
                    print(f"round {r + 1} {name} {label} bench_open {b.get('seconds', '?')} s", flush=True)

                def peer():
                    out = subprocess.run(shlex.split(args.peer.replace("{}", s)), env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, text=True).stdout
                    m = re.search(r"total (\d+\.\d+) s", out)
                    if m:
                        peers[s].append(float(m.group(1)))
                    print(f"round {r + 1} {name} peer {m.group(1) if m else '?'} s", flush=True)

                # Each run pays for what the one before it left (memory just
                # freed is cheaper or dearer to touch again): every other
                # round runs in the reverse order.
                jobs = []
                for label, build in builds:
                    jobs.append(lambda label=label, build=build: window_of(label, build))
                    if not args.no_bench:
                        jobs.append(lambda label=label, build=build: bench_of(label, build))
                if args.peer and s not in twin_of:
                    jobs.append(peer)
                for job in (jobs if r % 2 == 0 else jobs[::-1]):
                    job()
    finally:
        if xvfb:
            # Terminated, the server removes its socket and lock for the next run.
            xvfb.terminate()
            xvfb.wait()

    med = statistics.median

    def mm(v):
        return f"{min(v):.3f} / {med(v):.3f}" if v else "-"

    def ratio(a, b):
        return f"{med(a) / med(b):.2f}" if a and b else "-"

    def times(v, unit, s):
        return f"{med(v) * unit / volume[s]:.2f}" if v and s in volume else "-"

    def plain(v):
        return f"{med(v):.2f}" if v else "-"

    print(f"\n{args.rounds} rounds; seconds min / median; memory x the volume's bytes (medians)")
    print("| series | tree | window | bench_open | peer | window / peer | bench / peer | window / bench |")
    print("|---|---|---|---|---|---|---|---|")
    for s in series:
        # A multi-frame series against the peer's open of its classic twin.
        p = peers[twin_of.get(s, s)]
        for label, _ in builds:
            f = figures[(label, s)]
            print(f"| {os.path.basename(s)} | {label} | {mm(f['window'])} | {mm(f['bench'])} | {mm(p)} | "
                  f"{ratio(f['window'], p)} | {ratio(f['bench'], p)} | "
                  f"{ratio(f['window'], f['bench'])} |")
    print("\n| series | tree | faults (window / bench) | peak above start | resident after, above start |")
    print("|---|---|---|---|---|")
    for s in series:
        for label, _ in builds:
            f = figures[(label, s)]
            print(f"| {os.path.basename(s)} | {label} | {times(f['faults'], PAGE, s)} / {plain(f['bench_faults'])} | "
                  f"{times(f['peak'], 1024, s)} / {plain(f['bench_peak'])} | "
                  f"{times(f['after'], 1024, s)} / {plain(f['bench_after'])} |")
    if twin_of:
        print("\n| multi-frame series / classic twin | tree | window | faults | peak | bench_open | bench faults |")
        print("|---|---|---|---|---|---|---|")
        for frames, classic in twin_of.items():
            for label, _ in builds:
                f, c = figures[(label, frames)], figures[(label, classic)]
                print(f"| {os.path.basename(frames)} / {os.path.basename(classic)} | {label} | "
                      f"{ratio(f['window'], c['window'])} | {ratio(f['faults'], c['faults'])} | "
                      f"{ratio(f['peak'], c['peak'])} | {ratio(f['bench'], c['bench'])} | "
                      f"{ratio(f['bench_faults'], c['bench_faults'])} |")
    if args.again:
        print("\n| series | tree | resident after the first open / after a second one, each above its start |")
        print("|---|---|---|")
        for s in series:
            for label, _ in builds:
                f = figures[(label, s)]
                print(f"| {os.path.basename(s)} | {label} | {times(f['after'], 1024, s)} / {times(f['again'], 1024, s)} |")


@functools.lru_cache(maxsize=None)
def dicom_names(folder):
    """The series' DICOM files ("DICM" after the preamble), in name order: a surface or a note beside them is none."""
    names = []
    for n in sorted(os.listdir(folder)):
        path = os.path.join(folder, n)
        if n.startswith(".") or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            if f.read(132)[128:] == b"DICM":
                names.append(n)
    return names


@functools.lru_cache(maxsize=None)
def series_headers(folder):
    """The headers of the series' files, without their pixel data (None without pydicom)."""
    try:
        import pydicom
    except ImportError:
        return None
    return [pydicom.dcmread(os.path.join(folder, n), stop_before_pixels=True) for n in dicom_names(folder)]


def frames_of(header):
    """The frames of one file: Number of Frames, 1 when it has none."""
    try:
        return max(int(header.get("NumberOfFrames", 1) or 1), 1)
    except (TypeError, ValueError):
        return 1


def series_bytes(folder):
    """The samples' bytes of a series read from its headers, every frame of every file (None without pydicom)."""
    headers = series_headers(folder)
    if not headers:
        return None
    return sum(int(h.Rows) * int(h.Columns) * (int(h.BitsAllocated) // 8) * frames_of(h) for h in headers)


def series_slices(folder):
    """The slices of a series: every frame of every file (one a file without pydicom)."""
    headers = series_headers(folder)
    if headers is None:
        return len(dicom_names(folder))
    return sum(frames_of(h) for h in headers)


if __name__ == "__main__":
    main()
