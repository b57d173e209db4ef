#!/usr/bin/env python3
"""The command-line batch, run as a user runs it: the real program without a display, on
pictures made here with ImageMagick, checked by reading the outputs back.

    batch_command.py PROGRAM

Each case of the table makes its own folder of pictures, runs `vexopress --batch ...` in it and
checks the exit status, the files afterwards and what was printed. Ctrl+C, a terminal's progress
bar, a folder with a symbolic-link cycle and the number of worker processes --jobs gives have
tests of their own below the table."""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
FAILURES = []


def env_without_display(home):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_RUNTIME_DIR=os.path.join(home, "run"))
    return env


def magick(*args):
    subprocess.run(["convert", *args], check=True, capture_output=True)


def picture(path, size="64x48", colour="#3070c0", quality=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    extra = ["-quality", str(quality)] if quality else []
    magick("-size", size, "plasma:" if colour == "plasma" else "xc:" + colour, *extra, path)


def corrupt_jpeg(path):
    """A JPEG cut in the middle of its pixel data."""
    picture(path, "400x300", "plasma", 90)
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data[: len(data) // 2])


def jpeg_quality(path):
    out = subprocess.run(["identify", "-format", "%m %Q", path], capture_output=True, text=True)
    return out.stdout.strip()


def files_under(folder):
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def run(args, cwd, home, **kwargs):
    return subprocess.run([PROGRAM, *args], cwd=cwd, env=env_without_display(home),
                          capture_output=True, text=True, errors="replace", timeout=300, **kwargs)


def check(name, condition, detail=""):
    if not condition:
        FAILURES.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}", file=sys.stderr)


# ---- the table ---------------------------------------------------------------------------------
# make: {relative path: kind} with kind "png", "jpg", "corrupt" or "text"
# expect: {relative path: "JPEG <quality>"} outputs to read back (also checks nothing else new)
CASES = [
    dict(name="next to the sources with the suffix",
         make={"a.png": "png", "b.jpg": "jpg"}, args=["--batch", "a.png", "b.jpg"],
         status=0, expect={"a_vexopress.jpg": "JPEG 55", "b_vexopress.jpg": "JPEG 55"},
         stdout_has=["2 image(s) written, 0 skipped."]),
    dict(name="into another folder as jpeg",
         make={"in/a.png": "png", "in/sub/c.JPG": "jpg", "out/.keep": "text"},
         args=["--batch", "--format", "jpeg", "--output", "out", "in"],
         status=0, expect={"out/a_vexopress.jpeg": "JPEG 55", "out/c_vexopress.jpeg": "JPEG 55"}),
    dict(name="over the sources",
         make={"a.jpg": "jpg", "b.png": "png"}, args=["--batch", "--overwrite", "a.jpg", "b.png"],
         status=0, expect={"a.jpg": "JPEG 55", "b.png": "JPEG 55"}),
    dict(name="quality 1", make={"a.png": "png"}, args=["--batch", "--quality", "1", "a.png"],
         status=0, expect={"a_vexopress.jpg": "JPEG 1"}),
    dict(name="quality 55", make={"a.png": "png"}, args=["--batch", "--quality", "55", "a.png"],
         status=0, expect={"a_vexopress.jpg": "JPEG 30"}),
    dict(name="quality 100", make={"a.png": "png"}, args=["--batch", "-q", "100", "a.png"],
         status=0, expect={"a_vexopress.jpg": "JPEG 55"}),
    dict(name="a suffix of one's own and a name with two dots",
         make={"a.b.png": "png"}, args=["--batch", "--suffix", "-small", "a.b.png"],
         status=0, expect={"a-small.b-small.jpg": "JPEG 55"}),
    dict(name="a corrupt file among good ones",
         make={"good.png": "png", "bad.jpg": "corrupt"}, args=["--batch", "bad.jpg", "good.png"],
         status=1, expect={"good_vexopress.jpg": "JPEG 55"},
         stdout_has=["1 image(s) written, 1 skipped.", "bad.jpg: cannot read the picture"],
         stderr_has=["skipped: ", "bad.jpg"]),
    dict(name="a file that is no picture and one that is missing",
         make={"a.png": "png", "notes.txt": "text"}, args=["--batch", "a.png", "notes.txt", "gone.png"],
         status=1, expect={"a_vexopress.jpg": "JPEG 55"},
         stdout_has=["notes.txt: not a picture format", "gone.png: no such file"]),
    dict(name="an unknown option",
         make={"a.png": "png"}, args=["--batch", "--frobnicate", "a.png"], status=2, expect={},
         stderr_has=["Unknown option --frobnicate", "Usage:", "--quality"]),
    dict(name="an output folder that does not exist",
         make={"a.png": "png"}, args=["--batch", "--output", "nowhere", "a.png"], status=2,
         expect={}, stderr_has=["nowhere"]),
    dict(name="a file:// URI and a relative path with dots",
         make={"x y.png": "png", "sub/c.png": "png"},
         args=["--batch", "file://{dir}/x%20y.png", "./sub/../sub/c.png"],
         status=0, expect={"x y_vexopress.jpg": "JPEG 55", "sub/c_vexopress.jpg": "JPEG 55"}),
    dict(name="one picture named twice and by its folder",
         make={"d/a.png": "png"}, args=["--batch", "--jobs", "2", "d/a.png", "d", "d/a.png"],
         status=0, expect={"d/a_vexopress.jpg": "JPEG 55"},
         stdout_has=["1 image(s) written, 0 skipped."]),
]


def make_files(folder, layout):
    for rel, kind in layout.items():
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if kind == "png":
            picture(path)
        elif kind == "jpg":
            picture(path, colour="plasma", quality=95)
        elif kind == "corrupt":
            corrupt_jpeg(path)
        else:
            with open(path, "w") as f:
                f.write("not a picture\n")


def run_case(case, scratch):
    folder = tempfile.mkdtemp(dir=scratch)
    work = os.path.join(folder, "w")
    home = os.path.join(folder, "home")
    os.makedirs(work)
    os.makedirs(home)
    make_files(work, case["make"])
    before = {rel: open(os.path.join(work, rel), "rb").read() for rel in files_under(work)}
    args = [a.replace("{dir}", work) for a in case["args"]]
    result = run(args, work, home)
    name = case["name"]
    check(name, result.returncode == case["status"],
          f"status {result.returncode}, expected {case['status']}\n{result.stdout}\n{result.stderr}")
    after = files_under(work)
    new = after - set(before)
    check(name, new == {rel for rel in case["expect"] if rel not in before},
          f"new files {sorted(new)}, expected {sorted(case['expect'])}")
    for rel, expected in case["expect"].items():
        got = jpeg_quality(os.path.join(work, rel))
        check(name, got == expected, f"{rel} reads back as '{got}', expected '{expected}'")
    # Sources that are not outputs stay byte for byte.
    for rel, data in before.items():
        if rel not in case["expect"]:
            check(name, open(os.path.join(work, rel), "rb").read() == data, f"{rel} was changed")
    for piece in case.get("stdout_has", []):
        check(name, piece in result.stdout, f"stdout lacks '{piece}':\n{result.stdout}")
    for piece in case.get("stderr_has", []):
        check(name, piece in result.stderr, f"stderr lacks '{piece}':\n{result.stderr}")
    if case["status"] == 2:
        check(name, result.stdout == "", f"a usage error printed on stdout: {result.stdout}")
    # Nothing of ImageMagick's is left in the user's data folder.
    leftovers = [p for p in files_under(os.path.join(home, "data")) if "batch-" in p]
    check(name, not leftovers, f"left in the data folder: {leftovers}")


# ---- Ctrl+C during a batch of large pictures --------------------------------------------------
def test_interrupt(scratch):
    name = "Ctrl+C"
    folder = tempfile.mkdtemp(dir=scratch)
    work, home = os.path.join(folder, "w"), os.path.join(folder, "home")
    os.makedirs(work)
    os.makedirs(home)
    first = os.path.join(work, "big00.png")
    picture(first, "3000x2000", "plasma")
    for i in range(1, 8):
        shutil.copyfile(first, os.path.join(work, f"big{i:02d}.png"))
    before = {rel: open(os.path.join(work, rel), "rb").read() for rel in files_under(work)}
    process = subprocess.Popen([PROGRAM, "--batch", "--overwrite", "--jobs", "2", "."], cwd=work,
                               env=env_without_display(home), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    # Once the first picture is done the others are in flight or waiting: stop then.
    line = process.stderr.readline()
    check(name, "written" in line, f"first progress line: {line!r}")
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=300)
    check(name, process.returncode == 130, f"status {process.returncode}\n{out}\n{err}")
    check(name, "Stopped by the user" in out, f"summary: {out}")
    after = files_under(work)
    check(name, after == set(before), f"files after the stop: {sorted(after - set(before))}")
    replaced = 0
    for rel, data in before.items():
        now = open(os.path.join(work, rel), "rb").read()
        if now == data:
            continue
        replaced += 1
        check(name, jpeg_quality(os.path.join(work, rel)) == "JPEG 55", f"{rel} is no whole JPEG")
    check(name, 1 <= replaced < len(before), f"{replaced} of {len(before)} pictures were replaced")


# ---- the progress bar on a terminal -----------------------------------------------------------
def test_terminal_bar(scratch):
    name = "terminal progress bar"
    folder = tempfile.mkdtemp(dir=scratch)
    work, home = os.path.join(folder, "w"), os.path.join(folder, "home")
    os.makedirs(work)
    os.makedirs(home)
    for i in range(3):
        picture(os.path.join(work, f"p{i}.png"))
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(PROGRAM, [PROGRAM, "--batch", "."], env_without_display(home))
    output = b""
    deadline = time.time() + 120
    while time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    _, status = os.waitpid(pid, 0)
    text = output.decode(errors="replace")
    check(name, os.waitstatus_to_exitcode(status) == 0, f"status {status}: {text}")
    check(name, "[" in text and "3/3" in text and "MP/s" in text and "\r" in text,
          f"no progress bar in: {text!r}")
    check(name, "written:" not in text, "plain lines on a terminal")


# ---- --jobs: the number of worker processes at once ---------------------------------------------
def worker_children(pid):
    """The image workers the batch process `pid` has running now."""
    found = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        if parent == pid and name.startswith("vexopress-work"):
            found += 1
    return found


def test_jobs(scratch):
    for jobs in (1, 3):
        name = f"--jobs {jobs}"
        folder = tempfile.mkdtemp(dir=scratch)
        work, home = os.path.join(folder, "w"), os.path.join(folder, "home")
        os.makedirs(work)
        os.makedirs(home)
        first = os.path.join(work, "p0.png")
        picture(first, "1600x1200", "plasma")
        for i in range(1, 8):
            shutil.copyfile(first, os.path.join(work, f"p{i}.png"))
        process = subprocess.Popen([PROGRAM, "--batch", "--jobs", str(jobs), "."], cwd=work,
                                   env=env_without_display(home), stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        # The workers live from the first image to the end of the batch: count them meanwhile.
        most = 0
        while process.poll() is None:
            most = max(most, worker_children(process.pid))
            time.sleep(0.01)
        out, _ = process.communicate(timeout=300)
        check(name, process.returncode == 0, f"status {process.returncode}: {out}")
        check(name, "8 image(s) written, 0 skipped." in out, out)
        check(name, most == jobs, f"at most {most} worker(s) ran at once, expected {jobs}")
        written = {rel for rel in files_under(work) if rel.endswith("_vexopress.jpg")}
        check(name, len(written) == 8, f"outputs: {sorted(written)}")


# ---- a folder whose subfolder links back to it -------------------------------------------------
def test_symlink_cycle(scratch):
    name = "symlink cycle"
    folder = tempfile.mkdtemp(dir=scratch)
    work, home = os.path.join(folder, "w"), os.path.join(folder, "home")
    os.makedirs(os.path.join(work, "tree", "sub"))
    os.makedirs(home)
    picture(os.path.join(work, "tree", "a.png"))
    picture(os.path.join(work, "tree", "sub", "b.png"))
    os.symlink("..", os.path.join(work, "tree", "sub", "back"))
    result = run(["--batch", "tree"], work, home)
    check(name, result.returncode == 0, f"status {result.returncode}: {result.stdout}{result.stderr}")
    check(name, "2 image(s) written, 0 skipped." in result.stdout, result.stdout)
    check(name, os.path.exists(os.path.join(work, "tree", "a_vexopress.jpg")) and
          os.path.exists(os.path.join(work, "tree", "sub", "b_vexopress.jpg")), "outputs missing")


def main():
    scratch = tempfile.mkdtemp(prefix="vx-batch-")
    try:
        for case in CASES:
            run_case(case, scratch)
        test_symlink_cycle(scratch)
        test_jobs(scratch)
        test_terminal_bar(scratch)
        test_interrupt(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if FAILURES:
        print(f"{len(FAILURES)} failure(s)", file=sys.stderr)
        return 1
    print("batch_command: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
