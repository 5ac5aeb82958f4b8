"""Cross-correlation baseline for the localisation bench.

Reads the canvases, their pyramid levels and the truth written by
localisation_bench.m, finds each item with scikit-image's match_template
(normalised cross-correlation with the class's mean training image) over the
same pyramid levels, and writes the table beside the sketch template's rows
and a PNG of example canvases with both detections. Then times, per image
and on the pyramid levels sketchdetect made for its speed rows,
match_template and a dense HOG window (scikit-image hog, 4-px cells, 2x2-cell
blocks; each 28x28 window scored by the dot product of its blocks with the
class mean's), both on one thread, beside sketchdetect's times.

Usage: /usr/bin/python3 bench/localisation_ncc.py OUTDIR
"""
import os
import sys
import time

# The baselines run on one thread (numpy's BLAS included); set before numpy loads.
for _name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_name] = "1"

import numpy as np
import scipy.io
from PIL import Image, ImageDraw
from skimage.feature import hog, match_template


def main(out):
    m = scipy.io.loadmat(f"{out}/localisation_canvases.mat")
    canvases, truth, scales = m["canvases"], m["truth"], m["scales"].ravel()
    step, means, best = float(m["step"]), m["means"], m["best"]
    levels = m["levels"].ravel()
    n = truth.shape[0]
    found = np.zeros(n, bool)
    err = np.zeros(n)
    ncc = np.zeros((n, 3))
    t0 = time.perf_counter()
    for k in range(n):
        tmpl = means[:, :, int(truth[k, 0])]
        top = (-np.inf, 0, 0, 0)
        for j, s in enumerate(scales):
            level = levels[k].ravel()[j]
            if min(level.shape) < tmpl.shape[0]:
                continue
            r = match_template(level, tmpl, pad_input=True)
            x, y = np.unravel_index(np.argmax(r), r.shape)
            if r[x, y] > top[0]:
                top = (r[x, y], x, y, s)
        # With pad_input, output (x, y), 0-based, is where the template's
        # 1-based centre (14, 14) lies, counted 1-based (checked by pasting a
        # template into a blank image).
        _, x, y, s = top
        cx = (x - 0.5) / s + 0.5
        cy = (y - 0.5) / s + 0.5
        ncc[k] = (cx, cy, s)
        err[k] = np.hypot(cx - truth[k, 1], cy - truth[k, 2])
        found[k] = err[k] <= 4 and abs(np.log2(s) + np.log2(truth[k, 3])) <= step + 1e-9
    per = (time.perf_counter() - t0) / n
    sketch_rows = open(f"{out}/localisation_sketch.txt").read().rstrip("\n").split("\n")
    lines = [f"Localisation: {n} items (10 classes) pasted at random positions and sizes "
             f"(factor 0.71..1.41) into 80x80 canvases cluttered with 6 other items at contrast "
             f"0.35; pyramid {len(scales)} levels, step 2^{step:g}. Found: best detection within "
             f"4 px of the centre and one pyramid step of the size.",
             sketch_rows[0]] + sketch_rows[1:] + [
             f"{'NCC with class mean':<28} {100 * found.mean():7.1f}% {np.median(err):10.2f} "
             f"{per:12.3f}"]
    lines += speed_lines(out, means)
    text = "\n".join(lines) + "\n"
    open(f"{out}/localisation.txt", "w").write(text)
    print(text, end="")
    picture(out, canvases, truth, best, ncc)


HOG = dict(orientations=9, pixels_per_cell=(4, 4), cells_per_block=(2, 2), feature_vector=False)


def dense_hog(level, weight):
    """Best linear score of a dense HOG window over one level (window steps of one cell)."""
    blocks = hog(level, **HOG)
    a, b = weight.shape[:2]
    rows, cols = blocks.shape[0] - a + 1, blocks.shape[1] - b + 1
    if rows < 1 or cols < 1:
        return -np.inf
    flat = blocks.reshape(blocks.shape[0], blocks.shape[1], -1)
    w = weight.reshape(a, b, -1)
    score = np.zeros((rows, cols))
    for i in range(a):
        for j in range(b):
            score += flat[i:i + rows, j:j + cols] @ w[i, j]
    return score.max()


def best_ncc(level, tmpl):
    if min(level.shape) < tmpl.shape[0]:
        return -np.inf
    return match_template(level, tmpl, pad_input=True).max()


def per_image(fn, levels, tmpl):
    t0 = time.perf_counter()
    for level in levels:
        fn(level, tmpl)
    return time.perf_counter() - t0


def speed_lines(out, means):
    """Rows: time per image of sketchdetect and the baselines on the same pyramid levels."""
    m = scipy.io.loadmat(f"{out}/localisation_speed.mat")
    times, threads = m["times"], m["threads"].ravel().astype(int)
    sides, classes = m["sides"].ravel().astype(int), m["classes"].ravel().astype(int)
    levels = m["levels"].ravel()
    times = times.reshape(len(sides), 4, len(threads))
    base = np.zeros((len(sides), 2))
    warm = np.asarray(levels[0].ravel()[0], float)      # imports and caches, not timed
    best_ncc(warm, means[:, :, 0])
    dense_hog(warm, hog(means[:, :, 0], **HOG))
    for n in range(len(sides)):
        lv = [np.asarray(x, float) for x in levels[n].ravel()]
        tmpl = means[:, :, classes[n]]
        weight = hog(tmpl, **HOG)
        base[n] = (per_image(best_ncc, lv, tmpl), per_image(dense_hog, lv, weight))
    small = sides == 112
    nLevel = len(levels[0].ravel())
    lines = [f"Detection speed: s per image, sketchdetect's default pyramid ({nLevel} levels, "
             f"factors 0.5..2), the first row's template; baselines on the same levels, one "
             f"thread; sketchdetect split into sketchfilter (the first level) + the scorer "
             f"(which filters the other levels itself and the parts read for the deformed "
             f"templates) + the rest (Octave)"]
    for p, th in enumerate(threads):
        t = times[small, :, p].mean(0)
        lines.append(f"  112x112 ({small.sum()} canvases) sketchdetect, {th} thread(s)   {t[0]:7.3f} "
                     f"({t[1]:.3f} + {t[2]:.3f} + {t[3]:.3f}); {t[0] / base[small, 0].mean():5.1f}x "
                     f"NCC, {t[0] / base[small, 1].mean():5.2f}x dense HOG")
    lines.append(f"  112x112 NCC (match_template, class mean)         {base[small, 0].mean():7.3f}")
    lines.append(f"  112x112 dense HOG window (class mean's HOG)       {base[small, 1].mean():7.3f}")
    for n in np.flatnonzero(~small):
        t = times[n, :, 0]
        lines.append(f"  {sides[n]}x{sides[n]} sketchdetect, {threads[0]} threads (goal: under 2 s) "
                     f"{t[0]:7.3f} ({t[1]:.3f} + {t[2]:.3f} + {t[3]:.3f}); NCC {base[n, 0]:.3f}, "
                     f"dense HOG {base[n, 1]:.3f}")
    return lines


def picture(out, canvases, truth, best, ncc, count=10, zoom=3):
    """Example canvases: truth white, sketch template red, NCC cyan."""
    side = canvases.shape[0] * zoom
    sheet = Image.new("RGB", (side * count, side))
    for k in range(min(count, truth.shape[0])):
        g = np.clip(canvases[:, :, k] * 255, 0, 255).astype(np.uint8)
        im = Image.fromarray(g).resize((side, side), Image.NEAREST).convert("RGB")
        d = ImageDraw.Draw(im)
        for (x, y, s), colour in (((truth[k, 1], truth[k, 2], 1 / truth[k, 3]), (255, 255, 255)),
                                  (tuple(best[k, :3]), (255, 64, 64)),
                                  (tuple(ncc[k]), (64, 224, 255))):
            h = 14 / s
            # (row x, column y) in pixel centres to image (left, top) corners.
            box = [(y - h - 0.5) * zoom, (x - h - 0.5) * zoom,
                   (y + h - 0.5) * zoom, (x + h - 0.5) * zoom]
            d.rectangle(box, outline=colour)
        sheet.paste(im, (k * side, 0))
    sheet.save(f"{out}/localisation.png")


if __name__ == "__main__":
    main(sys.argv[1])
