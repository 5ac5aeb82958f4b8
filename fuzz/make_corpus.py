#!/usr/bin/env python3
"""make_corpus.py - write the seed inputs of fuzz/corpus/<module>/.

Each seed is the byte string the target's decoder reads front to back (see
decodeDims/mutate in fuzz_strokelearn.cpp and runOne in fuzz_patchplace.cpp):
a few valid calls and a few near-misses, one broken limit each.
Run it again after a change of either decoder."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Indices into the tables of the strokelearn decoder.
HALF = {0: 0, 0.49: 1, 0.5: 2, 1: 3, 1.5: 4, 2: 5, 2.4999: 6, 0.4: 7}
MAXEL = {0: 0, 0.5: 1, 1: 2, 2.2: 3, 3: 4, 5: 5, -1: 6, 'nan': 7}
THRESH = {0: 0, 0.3: 1, 0.6: 2, 1: 3, -0.5: 4, 'nan': 5, -1e11: 6, 2: 7}
# Indices into Bytes::special().
NAN, INF, MINUS_1_5, INT32_MAX, TWO_31, TWO_29 = 10, 11, 8, 13, 15, 27


def stroke(n_image=2, n_orient=2, n_scale_filters=1, n_iso=1, loc=1, orient=1,
           halves=(1, 1, 0), sx_extra=2, sy_extra=3, maxel=3, thresh=0.3, style=0,
           seed=7, out_extra=0, mutations=(), count=0, nlhs=0):
    assert len(halves) == n_scale_filters * n_orient + n_iso
    b = [count, nlhs, n_image, n_orient - 1, n_scale_filters, n_iso, loc, orient + 1]
    b += [HALF[h] for h in halves]
    b += [sx_extra, sy_extra, MAXEL[maxel], THRESH[thresh], style, seed & 255, seed >> 8,
          out_extra, len(mutations)]
    for m in mutations:
        b += list(m)
    return bytes(b)


# Scalar and list positions as the decoder numbers them (kScalarArgs, kListArgs).
SCALAR = {1: 0, 2: 1, 3: 2, 4: 3, 13: 4, 14: 5, 23: 6, 24: 7, 25: 8, 26: 9, 27: 10, 28: 11}
LIST = {5: 0, 6: 1, 7: 2, 8: 3, 9: 4, 10: 5, 11: 6, 15: 7, 16: 8, 17: 9, 19: 10, 20: 11,
        21: 12, 22: 13}

STROKE_SEEDS = {
    'valid_base': stroke(),
    'valid_no_images': stroke(n_image=0),
    'valid_no_filters': stroke(n_scale_filters=0, n_iso=0, halves=()),
    'valid_specials': stroke(orient=-1, thresh='nan', style=2, maxel='nan'),
    'valid_wide': stroke(n_image=3, n_orient=4, n_scale_filters=2, n_iso=2, loc=2, orient=2,
                         halves=(2, 2, 2, 2, 1, 1.5, 1, 1, 0.5, 2.4999), maxel=5, thresh=0.6,
                         style=1, seed=300),
    'valid_position_only': stroke(n_scale_filters=0, n_iso=2, n_orient=3, halves=(1, 0.49),
                                  maxel=2.2, out_extra=1, thresh=-0.5),
    'valid_no_candidates': stroke(sx_extra=0, sy_extra=0),
    # Values no filter uses: cheap for the module (no offset rows or steps).
    'valid_position_only_huge_orient': stroke(n_scale_filters=0, n_iso=2, n_orient=3,
                                              halves=(1, 0.49),
                                              mutations=[(0, SCALAR[3], INT32_MAX),
                                                         (0, SCALAR[24], INT32_MAX)]),
    'valid_no_filters_huge_shift': stroke(n_scale_filters=0, n_iso=0, halves=(),
                                          mutations=[(0, SCALAR[3], INT32_MAX),
                                                     (0, SCALAR[23], TWO_29)]),
    'miss_output_asked': stroke(nlhs=1),
    'miss_count_31': stroke(count=253),
    'miss_nan_nimage': stroke(mutations=[(0, SCALAR[1], NAN)]),
    'miss_inf_maxelements': stroke(mutations=[(0, SCALAR[25], INF)]),
    'miss_huge_sx': stroke(mutations=[(0, SCALAR[13], TWO_31)]),
    'miss_shared_map': stroke(mutations=[(6, LIST[5], 1, 1, LIST[7], 0)]),
    'miss_single_element': stroke(mutations=[(5, LIST[8], 2, 1)]),
    'miss_unset_element': stroke(mutations=[(5, LIST[20], 1, 0)]),
    'miss_short_list': stroke(mutations=[(3, LIST[21], 0)]),
    'miss_short_output': stroke(mutations=[(9, 1, 1)]),
    'miss_negative_half': stroke(mutations=[(8, 0, MINUS_1_5)]),
    'miss_output_view': stroke(mutations=[(7, 3, 0, 2)]),
}


def patch(m=3, n=3, kind=2, values=None, scalars=((5, 7), (5, 7), (5, 4), (5, 4)),
          count=0, nlhs=1):
    b = [count, nlhs, m, n, kind]
    b += list(values) if values is not None else [109 + (k % 3) for k in range(m * n)]
    for s in scalars:
        b += list(s)
    return bytes(b)


PATCH_SEEDS = {
    'valid_3x3': patch(),
    'valid_even_corner': patch(m=4, n=2, scalars=((5, 8), (5, 6), (5, 2), (5, 1))),
    'valid_specials': patch(m=2, n=2, values=[0, 7, 1, 2, 3],
                            scalars=((5, 4), (5, 4), (5, 3), (5, 3))),
    'valid_fractions': patch(scalars=((4, 31), (4, 29), (4, 13), (4, 9))),
    'valid_complex': patch(m=1, n=2, kind=1, values=[109, 110, 0, 5, 3]),
    'valid_empty_canvas': patch(scalars=((5, 2), (5, 5), (5, 4), (5, 4))),
    'miss_double_patch': patch(kind=0, values=[0]),
    'miss_four_inputs': patch(count=252),
    'miss_negative_rows': patch(scalars=((5, 0), (5, 7), (5, 4), (5, 4))),
    'miss_nan_centre': patch(scalars=((5, 7), (5, 7), (2, NAN), (5, 4))),
    'miss_two_outputs': patch(nlhs=2),
    'miss_char_columns': patch(scalars=((5, 7), (0, 3, 0), (5, 4), (5, 4))),
}


def write(module, seeds):
    d = os.path.join(HERE, 'corpus', module)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    write('strokelearn', STROKE_SEEDS)
    write('patchplace', PATCH_SEEDS)
