#!/usr/bin/env python3
"""K-means on HOG features: the baseline of the latent bench's mixture row.

Reads OUTDIR/latent_mixture.mat (hogImages 28x28xN in [0, 1], lab, assign)
written by latent_bench.m, clusters HOG features (scikit-image hog, 9
orientations, 7x7-pixel cells, 2x2-cell blocks, L2-Hys) into as many groups
as the sketch mixture has templates with scikit-learn KMeans (k-means++,
10 starts, random_state 0), and appends the purity of both splits to
OUTDIR/latent.txt.

Usage: /usr/bin/python3 bench/latent_kmeans.py OUTDIR
"""
import os
import sys

import numpy as np
from scipy.io import loadmat
from skimage.feature import hog
from sklearn.cluster import KMeans


def purity(assign, lab):
    total = 0
    for j in np.unique(assign):
        _, counts = np.unique(lab[assign == j], return_counts=True)
        total += counts.max()
    return total / len(lab)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else 'out/bench'
    m = loadmat(os.path.join(out, 'latent_mixture.mat'))
    imgs = np.asarray(m['hogImages'], dtype=float)
    lab = np.asarray(m['lab']).ravel()
    assign = np.asarray(m['assign']).ravel()
    k = len(np.unique(assign))
    feats = np.array([hog(imgs[:, :, i], orientations=9, pixels_per_cell=(7, 7),
                          cells_per_block=(2, 2), block_norm='L2-Hys')
                      for i in range(imgs.shape[2])])
    km = KMeans(n_clusters=k, n_init=10, random_state=0).fit(feats)
    lines = ['%-34s %7.1f%%' % ('k-means on HOG (scikit-learn)', 100 * purity(km.labels_, lab)),
             'purity: share of images in their template\'s (cluster\'s) most common class']
    with open(os.path.join(out, 'latent.txt'), 'a') as f:
        for line in lines:
            f.write(line + '\n')
            print('latent: ' + line)


if __name__ == '__main__':
    main()
