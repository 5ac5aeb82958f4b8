"""Cross-correlation baseline for the localisation bench.

Reads the canvases, their pyramid levels and the truth written by
localisation_bench.m, finds each item with scikit-image's match_template
(normalised cross-correlation with the class's mean training image) over the
same pyramid levels, and writes the table beside the sketch template's rows
and a PNG of example canvases with both detections.

Usage: /usr/bin/python3 bench/localisation_ncc.py OUTDIR
"""
import sys
import time

import numpy as np
import scipy.io
from PIL import Image, ImageDraw
from skimage.feature import match_template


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
    text = "\n".join(lines) + "\n"
    open(f"{out}/localisation.txt", "w").write(text)
    print(text, end="")
    picture(out, canvases, truth, best, ncc)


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
