#!/usr/bin/env python3
"""Builds the Release benchmark programs of the goals asked for (and nothing else), runs them and prints the table of the performance goals:
goal, our figure, the peer's, the ratio, and whether the goal is met.

Times are the CPU times of the fastest of a few repetitions of each benchmark, the repetitions
of ours and of the peer's interleaved in the same program, so that the ratio holds on a loaded
machine even where the absolute figures do not.

    bench/run.py [--build-dir DIR] [--no-build] [--repetitions N] [--markdown] [--filter REGEX]
"""
import argparse
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (goal, program, our benchmark, the peer's benchmark or a counter, largest ratio allowed).
# A peer of the form "counter:NAME" is a counter of our own benchmark (a limit), and our figure
# is then the counter given as "counter:NAME" too.
LZW_SUBJECTS = ["grey", "grey/predictor", "rgb", "rgb/predictor", "mostly-white"]
GOALS = (
    [("G4 decode, A4 text (10 % black)", "grx_codecs_ccitt_bench", "decodeOurs/T6", "decodeLibtiff/T6", 0.5),
     ("G4 encode, A4 text", "grx_codecs_ccitt_bench", "encodeOursBench/T6", "encodeLibtiff/T6", 1.0),
     ("G3 1-D encode, A4 text", "grx_codecs_ccitt_bench", "encodeOursBench/T4_1D", "encodeLibtiff/T4_1D", 1.0),
     ("G3 2-D encode, A4 text", "grx_codecs_ccitt_bench", "encodeOursBench/T4_2D", "encodeLibtiff/T4_2D", 1.0)]
    + [("LZW decode, %s" % s, "grx_codecs_lzw_bench", "OurDecodeOfLibtiffStrip/%d" % i, "LibtiffDecode/%d" % i, 1.0)
       for i, s in enumerate(LZW_SUBJECTS[:4])]
    # The mostly white A4 page decodes at the speed of writing its bytes: its own longer runs.
    + [("LZW decode, mostly-white A4", "grx_codecs_lzw_bench", "OurDecodeOfLibtiffStrip/4/min_time:0.250",
        "LibtiffDecode/4/min_time:0.250", 0.8)]
    + [("LZW encode, %s" % s, "grx_codecs_lzw_bench", "OurEncode/%d" % i, "LibtiffEncode/%d" % i, 1.0)
       for i, s in enumerate(LZW_SUBJECTS)]
    + [("Exported read vs codec, %s" % s, "grx_api_accessimage_bench", "BM_ExportedRead/%d" % i, "BM_CodecAlone/%d" % i, 1.2)
       for i, s in enumerate(["A4 text G4", "grey LZW+pred", "RGB LZW+pred"])]
    + [("Open, read and close, %s A4 G4 page in 135 strips (libtiff TIFFReadEncodedStrip)" % s,
        "grx_api_accessimage_bench", "BM_PageOpenRead/%d" % i, "BM_LibtiffPageOpenRead/%d" % i, limit)
       for i, (s, limit) in enumerate([("sparse", 0.6), ("dense", 1.0)])]
    + [("GIF exported read vs giflib DGifSlurp, %s" % s, "grx_formats_gif_bench", "BM_GifExportedRead/%d" % i,
        "BM_GiflibSlurp/%d" % i, 1.0) for i, s in enumerate(["mostly white page", "256-colour photo"])]
    + [("Bitonal to grey 1/4 (4x4 cells)", "grx_model_scaletogrey_bench", "cellsToGrey4", "leptonicaScaleToGray/reduction:4", 1.0),
       ("Bitonal to grey 1/8 (8x8 cells)", "grx_model_scaletogrey_bench", "cellsToGrey8", "leptonicaScaleToGray/reduction:8", 1.0)]
    + [("GrxScale bitonal to grey 1/%d" % d, "grx_model_scaletogrey_bench", "scaleToGrey/reduction:%d" % d,
        "leptonicaScaleToGray/reduction:%d" % d, 0.8) for d in (2, 3, 4, 8)]
    + [("Rotation, quarter turn of an A4 page", "grx_model_affine_bench", "grxRotate/a:1/b:4",
        "leptonicaRotate/tenthsOfDegree:900/bySampling:0", 1.0),
       ("Rotation, half turn of an A4 page", "grx_model_affine_bench", "grxRotate/a:1/b:2",
        "leptonicaRotate/tenthsOfDegree:1800/bySampling:0", 1.0),
       ("Deskew by 2 degrees, A4 page (by sampling)", "grx_model_affine_bench", "grxRotate/a:20/b:0",
        "leptonicaRotate/tenthsOfDegree:20/bySampling:1", 1.0),
       ("JFIF read, A4 grey page", "grx_formats_jfif_jfif_bench", "BM_ToolkitRead/0", "BM_LibjpegRead/0", 1.1),
       ("JFIF read, RGB photograph", "grx_formats_jfif_jfif_bench", "BM_ToolkitRead/1", "BM_LibjpegRead/1", 1.1),
       ("JFIF write, A4 grey page", "grx_formats_jfif_jfif_bench", "BM_ToolkitWrite/0", "BM_LibjpegWrite/0", 1.1),
       ("JFIF write, RGB photograph", "grx_formats_jfif_jfif_bench", "BM_ToolkitWrite/1", "BM_LibjpegWrite/1", 1.1)]
    + [("Deskew by %s degrees, A4 page (pixRotate, L_ROTATE_SAMPLING)" % name, "grx_model_affine_bench",
        "grxRotate/a:%d/b:0" % tenths, "leptonicaRotate/tenthsOfDegree:%d/bySampling:0" % tenths, 1.0)
       for name, tenths in (("0.5", 5), ("1", 10), ("2", 20), ("3", 30))]
    + [
       ("20000^2 grey read+convert, RSS MB above baseline vs cache+16 MB", "grx_model_largeimage_bench",
        "counter:BM_ReadAndConvertLargeGrey/iterations:1:rss_above_baseline_MB",
        "counter:BM_ReadAndConvertLargeGrey/iterations:1:limit_MB", 1.0),
       ("8000^2 grey BMP read+rewrite, RSS MB above baseline vs rows+cache+16 MB", "grx_formats_bmp_bench",
        "counter:BM_ReadAndRewriteLargeBmp/iterations:1:rss_above_baseline_MB",
        "counter:BM_ReadAndRewriteLargeBmp/iterations:1:limit_MB", 1.0)])


def build(build_dir, programs):
    """Builds only the benchmark programs named (and what they link), not the tests."""
    if not os.path.exists(os.path.join(build_dir, "build.ninja")):
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               "-DOMBREL_BENCH=ON"])
    jobs = os.environ.get("OMBREL_JOBS", "4")
    subprocess.check_call(["cmake", "--build", build_dir, "-j", jobs, "--target"] + sorted(programs))


def find_program(build_dir, name):
    for sub in ("bin", "bench", ""):
        p = os.path.join(build_dir, sub, name)
        if os.path.isfile(p) and os.access(p, os.X_OK):
            return p
    return None


def run_program(path, repetitions, extra_filter):
    args = [path, "--benchmark_format=json", "--benchmark_repetitions=%d" % repetitions,
            "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.05"]
    if extra_filter:
        args.append("--benchmark_filter=" + extra_filter)
    if "largeimage" in path:  # one pass is all it needs, and all the machine can spare
        args = [a for a in args if not a.startswith("--benchmark_repetitions")]
    sys.stderr.write("running %s\n" % os.path.basename(path))
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        data = json.loads(out.stdout)
    except ValueError:
        sys.stderr.write(out.stderr)
        return {}
    # The fastest repetition of each: on a shared machine every slower one carries time taken by
    # other work, not by the code measured.
    results = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate":
            continue
        name = b.get("run_name", b["name"])
        if name not in results or b.get("error_occurred") or float(b["cpu_time"]) < float(results[name]["cpu_time"]):
            if not results.get(name, {}).get("error_occurred"):
                results[name] = b
    return results


def figure(results, spec):
    """Our or the peer's figure: (value, unit text) or None."""
    if spec.startswith("counter:"):
        name, counter = spec[len("counter:"):].rsplit(":", 1)
        b = results.get(name)
        if not b or b.get("error_occurred") or counter not in b:
            return None
        return float(b[counter]), "MB"
    if spec.startswith("re:"):
        pattern = re.compile(spec[3:])
        hits = [b for n, b in sorted(results.items()) if pattern.search(n)]
        b = hits[0] if hits else None
    else:
        b = results.get(spec)
    if not b or b.get("error_occurred"):
        return None
    t = float(b["cpu_time"])  # CPU time: a loaded machine takes turns away from the wall clock
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return t * scale, "ms"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--no-build", action="store_true")
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    ap.add_argument("--filter", default="", help="only the goals whose name matches")
    opts = ap.parse_args()
    goals = [g for g in GOALS if re.search(opts.filter, g[0])]
    if not goals:
        sys.stderr.write("no goal matches %r\n" % opts.filter)
        return 1
    if not opts.no_build:
        build(opts.build_dir, {g[1] for g in goals})

    cache = {}
    rows = []
    for goal, program, ours, peer, limit in goals:
        if program not in cache:
            path = find_program(opts.build_dir, program)
            cache[program] = run_program(path, opts.repetitions, "") if path else None
        results = cache[program]
        if results is None:
            rows.append((goal, "-", "-", "-", "no benchmark built (%s)" % program))
            continue
        a, b = figure(results, ours), figure(results, peer)
        if a is None:
            rows.append((goal, "-", "-", "-", "not measured (no result for %s)" % ours))
            continue
        if b is None:
            rows.append((goal, "%.2f %s" % a, "-", "-", "no peer figure (peer not installed?)"))
            continue
        ratio = a[0] / b[0] if b[0] else float("inf")
        verdict = "met" if ratio <= limit else "NOT met"
        rows.append((goal, "%.2f %s" % a, "%.2f %s" % b, "%.2f" % ratio, "%s (<= %.1f)" % (verdict, limit)))

    head = ("goal", "ours", "peer", "ratio", "met")
    if opts.markdown:
        print("| " + " | ".join(head) + " |")
        print("|" + "|".join("---" for _ in head) + "|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
        for r in [head] + rows:
            print("  ".join(str(c).ljust(w) for c, w in zip(r, widths)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
