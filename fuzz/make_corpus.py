#!/usr/bin/env python3
"""make_corpus.py - write the seed inputs of fuzz/corpus/<module>/.

Each seed is the byte string the target's decoder reads front to back (see
decodeDims/mutate in fuzz_strokelearn.cpp, runOne in fuzz_patchplace.cpp and
decodeCall/mutate in fuzz_sketchscore.cpp):
a few valid calls and a few near-misses, one broken limit each.
Run it again after a change of any decoder."""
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


# Argument positions of the sketchscore layout (sketchscore/layout.h), 0-based.
SC_ARG = {'energyMap': 0, 'nOrient': 1, 'nIso': 2, 'locShift': 3, 'orientShift': 4,
          'elements': 5, 'weights': 6, 'offsets': 7, 'transform': 8, 'placements': 9,
          'wantMap': 10, 'nTemplate': 11}


def score(n_image=2, n_orient=2, n_scale_filters=1, n_iso=1, sx=6, sy=5, loc=1, orient=1,
          n_template=2, elements=((1, 0, 0, 1, 5, 0), (3, 2, -1, 2, 6, 1), (2, -4, 4, 1, 3, 2)),
          kind=1, level=2, places=((3, 3), (1, 1), (6, 5)), want_map=True, seed=11,
          mutations=(), count=0, nlhs=6):
    """elements: (filter, dx, dy, template, weight index, offset index), 1-based
    filter and template; places: 1-based (x, y); mutations: (arg, type, bytes...)."""
    b = [count, nlhs, n_image - 1, n_orient - 1, n_scale_filters, n_iso, sx - 1, sy - 1, loc,
         orient, n_template - 1, len(elements)]
    for f, dx, dy, t, w, o in elements:
        b += [f - 1, dx + 4, dy + 4, t - 1, w, o]
    b += [kind, [0.5, 1, 2, 3].index(level), len(places)]
    for x, y in places:
        b += [x - 1, y - 1]
    b += [1 if want_map else 0, seed & 255, seed >> 8, len(mutations)]
    for m in mutations:
        b += [SC_ARG[m[0]]] + list(m[1:])
    return bytes(b)


SCORE_SEEDS = {
    'valid_base': score(),
    'valid_no_map': score(want_map=False),
    'valid_one_output': score(nlhs=1),
    'valid_plain_wide': score(n_image=3, n_orient=3, n_scale_filters=2, n_iso=2, sx=8, sy=8,
                              loc=2, orient=3, kind=0, level=0.5, seed=300),
    'valid_no_elements': score(elements=()),
    'valid_no_placements': score(places=()),
    'valid_one_pixel': score(sx=1, sy=1, places=((1, 1),)),
    'miss_elements_five_columns': score(mutations=[('elements', 4)]),
    'miss_nan_weight': score(mutations=[('weights', 3, 0, NAN)]),
    'miss_single_map': score(mutations=[('energyMap', 4, 1, 1)]),
    'miss_map_sizes': score(mutations=[('energyMap', 4, 2, 0)]),
    'miss_char_norient': score(mutations=[('nOrient', 0, 3)]),
    'miss_inf_ntemplate': score(mutations=[('nTemplate', 1, INF)]),
    'miss_eleven_inputs': score(count=255),
    'miss_seven_outputs': score(nlhs=7),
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
    write('sketchscore', SCORE_SEEDS)
