#!/usr/bin/python3
"""Pixel baselines for the classification table: scikit-learn nearest centroid,
1-NN, 5-NN and logistic regression on raw Fashion-MNIST pixels, trained on the
first n training images of every class and tested on the whole test set.

Usage: /usr/bin/python3 bench/classify_baselines.py OUTDIR [DATADIR]
Writes OUTDIR/classification_train_n<N>.txt (the 1-based indices of the
training images used, one a line, read back by the template bench) and
OUTDIR/classification_baselines.csv (method,n,accuracy,train_s,test_s_per_image).
"""
import gzip
import os
import sys
import time
import warnings

import numpy as np
from sklearn.exceptions import ConvergenceWarning
from sklearn.linear_model import LogisticRegression
from sklearn.neighbors import KNeighborsClassifier, NearestCentroid

SIZES = (10, 25, 100)


def read_idx(path):
    with gzip.open(path, 'rb') as f:
        data = f.read()
    ndim = data[3]
    dims = np.frombuffer(data, dtype='>u4', count=ndim, offset=4)
    return np.frombuffer(data, dtype=np.uint8, offset=4 + 4 * ndim).reshape(dims)


def first_per_class(labels, n):
    """Indices (0-based, in file order) of the first n images of each class."""
    return np.sort(np.concatenate([np.flatnonzero(labels == c)[:n] for c in range(10)]))


def main():
    out = sys.argv[1]
    data_dir = sys.argv[2] if len(sys.argv) > 2 else '/usr/share/datasets/fashion-mnist'
    os.makedirs(out, exist_ok=True)
    train_x = read_idx(os.path.join(data_dir, 'train-images-idx3-ubyte.gz'))
    train_y = read_idx(os.path.join(data_dir, 'train-labels-idx1-ubyte.gz'))
    test_x = read_idx(os.path.join(data_dir, 't10k-images-idx3-ubyte.gz'))
    test_y = read_idx(os.path.join(data_dir, 't10k-labels-idx1-ubyte.gz'))
    test_x = test_x.reshape(len(test_x), -1) / 255.0
    methods = [
        ('nearest centroid', lambda: NearestCentroid()),
        ('1-NN', lambda: KNeighborsClassifier(n_neighbors=1)),
        ('5-NN', lambda: KNeighborsClassifier(n_neighbors=5)),
        ('logistic regression', lambda: LogisticRegression(max_iter=5000)),
    ]
    rows = ['method,n,accuracy,train_s,test_s_per_image']
    for n in SIZES:
        idx = first_per_class(train_y, n)
        np.savetxt(os.path.join(out, 'classification_train_n%d.txt' % n), idx + 1, fmt='%d')
        x = train_x[idx].reshape(len(idx), -1) / 255.0
        y = train_y[idx]
        for name, make in methods:
            clf = make()
            t0 = time.perf_counter()
            with warnings.catch_warnings():
                warnings.simplefilter('ignore', ConvergenceWarning)
                clf.fit(x, y)
            t_train = time.perf_counter() - t0
            t0 = time.perf_counter()
            pred = clf.predict(test_x)
            t_test = (time.perf_counter() - t0) / len(test_x)
            acc = float(np.mean(pred == test_y))
            rows.append('%s,%d,%.4f,%.3f,%.3g' % (name, n, acc, t_train, t_test))
            print('baseline: %-20s n = %3d  accuracy %.4f  train %.2f s  test %.3g s/image'
                  % (name, n, acc, t_train, t_test))
    with open(os.path.join(out, 'classification_baselines.csv'), 'w') as f:
        f.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
