function test_patchplace()
% TEST_PATCHPLACE  Placement table, special values and the class test, in Octave.
  % {M, N, H, W, cx, cy, rows, cols, landed}
  cases = {
    3, 3, 5, 5, 1, 1, 5, 5, 4
    7, 7, 3, 3, 2, 2, 3, 3, 9
    2, 3, 4, 4, 0, 0, 4, 4, 1
    3, 3, 4, 4, -5, 2, 4, 4, 0
    3, 3, 0, 4, 1, 1, 0, 4, 0
    3, 3, 4, 0, 1, 1, 4, 0, 0
    0, 3, 4, 4, 2, 2, 4, 4, 0
    2, 2, 6, 6, 3, 3, 6, 6, 4
    4, 4, 6, 6, 3, 3, 6, 6, 16
    5, 5, 5, 5, 3, 3, 5, 5, 25
    1, 1, 4, 5, 4, 5, 4, 5, 1
    3, 3, 4.9, 3.2, 2.6, 2.99, 4, 3, 9
    3, 3, 4, 4, -0.9, 1, 4, 4, 2
  };
  for k = 1:size(cases, 1)
    [M, N, H, W, cx, cy, nr, nc, landed] = cases{k, :};
    [jj, ii] = meshgrid(1:N, 1:M);
    patch = single(ii + 100 * jj);
    got = patchplace(patch, H, W, cx, cy);
    want = zeros(nr, nc, 'single');
    tx = fix(cx); ty = fix(cy);
    for j = 1:nc
      for i = 1:nr
        pi_ = i - tx + ceil(M / 2);
        pj = j - ty + ceil(N / 2);
        if pi_ >= 1 && pi_ <= M && pj >= 1 && pj <= N
          want(i, j) = patch(pi_, pj);
        end
      end
    end
    assert(isa(got, 'single') && isreal(got), 'case %d: not a real single array', k);
    assert(isequal(size(got), [nr, nc]), 'case %d: size %s', k, mat2str(size(got)));
    assert(isequal(got, want), 'case %d: wrong placement', k);
    assert(nnz(got) == landed, 'case %d: %d elements landed', k, nnz(got));
  end

  % The hand-stated landings.
  g = patchplace(single(reshape(1:9, 3, 3)), 5, 5, 1, 1);
  assert(isequal(g(1:2, 1:2), single([5 8; 6 9])) && nnz(g) == 4);
  g = patchplace(single([1 2 3; 4 5 6]), 4, 4, 0, 0);
  assert(g(1, 1) == 6 && nnz(g) == 1);

  % NaN, infinities and negative zero are copied bit for bit.
  v = single([NaN, Inf; -0, -Inf]);
  g = patchplace(v, 2, 2, 1, 1);
  assert(isequal(typecast(g(:), 'uint32'), typecast(v(:), 'uint32')));

  % A double patch, even of whole numbers, is refused with the module's text.
  try
    patchplace(magic(3), 5, 5, 1, 1);
    error('test_patchplace:noError', 'a double patch was accepted');
  catch err
    assert(strcmp(err.identifier, 'patchplace:notSingle'), err.identifier);
    assert(~isempty(strfind(err.message, 'warning !! single precision required.')), err.message);
  end
end
