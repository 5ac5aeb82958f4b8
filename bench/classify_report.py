#!/usr/bin/python3
"""The classification table: templates beside HOG + SVM and pixel baselines.

Usage: /usr/bin/python3 bench/classify_report.py OUTDIR [STEP_SECONDS]
Reads OUTDIR/classification_{templates,baselines}.csv, classification_confusion.csv
and classification_speed.txt (from classify_bench.m and classify_baselines.py);
writes OUTDIR/classification.csv (every row of both), classification.txt (printed
too), classification.png (accuracy against n per method, one panel per test
variant) and classification_confusion.png.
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
VARIANTS = ('clean', 'shift', 'noise')
TITLES = {'clean': 'as given', 'shift': 'moved 2 px right, 2 px down',
          'noise': 'Gaussian noise, sigma 0.1'}
OURS = 'templates + read-out'
RIVAL = 'HOG + RBF SVM'
COLUMNS = ['method', 'n', 'seed', 'variant', 'accuracy', 'train_s', 'predict_ms_per_image',
           'threads', 'chosen']


def read_rows(path):
    with open(path) as f:
        return [dict(r, n=int(r['n']), seed=int(r['seed']), accuracy=float(r['accuracy']),
                     train_s=float(r['train_s']),
                     predict_ms_per_image=float(r['predict_ms_per_image']),
                     threads=int(r['threads']))
                for r in csv.DictReader(f)]


def pair(values, fmt='%4.1f'):
    # a tiny negative difference reads as zero, not '-0.0'
    return ' / '.join((fmt % v).replace('-0.0', ' 0.0') for v in values)


def main():
    out = sys.argv[1]
    step_s = int(sys.argv[2]) if len(sys.argv) > 2 else None
    rows = (read_rows(os.path.join(out, 'classification_templates.csv')) +
            read_rows(os.path.join(out, 'classification_baselines.csv')))
    with open(os.path.join(out, 'classification.csv'), 'w', newline='') as f:
        w = csv.DictWriter(f, fieldnames=COLUMNS, lineterminator='\n')
        w.writeheader()
        for r in rows:
            w.writerow(dict(r, accuracy='%.4f' % r['accuracy'], train_s='%.3f' % r['train_s'],
                            predict_ms_per_image='%.4g' % r['predict_ms_per_image']))
    methods = list(dict.fromkeys(r['method'] for r in rows))
    sizes = sorted({r['n'] for r in rows})
    seeds = sorted({r['seed'] for r in rows})
    cell = {(r['method'], r['n'], r['seed'], r['variant']): r for r in rows}

    def acc(m, n, v):
        return [100 * cell[(m, n, s, v)]['accuracy'] for s in seeds]

    def cost(m, n, v):
        return [100 * (cell[(m, n, s, 'clean')]['accuracy'] - cell[(m, n, s, v)]['accuracy'])
                for s in seeds]

    n_test = 10000
    ours_threads = sorted({r['threads'] for r in rows if r['method'].startswith('templates')})
    lines = ['Classification, Fashion-MNIST: n training items per class drawn at random from the '
             'whole training file',
             '(seeds %s: the same items for every method); the same trained models tested on all '
             '%s test items' % (' and '.join(map(str, seeds)), format(n_test, ',')),
             'as given (clean), moved 2 px right and 2 px down with zero fill (shift), and with '
             'Gaussian noise of',
             'sigma 0.1 added to the [0, 1] images and clipped to [0, 1] (noise; one fixed draw, '
             'the same for all).',
             'Accuracy in %%, seed %s; cost: points lost against clean, per seed.' % pair(seeds, '%d'),
             'Train: seconds, HOG extraction and cross-validation included. Predict: ms per test '
             'image, features',
             'included (HOG extraction; the templates\' filtering). Times are means over the seeds '
             'of the clean runs.',
             'Threads: the baselines on one core and one thread (scikit-learn, scikit-image); the '
             'templates\' modules',
             'on their default, %s thread(s) here. HOG: 9 orientations, 4x4-pixel cells, 2x2-cell '
             'blocks; SVM C' % '/'.join(map(str, ours_threads)),
             '(and the RBF\'s gamma) chosen by 3-fold cross-validation on the training items only.']
    head = ('%-22s' % 'method' + ''.join('  %-13s' % h for h in
                                         ('clean %', 'shift %', 'noise %', 'shift cost',
                                          'noise cost')) + '  train s  predict ms')
    for n in sizes:
        lines += ['', 'n = %d per class' % n, head]
        for m in methods:
            if not all((m, n, s, v) in cell for s in seeds for v in VARIANTS):
                continue
            clean = [cell[(m, n, s, 'clean')] for s in seeds]
            text = '%-22s' % m
            text += ''.join('  %-13s' % pair(acc(m, n, v)) for v in VARIANTS)
            text += ''.join('  %-13s' % pair(cost(m, n, v)) for v in ('shift', 'noise'))
            text += '  %7.2f  %10.3f' % (np.mean([r['train_s'] for r in clean]),
                                         np.mean([r['predict_ms_per_image'] for r in clean]))
            lines.append(text)

    lines += ['', 'Goals for %s (per seed; met where every figure is):' % OURS]
    ahead = [a - b for n in sizes for a, b in zip(acc(OURS, n, 'clean'), acc(RIVAL, n, 'clean'))]
    lines.append('  ahead of %s on clean items: %s  [%s]' % (
        RIVAL, '; '.join('n = %d: %s' % (n, pair([a - b for a, b in zip(
            acc(OURS, n, 'clean'), acc(RIVAL, n, 'clean'))], '%+.1f')) for n in sizes),
        'met' if min(ahead) > 0 else 'not met'))
    for v, limit, what in (('shift', 5, 'a 2-px diagonal shift'), ('noise', 2, 'noise (sigma 0.1)')):
        worst = max(c for n in sizes for c in cost(OURS, n, v))
        lines.append('  %s costs at most %d points: %s  [%s]' % (
            what, limit, '; '.join('n = %d: %s' % (n, pair(cost(OURS, n, v))) for n in sizes),
            'met' if worst <= limit else 'not met'))
    ahead = []
    for n in sizes:
        others = [m for m in methods if not m.startswith('templates')]
        best = max(others, key=lambda m: np.mean(acc(m, n, 'clean')))
        ahead.append('n = %d: %s against %s' % (n, pair([a - b for a, b in zip(
            acc(OURS, n, 'clean'), acc(best, n, 'clean'))], '%+.1f'), best))
    lines += ['  against the best baseline on clean items (mean of the seeds): ' + '; '.join(ahead)]

    lines += ['', 'Chosen on the training items (seed %s):' % pair(seeds, '%d')]
    for m in methods:
        picks = [(n, [cell[(m, n, s, 'clean')]['chosen'] for s in seeds]) for n in sizes]
        if any(p for _, ps in picks for p in ps):
            lines.append('  %-20s %s' % (m, '; '.join('n = %d: %s' % (n, ' / '.join(ps))
                                                      for n, ps in picks)))
    with open(os.path.join(out, 'classification_speed.txt')) as f:
        lines += ['', f.read().strip()]

    with open(os.path.join(out, 'classification_confusion.csv')) as f:
        title = f.readline().lstrip('# ').strip()
        conf = np.loadtxt(f, delimiter=',', dtype=int)
    lines += ['', 'Confusion matrix of the best setting (%s); rows: true class, '
              'columns: predicted' % title]
    short = [c[:8] for c in CLASSES]
    lines.append('%-12s' % '' + ''.join('%9s' % s for s in short))
    for c, row in zip(CLASSES, conf):
        lines.append('%-12s' % c[:12] + ''.join('%9d' % v for v in row))
    if step_s is not None:
        lines += ['', 'The step took %d s (%.1f min).' % (step_s, step_s / 60)]
    text = '\n'.join(lines) + '\n'
    with open(os.path.join(out, 'classification.txt'), 'w') as f:
        f.write(text)
    print(text, end='')

    fig, axes = plt.subplots(1, len(VARIANTS), figsize=(13, 4.6), dpi=100, sharey=True)
    colours = plt.rcParams['axes.prop_cycle'].by_key()['color']
    for ax, v in zip(axes, VARIANTS):
        for i, m in enumerate(methods):
            a = np.array([acc(m, n, v) for n in sizes])
            style = '-o' if m.startswith('templates') else '--s'
            ax.plot(sizes, a.mean(axis=1), style, color=colours[i % len(colours)], label=m,
                    linewidth=2.5 if m == OURS else 1.2, markersize=4)
            for k in range(a.shape[1]):
                ax.plot(sizes, a[:, k], '.', color=colours[i % len(colours)], markersize=3)
        ax.set_xscale('log')
        ax.set_xticks(sizes)
        ax.set_xticklabels([str(n) for n in sizes])
        ax.minorticks_off()
        ax.set_xlabel('training items per class')
        ax.set_title(TITLES[v], fontsize=10)
        ax.grid(True, alpha=0.3)
    axes[0].set_ylabel('test accuracy, %% (%s test items)' % format(n_test, ','))
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc='lower center', ncol=4, fontsize=8, frameon=False)
    fig.suptitle('Fashion-MNIST: mean of seeds %s (lines), each seed (dots)'
                 % ' and '.join(map(str, seeds)), fontsize=10)
    fig.tight_layout(rect=(0, 0.1, 1, 1))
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
