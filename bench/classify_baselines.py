#!/usr/bin/python3
"""Baselines for the classification table: HOG (scikit-image) with an RBF and a
linear SVM, and logistic regression, nearest centroid, 1-NN and 5-NN on raw
pixels (scikit-learn), on Fashion-MNIST.

Training items: n = 10, 25 and 100 of every class, drawn at random from the
whole training file, for seeds 1 and 2 (per seed and class one permutation,
whose first n are taken, so the sets of a seed are nested). Test items: the
whole test set as it is ('clean'), moved 2 px right and 2 px down with zero
fill ('shift'), and with Gaussian noise of sigma 0.1 added to the [0, 1]
images and clipped back to [0, 1] ('noise', one fixed draw).

Runs on one core: pinned to one processor, BLAS and OpenMP on one thread.
Training seconds include the HOG extraction of the training items and the
cross-validation; prediction ms per image include the HOG extraction of the
test items.

Usage: /usr/bin/python3 bench/classify_baselines.py OUTDIR DATADIR WORKDIR
Writes OUTDIR/classification_train_s<SEED>_n<N>.txt (1-based indices of the
training items, one a line, read back by classify_bench.m),
WORKDIR/classification_test_noise.f64 (the noisy test images, float64,
item by item in row-major order, read back by classify_bench.m) and
OUTDIR/classification_baselines.csv (one row per method, n, seed and test
variant).
"""
import os
import sys

# One thread for every numerical library, set before numpy loads them.
for _var in ('OMP_NUM_THREADS', 'OPENBLAS_NUM_THREADS', 'MKL_NUM_THREADS'):
    os.environ[_var] = '1'

import gzip  # noqa: E402
import time  # noqa: E402
import warnings  # noqa: E402

import numpy as np  # noqa: E402
from skimage.feature import hog  # noqa: E402
from sklearn.exceptions import ConvergenceWarning  # noqa: E402
from sklearn.linear_model import LogisticRegression  # noqa: E402
from sklearn.model_selection import GridSearchCV, StratifiedKFold  # noqa: E402
from sklearn.neighbors import KNeighborsClassifier, NearestCentroid  # noqa: E402
from sklearn.svm import SVC, LinearSVC  # noqa: E402

SIZES = (10, 25, 100)
SEEDS = (1, 2)
NOISE_SEED = 12345
NOISE_SIGMA = 0.1
SHIFT = 2  # pixels right and down
HEADER = 'method,n,seed,variant,accuracy,train_s,predict_ms_per_image,threads,chosen'


def read_idx(path):
    with gzip.open(path, 'rb') as f:
        data = f.read()
    ndim = data[3]
    dims = np.frombuffer(data, dtype='>u4', count=ndim, offset=4)
    return np.frombuffer(data, dtype=np.uint8, offset=4 + 4 * ndim).reshape(dims)


def draw(labels, seed):
    """Per class, the class's indices (0-based) in the random order of SEED."""
    rng = np.random.default_rng(seed)
    return [rng.permutation(np.flatnonzero(labels == c)) for c in range(10)]


def test_variants(clean):
    """The test images as given, shifted and noisy (items x rows x columns, in [0, 1])."""
    shifted = np.zeros_like(clean)
    shifted[:, SHIFT:, SHIFT:] = clean[:, :-SHIFT, :-SHIFT]
    rng = np.random.default_rng(NOISE_SEED)
    noisy = np.clip(clean + NOISE_SIGMA * rng.standard_normal(clean.shape), 0.0, 1.0)
    return {'clean': clean, 'shift': shifted, 'noise': noisy}


def hog_features(images):
    return np.array([hog(im, orientations=9, pixels_per_cell=(4, 4), cells_per_block=(2, 2))
                     for im in images])


def folds():
    return StratifiedKFold(n_splits=3, shuffle=True, random_state=0)


def rbf_svm(x):
    # gamma around scikit-learn's 'scale' (1 / (features * variance)), C on a log grid
    scale = 1.0 / (x.shape[1] * x.var())
    grid = {'C': [0.3, 1, 3, 10, 30], 'gamma': [scale / 3, scale, scale * 3]}
    return GridSearchCV(SVC(kernel='rbf'), grid, cv=folds(), n_jobs=1)


def linear_svm(x):
    grid = {'C': [0.003, 0.01, 0.03, 0.1, 0.3, 1]}
    return GridSearchCV(LinearSVC(max_iter=20000), grid, cv=folds(), n_jobs=1)


# (name, features, make): features 'hog' or 'pixels'; make(x) returns an unfitted model
METHODS = [
    ('HOG + RBF SVM', 'hog', rbf_svm),
    ('HOG + linear SVM', 'hog', linear_svm),
    ('logistic regression', 'pixels', lambda x: LogisticRegression(max_iter=5000)),
    ('nearest centroid', 'pixels', lambda x: NearestCentroid()),
    ('1-NN', 'pixels', lambda x: KNeighborsClassifier(n_neighbors=1)),
    ('5-NN', 'pixels', lambda x: KNeighborsClassifier(n_neighbors=5)),
]


def chosen(clf):
    if not hasattr(clf, 'best_params_'):
        return ''
    return ' '.join('%s=%.3g' % kv for kv in sorted(clf.best_params_.items()))


def main():
    if len(sys.argv) != 4:
        sys.exit('usage: classify_baselines.py OUTDIR DATADIR WORKDIR')
    out, data_dir, work = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    cpu = max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    try:
        from threadpoolctl import threadpool_limits
        threadpool_limits(1)
    except ImportError:
        pass
    train_x = read_idx(os.path.join(data_dir, 'train-images-idx3-ubyte.gz')) / 255.0
    train_y = read_idx(os.path.join(data_dir, 'train-labels-idx1-ubyte.gz'))
    test_x = read_idx(os.path.join(data_dir, 't10k-images-idx3-ubyte.gz')) / 255.0
    test_y = read_idx(os.path.join(data_dir, 't10k-labels-idx1-ubyte.gz'))
    variants = test_variants(test_x)
    variants['noise'].astype('<f8').tofile(os.path.join(work, 'classification_test_noise.f64'))
    print('baseline: one core (processor %d), one thread; %d test items per variant'
          % (cpu, len(test_y)))

    # Test features once per variant; their extraction time is added to every prediction.
    feats = {}
    for v, images in variants.items():
        t0 = time.perf_counter()
        h = hog_features(images)
        t_hog = (time.perf_counter() - t0) / len(images)
        feats[v] = {'hog': (h, t_hog), 'pixels': (images.reshape(len(images), -1), 0.0)}
        print('baseline: HOG of the %s test items %.3f ms/image (%d features)'
              % (v, 1e3 * t_hog, h.shape[1]))

    rows = [HEADER]
    for seed in SEEDS:
        order = draw(train_y, seed)
        for n in SIZES:
            idx = np.sort(np.concatenate([o[:n] for o in order]))
            np.savetxt(os.path.join(out, 'classification_train_s%d_n%d.txt' % (seed, n)),
                       idx + 1, fmt='%d')
            y = train_y[idx]
            t0 = time.perf_counter()
            train_hog = hog_features(train_x[idx])
            t_train_hog = time.perf_counter() - t0
            train_feats = {'hog': train_hog, 'pixels': train_x[idx].reshape(len(idx), -1)}
            for name, kind, make in METHODS:
                x = train_feats[kind]
                clf = make(x)
                t0 = time.perf_counter()
                with warnings.catch_warnings():
                    warnings.simplefilter('ignore', ConvergenceWarning)
                    clf.fit(x, y)
                t_train = time.perf_counter() - t0 + (t_train_hog if kind == 'hog' else 0.0)
                text = []
                for v in variants:
                    fx, t_feat = feats[v][kind]
                    t0 = time.perf_counter()
                    pred = clf.predict(fx)
                    t_pred = (time.perf_counter() - t0) / len(fx) + t_feat
                    acc = float(np.mean(pred == test_y))
                    rows.append('%s,%d,%d,%s,%.4f,%.3f,%.4g,1,%s'
                                % (name, n, seed, v, acc, t_train, 1e3 * t_pred, chosen(clf)))
                    text.append('%s %.4f (%.3f ms/image)' % (v, acc, 1e3 * t_pred))
                print('baseline: %-20s seed %d n = %3d  train %6.2f s  %s  %s'
                      % (name, seed, n, t_train, '  '.join(text), chosen(clf)))
    with open(os.path.join(out, 'classification_baselines.csv'), 'w') as f:
        f.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
