#!/usr/bin/python3
"""The classification table: templates beside the pixel baselines.

Usage: /usr/bin/python3 bench/classify_report.py OUTDIR
Reads OUTDIR/classification_{templates,baselines}.csv, classification_confusion.csv
and classification_speed.txt (from classify_bench.m and classify_baselines.py);
writes OUTDIR/classification.txt (printed too), classification.png (accuracy
against n per method) and classification_confusion.png.
"""
import csv
import os
import sys

import matplotlib
matplotlib.use('Agg')
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

CLASSES = ['T-shirt/top', 'Trouser', 'Pullover', 'Dress', 'Coat',
           'Sandal', 'Shirt', 'Sneaker', 'Bag', 'Ankle boot']


def read_rows(path):
    with open(path) as f:
        return [dict(r, n=int(r['n']), accuracy=float(r['accuracy']),
                     train_s=float(r['train_s']), test_s_per_image=float(r['test_s_per_image']))
                for r in csv.DictReader(f)]


def main():
    out = sys.argv[1]
    rows = (read_rows(os.path.join(out, 'classification_templates.csv')) +
            read_rows(os.path.join(out, 'classification_baselines.csv')))
    methods = list(dict.fromkeys(r['method'] for r in rows))
    sizes = sorted({r['n'] for r in rows})
    cell = {(r['method'], r['n']): r for r in rows}

    lines = ['Classification, Fashion-MNIST: trained on the first n training images of each '
             'class, tested on all 10,000 test images',
             '(accuracy; train: seconds for the whole training set; test: seconds per test '
             'image; pixel baselines: scikit-learn on raw pixels)', '']
    head = '%-24s' % 'method' + ''.join('   n = %-4d          ' % n for n in sizes)
    lines += [head, '%-24s' % '' + '   accuracy train  test/img' * len(sizes)]
    for m in methods:
        text = '%-24s' % m
        for n in sizes:
            r = cell.get((m, n))
            text += ('   %.4f %6.1f %9.2g' % (r['accuracy'], r['train_s'], r['test_s_per_image'])
                     if r else ' ' * 27)
        lines.append(text)
    ours = 'templates + read-out'
    ahead = []
    for n in sizes:
        best = max((r for r in rows if r['n'] == n and not r['method'].startswith('templates')),
                   key=lambda r: r['accuracy'])
        diff = cell[(ours, n)]['accuracy'] - best['accuracy']
        ahead.append('n = %d: %+.2f points against %s' % (n, 100 * diff, best['method']))
    lines += ['', 'templates + read-out against the best pixel baseline: ' + '; '.join(ahead)]
    with open(os.path.join(out, 'classification_speed.txt')) as f:
        lines += [f.read().strip()]

    with open(os.path.join(out, 'classification_confusion.csv')) as f:
        title = f.readline().lstrip('# ').strip()
        conf = np.loadtxt(f, delimiter=',', dtype=int)
    lines += ['', 'Confusion matrix of the best setting (%s); rows: true class, '
              'columns: predicted' % title]
    short = [c[:8] for c in CLASSES]
    lines.append('%-12s' % '' + ''.join('%9s' % s for s in short))
    for c, row in zip(CLASSES, conf):
        lines.append('%-12s' % c[:12] + ''.join('%9d' % v for v in row))
    text = '\n'.join(lines) + '\n'
    with open(os.path.join(out, 'classification.txt'), 'w') as f:
        f.write(text)
    print(text, end='')

    fig, ax = plt.subplots(figsize=(6, 4), dpi=100)
    for m in methods:
        acc = [cell[(m, n)]['accuracy'] if (m, n) in cell else np.nan for n in sizes]
        style = '-o' if m.startswith('templates') else '--s'
        ax.plot(sizes, acc, style, label=m, linewidth=2.5 if m == ours else 1.2)
    ax.set_xscale('log')
    ax.set_xticks(sizes)
    ax.set_xticklabels([str(n) for n in sizes])
    ax.set_xlabel('training images per class')
    ax.set_ylabel('test accuracy')
    ax.set_title('Fashion-MNIST, 10,000 test images')
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(out, 'classification.png'))

    fig, ax = plt.subplots(figsize=(6.5, 5.5), dpi=100)
    ax.imshow(conf, cmap='Greys')
    for i in range(10):
        for j in range(10):
            ax.text(j, i, str(conf[i, j]), ha='center', va='center', fontsize=7,
                    color='white' if conf[i, j] > conf.max() / 2 else 'black')
    ax.set_xticks(range(10))
    ax.set_xticklabels(CLASSES, rotation=45, ha='right', fontsize=8)
    ax.set_yticks(range(10))
    ax.set_yticklabels(CLASSES, fontsize=8)
    ax.set_xlabel('predicted')
    ax.set_ylabel('true')
    ax.set_title(title, fontsize=9)
    fig.tight_layout()
    fig.savefig(os.path.join(out, 'classification_confusion.png'))


if __name__ == '__main__':
    main()
