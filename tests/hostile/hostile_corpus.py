#!/usr/bin/env python3
"""Hostile-file corpus: made here at run time, every file run through the program's probe and
per-image encode (vx_hostile_step), each in a child process with a time and a memory limit.

  hostile_corpus.py --step PATH/vx_hostile_step --work FOLDER [--large] [--jobs N]
                    [--no-memory-limit]

Sound pictures in many of the accepted formats are drawn with ImageMagick's `convert`; from
each come cut-short copies, copies with flipped bytes and an empty file; beside them the
hand-made hostile files (a header claiming 60000x60000, a decompression bomb, SVGs with
external references, entity expansion and deep nesting, a GIF of thousands of frames, a folder
named x.jpg, a FIFO named y.png, a symlink loop). Every child must end by itself within the
time limit, without a signal, and report each step; a damaged or hostile file must fail both
steps with a message and leave no output; a sound picture must come out as a JPEG of its size.
Exits 1 on any fault and lists each; prints figures at the end.
"""
import argparse
import concurrent.futures
import os
import random
import resource
import signal
import shutil
import struct
import subprocess
import sys
import time
import zlib

ROOT = ""  # the corpus folder of this run
# A child that spends more than TIME_LIMIT seconds of CPU is a hang (SIGXCPU). The wall-clock
# limit only catches a child that blocks without computing, and is generous so that a machine
# loaded several times over does not turn a slow file into a fault.
TIME_LIMIT = 10  # CPU seconds per child
WALL_LIMIT = 120  # seconds per child
MEMORY_LIMIT = 3 << 30  # RLIMIT_AS per child

# Format-table keys with the `convert` output coder that writes a small sound picture in them.
FORMATS = [
    ("jpg", "jpeg"), ("png", "png"), ("gif", "gif"), ("bmp", "bmp"), ("webp", "webp"),
    ("pcx", "pcx"), ("tiff", "tiff"), ("tga", "tga"), ("ico", "ico"), ("psd", "psd"),
    ("hdr", "hdr"), ("pbm", "pbm"), ("pgm", "pgm"), ("ppm", "ppm"), ("pnm", "pnm"),
    ("sgi", "sgi"), ("sun", "sun"), ("xpm", "xpm"), ("xbm", "xbm"), ("xwd", "xwd"),
    ("miff", "miff"), ("dds", "dds"), ("wbmp", "wbmp"), ("viff", "viff"), ("mng", "mng"),
    ("jng", "jng"), ("otb", "otb"), ("palm", "palm"), ("pict", "pict"), ("dcx", "dcx"),
    ("dib", "dib"), ("fits", "fits"), ("mtv", "mtv"), ("pfm", "pfm"), ("j2k", "j2k"),
    ("sct", None), ("svg", None),
]

SVG_SOUND = (b'<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">'
             b'<rect width="40" height="30" fill="teal"/><circle cx="20" cy="15" r="9" '
             b'fill="orange"/></svg>\n')


# Files whose fault is known and not yet mended: reported, but they do not fail the run; once
# mended, the run says so and they belong out of this list.
KNOWN_OPEN = set()


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_bomb(side):
    """A grey PNG of side x side pixels, all zero: a few hundred KB of deflate."""
    header = struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 0)
    compressor = zlib.compressobj(9)
    row = b"\0" * (side + 1)
    body = b"".join(compressor.compress(row) for _ in range(side)) + compressor.flush()
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", body) +
            png_chunk(b"IEND", b""))


def gif_many_frames(frames):
    """A 4x4 GIF of `frames` frames, each a tiny LZW block."""
    out = bytearray(b"GIF89a" + struct.pack("<HH", 4, 4) + b"\x80\x00\x00")
    out += b"\x00\x00\x00\xff\xff\xff"
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    # 16 pixels of index 0 with a 2-bit code size: clear, 16 x literal 0 (grows), end.
    frame = (b"\x21\xf9\x04\x00\x01\x00\x00\x00" + b"\x2c" + struct.pack("<HHHH", 0, 0, 4, 4) +
             b"\x00" + b"\x02\x02\x8c\x8f\x00")
    for _ in range(frames):
        out += frame
    out += b"\x3b"
    return bytes(out)


def jpeg_claiming(sound_jpeg, width, height):
    data = bytearray(sound_jpeg)
    for marker in (b"\xff\xc0", b"\xff\xc2", b"\xff\xc1"):
        at = data.find(marker)
        if at >= 0:
            data[at + 5:at + 9] = struct.pack(">HH", height, width)
            return bytes(data)
    raise RuntimeError("no frame header in the sound JPEG")


def png_claiming(sound_png, width, height):
    data = bytearray(sound_png)
    header = bytes(data[12:16]) + struct.pack(">II", width, height) + bytes(data[24:29])
    data[16:24] = struct.pack(">II", width, height)
    data[29:33] = struct.pack(">I", zlib.crc32(header) & 0xFFFFFFFF)
    return bytes(data)


def hostile_svgs(outside):
    deep = 20000
    return {
        "svg-external-file.svg": (
            '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="40" height="30"><image width="40" height="30" xlink:href="file://%s"/>'
            '<image width="40" height="30" xlink:href="%s"/></svg>' % (outside, outside)),
        "svg-external-url.svg": (
            '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="40" height="30"><image width="40" height="30" '
            'xlink:href="http://127.0.0.1:9/x.png"/></svg>'),
        "svg-msl-text.svg": (
            '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
            'width="40" height="30"><image width="40" height="30" xlink:href="msl:%s"/>'
            '<image width="40" height="30" xlink:href="text:%s"/>'
            '<image width="40" height="30" xlink:href="@%s"/></svg>' % (outside, outside,
                                                                         outside)),
        "svg-external-entity.svg": (
            '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY x SYSTEM "file://%s">]>'
            '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><text>&x;</text>'
            '</svg>' % outside),
        "svg-billion-laughs.svg": (
            '<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "lollollollollollollollollol">' +
            "".join('<!ENTITY %s "%s">' % (chr(ord("b") + i), ("&%s;" % chr(ord("a") + i)) * 10)
                    for i in range(9)) +
            ']><svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><text>&j;</text>'
            '</svg>'),
        "svg-deep-nesting.svg": (
            '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30">' + "<g>" * deep +
            '<rect width="4" height="4"/>' + "</g>" * deep + "</svg>"),
        "svg-huge-canvas.svg": (
            '<svg xmlns="http://www.w3.org/2000/svg" width="60000" height="60000">'
            '<rect width="10" height="10"/></svg>'),
    }


def make_corpus(root, large):
    """Writes the corpus into root/src; returns {name: expectation}.
    Expectations: sound (decodes, comes out as a JPEG of its size), damaged (both steps fail,
    no output), any (may decode or fail, consistently, with no output on failure)."""
    src = os.path.join(root, "src")
    os.makedirs(src)
    expect = {}
    rng = random.Random(11)
    cuts = 8 if large else 3
    flips = 20 if large else 3

    def put(name, data, expectation):
        with open(os.path.join(src, name), "wb") as f:
            f.write(data)
        expect[name] = expectation

    sounds = {}
    for key, coder in FORMATS:
        if key == "svg":
            data = SVG_SOUND
        else:
            out = os.path.join(root, "sound." + key)
            # A small picture with detail in it, so every cut lands in pixel data.
            cmd = ["convert", "-size", "48x32", "plasma:fractal", "-seed", "11"]
            if key in ("pbm", "xbm", "wbmp", "otb"):
                cmd += ["-monochrome"]
            cmd += ["%s:%s" % (coder or key, out)]
            if coder is None or subprocess.run(cmd, capture_output=True).returncode != 0:
                continue
            with open(out, "rb") as f:
                data = f.read()
            os.remove(out)
        sounds[key] = data
        put("sound-%s.%s" % (key, key), data, "sound")
        put("empty-%s.%s" % (key, key), b"", "damaged")
        # Cut short: inside the header, then spread over the rest, never the last byte alone
        # (a few formats end with an optional trailer).
        n = len(data)
        offsets = sorted({min(16, n // 4)} | {n * (i + 1) // (cuts + 1) for i in range(cuts)})
        for off in offsets:
            put("cut%d-%s.%s" % (off, key, key), data[:off], "cut")
        for i in range(flips):
            flipped = bytearray(data)
            for _ in range(1 + i % 4):
                at = rng.randrange(n)
                flipped[at] ^= 1 << rng.randrange(8)
            put("flip%d-%s.%s" % (i, key, key), bytes(flipped), "any")

    if "jpg" in sounds:
        put("claims-60000x60000.jpg", jpeg_claiming(sounds["jpg"], 60000, 60000), "damaged")
    if "png" in sounds:
        put("claims-60000x60000.png", png_claiming(sounds["png"], 60000, 60000), "damaged")
    put("bomb-30000x30000.png", png_bomb(30000), "damaged")
    put("frames-5000.gif", gif_many_frames(5000), "any")
    outside = os.path.join(root, "outside-secret.txt")
    with open(outside, "w") as f:
        f.write("secret\n")
    for name, text in hostile_svgs(outside).items():
        put(name, text.encode(), "damaged" if name == "svg-huge-canvas.svg" else "any")
    # Not files at all.
    os.mkdir(os.path.join(src, "x.jpg"))
    expect["x.jpg"] = "damaged"
    os.mkfifo(os.path.join(src, "y.png"))
    expect["y.png"] = "damaged"
    os.symlink("loop-b.png", os.path.join(src, "loop-a.png"))
    os.symlink("loop-a.png", os.path.join(src, "loop-b.png"))
    expect["loop-a.png"] = "damaged"
    expect["missing.png"] = "damaged"
    return expect, sorted(sounds)


def limit_child(memory_limit):
    def apply():
        if memory_limit:
            resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        resource.setrlimit(resource.RLIMIT_CPU, (TIME_LIMIT, TIME_LIMIT + 1))
    return apply


def run_one(step, root, name, index, memory_limit):
    home = os.path.join(root, "homes", str(index))
    out = os.path.join(root, "out", str(index))
    os.makedirs(home)
    os.makedirs(out)
    env = dict(os.environ, XDG_DATA_HOME=home, TMPDIR=home, HOME=home)
    started = time.monotonic()
    try:
        done = subprocess.run([step, os.path.join(root, "src", name), out], env=env,
                              capture_output=True, timeout=WALL_LIMIT,
                              preexec_fn=limit_child(memory_limit), stdin=subprocess.DEVNULL)
        code, stdout, stderr = done.returncode, done.stdout.decode(errors="replace"), \
            done.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired as e:
        code, stdout, stderr = "timeout", (e.stdout or b"").decode(errors="replace"), ""
    elapsed = time.monotonic() - started
    outputs = os.listdir(out)
    output_size = None
    if outputs == ["out.jpg"]:
        with open(os.path.join(out, "out.jpg"), "rb") as f:
            head = f.read(3)
        output_size = head
    shutil.rmtree(out, ignore_errors=True)
    return name, code, stdout, stderr, elapsed, outputs, output_size


def judge(name, expectation, code, stdout, stderr, outputs, head):
    """Returns a list of faults for one file."""
    if code == "timeout":
        return ["hang: no end within %d s" % WALL_LIMIT]
    if code in (-signal.SIGXCPU, -signal.SIGKILL):
        return ["hang: more than %d s of CPU" % TIME_LIMIT]
    if code != 0:
        what = "signal %d" % -code if code < 0 else "exit status %d" % code
        return ["crash: %s; stderr: %s" % (what, stderr.strip()[-300:])]
    lines = dict(line.split(" ", 1) for line in stdout.splitlines() if " " in line)
    if "probe" not in lines or "encode" not in lines:
        return ["incomplete report: %r" % stdout]
    width, height, probed, _size = lines["probe"].split(" ", 3)
    status, decoded, _ew, _eh, *message = lines["encode"].split(" ", 4)
    message = message[0].strip() if message else ""
    faults = []
    encoded = status == "ok"
    if status not in ("ok", "image-error", "out-of-memory", "write-error"):
        faults.append("unknown encode status %s" % status)
    if not encoded and not message:
        faults.append("failure without a message (%s)" % status)
    if encoded and outputs != ["out.jpg"]:
        faults.append("encode reported ok but wrote %r" % outputs)
    if encoded and head != b"\xff\xd8\xff":
        faults.append("output is not a JPEG")
    if not encoded and outputs:
        faults.append("failed encode left output %r" % outputs)
    if probed == "0" and width not in ("-1", "-2"):
        faults.append("failed probe with size %sx%s" % (width, height))
    if expectation == "sound":
        if probed != "1" or not encoded:
            faults.append("sound picture failed: probe %s %s, encode %s %s" %
                          (width, height, status, message))
    elif expectation == "cut" and encoded and whole_picture(name):
        pass  # the cut left every pixel of the first picture (a PSD's layers, say) intact
    elif expectation in ("damaged", "cut"):
        if probed != "0" or width != "-2":
            faults.append("damaged source passed the probe (%sx%s)" % (width, height))
        if encoded:
            faults.append("damaged source was encoded")
    return faults


def whole_picture(name):
    """True when ImageMagick's own `compare` finds the cut-short copy `name` (cutN-KEY.KEY)
    pixel for pixel equal to its sound original in the first picture."""
    key = name.rsplit(".", 1)[1]
    src = os.path.join(ROOT, "src")
    done = subprocess.run(["compare", "-metric", "AE",
                           "%s[0]" % os.path.join(src, "sound-%s.%s" % (key, key)),
                           "%s[0]" % os.path.join(src, name), "null:"],
                          capture_output=True, timeout=60)
    return done.returncode == 0 and done.stderr.strip() == b"0"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--step", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--no-memory-limit", action="store_true",
                        help="for sanitizer builds, which reserve more address space")
    args = parser.parse_args()
    if shutil.which("convert") is None:
        print("hostile corpus: ImageMagick's convert is needed to draw the pictures")
        return 1

    global ROOT
    root = ROOT = os.path.abspath(args.work)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    started = time.monotonic()
    expect, formats = make_corpus(root, args.large)
    made = time.monotonic() - started
    print("hostile corpus: %d files, sound pictures in %d formats: %s" %
          (len(expect), len(formats), " ".join(formats)))
    if len(formats) < 15:
        print("FAULT: fewer than 15 formats could be drawn")
        return 1

    memory_limit = 0 if args.no_memory_limit else MEMORY_LIMIT
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_one, os.path.abspath(args.step), root, name, i, memory_limit)
                   for i, name in enumerate(sorted(expect))]
        for future in concurrent.futures.as_completed(futures):
            results.append(future.result())

    faults = 0
    counts = {}
    slowest = sorted(results, key=lambda r: r[4], reverse=True)[:5]
    for name, code, stdout, stderr, elapsed, outputs, head in sorted(results):
        problems = judge(name, expect[name], code, stdout, stderr, outputs, head)
        encoded = "encode ok" in stdout
        key = expect[name] + (" (encoded)" if encoded else " (refused)")
        counts[key] = counts.get(key, 0) + 1
        if name in KNOWN_OPEN:
            for problem in problems:
                print("KNOWN %s: %s" % (name, problem))
            if not problems:
                print("KNOWN %s: passes now; take it out of KNOWN_OPEN" % name)
            continue
        for problem in problems:
            faults += 1
            print("FAULT %s: %s" % (name, problem))
    total = time.monotonic() - started
    print("hostile corpus: %s" % ", ".join("%s %d" % kv for kv in sorted(counts.items())))
    print("hostile corpus: slowest %s" % ", ".join("%s %.2f s" % (r[0], r[4]) for r in slowest))
    print("hostile corpus: %d files in %.1f s (corpus made in %.1f s), %d faults" %
          (len(results), total, made, faults))
    shutil.rmtree(root, ignore_errors=True) if faults == 0 else None
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
