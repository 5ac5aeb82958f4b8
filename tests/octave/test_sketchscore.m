function test_sketchscore()
% TEST_SKETCHSCORE  sketchscoremap against the plain scorer, borders, ties, NaN, save/load, bad calls.
  t = smallTemplate();
  rand('state', 3); %#ok<RAND>
  img = rand(16, 18);
  r = sketchresponses(img, t.bank);
  flat = r;
  flat.energyMap = cellfun(@(e) 2 + 0 * e, r.energyMap, 'UniformOutput', false);
  holes = r;
  holes.energyMap{1, 2}(5:9, :) = NaN;
  holes.energyMap{1, 3}(:) = NaN;
  two = sketchresponses(cat(3, img, fliplr(img)), t.bank);
  P = [8 9; 1 1; 16 18; 1 18; 16 1];        % centre and the four corners
  w = (1:t.count)' / 2;
  % name, responses, options for both scorers
  cases = {
    'plain sum',          r,     {'transform', 'plain'}
    'saturate, weighted', r,     {'transform', 'saturate', 'level', 3, 'weights', w}
    'ties: flat maps',    flat,  {'transform', 'plain'}
    'NaN maps',           holes, {'transform', 'saturate', 'level', 2}
    'two images',         two,   {'transform', 'saturate', 'level', 4}
  };
  for k = 1:size(cases, 1)
    [name, resp, opts] = cases{k, :};
    [m1, a1] = sketchscoremap(t, resp, opts{:}, 'placements', P, 'map', true);
    oracleOpts = opts;
    oracleOpts(end + 1:end + 2) = {'weights', a1.weights};
    if ~any(strcmp(opts, 'level'))
      oracleOpts(end + 1:end + 2) = {'level', a1.level};
    end
    [m0, a0] = sketchscore_oracle(t, resp, oracleOpts{:}, 'placements', P, 'map', true);
    assert(isequal(m1, m0), '%s: the map differs from the plain scorer', name);
    for f = {'values', 'score', 'x', 'y', 'filter'}
      assert(isequal(a1.(f{1}), a0.(f{1})), '%s: at.%s differs from the plain scorer', name, f{1});
    end
    assert(isequal(a1.score, reshape(m1(P(:, 1) + (P(:, 2) - 1) * 16 + ...
                   (0:size(m1, 3) - 1) * 16 * 18), size(a1.score))), ...
           '%s: placement scores differ from the map', name);
    [~, a2] = sketchscoremap(t, resp, opts{:}, 'placements', P, 'deformed', false);
    assert(isequal(a2.values, a1.values) && isequal(a2.score, a1.score) && ...
           isempty(a2.x) && isempty(a2.y) && isempty(a2.filter), ...
           '%s: without the deformed template, values or scores differ', name);
  end

  % Ties keep the first read: on flat maps every element's record is its
  % first in-image step, and an element outside the image keeps its place.
  [~, a] = sketchscoremap(t, flat, 'placements', [1 1], 'transform', 'plain');
  c = ceil(t.imageSize / 2);
  ex = 1 + t.x - c(1);
  ey = 1 + t.y - c(2);
  out = ex < 1 | ey < 1;
  assert(all(a.values(out) == 0) && all(a.values(~out) == 2), 'flat maps: values');
  assert(isequal(a.x(out)', ex(out)) && isequal(a.y(out)', ey(out)), 'outside elements keep their place');

  % Several templates in one call give what each gives alone.
  t2 = t;
  t2.x = t.x(end:-1:1);
  [mm, aa] = sketchscoremap({t, t2}, r, 'placements', P, 'map', true);
  [m2, a2] = sketchscoremap(t2, r, 'placements', P, 'map', true);
  [mt, at] = sketchscoremap(t, r, 'placements', P, 'map', true);
  assert(isequal(mm(:, :, 1, 2), m2) && isequal(mm(:, :, 1, 1), mt), 'two templates: maps');
  assert(isequal(aa(2).values, a2.values) && isequal(aa(1).score, at.score), 'two templates: records');

  % A template and the scores survive save -v7 / load unchanged.
  f = [tempname() '.mat'];
  cleanup = onCleanup(@() delete(f));
  save('-v7', f, 't', 'at');
  back = load(f);
  assert(isequaln(back.t, t) && isequaln(back.at, at), 'save -v7 / load round trip');

  % Bad calls: ids, and the caller's arrays unchanged.
  before = r;
  bad = {
    {t, r, 'placements', [0 1]},                'sketchscoremap:badArgument'
    {t, r, 'placements', [1.5 1]},              'sketchscoremap:badArgument'
    {t, r, 'transform', 'cube'},                'sketchscoremap:badArgument'
    {t, r, 'level', -1},                        'sketchscoremap:badArgument'
    {t, r, 'weights', ones(t.count + 1, 1)},    'sketchscoremap:badArgument'
    {t, r, 'threads', 0},                       'sketchscoremap:badArgument'
    {t, r, 'colour', 1},                        'sketchscoremap:unknownOption'
    {rmfield(t, 'bank'), r},                    'sketchscoremap:badArgument'
    {t, struct('energyMap', {r.energyMap(:, 1:2)})}, 'sketchscoremap:badArgument'
    {{t, setfield(t, 'options', setfield(t.options, 'locShift', 0))}, r}, 'sketchscoremap:badArgument' %#ok<SFLD>
  };
  for k = 1:size(bad, 1)
    try
      sketchscoremap(bad{k, 1}{:});
      error('test:noError', 'bad call %d raised no error', k);
    catch err
      assert(strcmp(err.identifier, bad{k, 2}), 'bad call %d: id %s, expected %s', k, ...
             err.identifier, bad{k, 2});
    end
  end
  assert(isequal(before, r), 'a bad call changed the responses');
  moduleErrors = {
    {r.energyMap, 4, 1, 1, 1, [9 0 0 1], 1, 0, [0 1], zeros(0, 2), true, 1}, 'filter'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [2 1], zeros(0, 2), true, 1}, 'transform'
    {r.energyMap, 4, 1, 1, 5, [1 0 0 1], 1, 0, [0 1], zeros(0, 2), true, 1}, 'orientShift'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], NaN, 0, [0 1], zeros(0, 2), true, 1}, 'weights'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [0 1], [17 1], true, 1}, 'placements'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [0 1], zeros(0, 2), true}, 'input arguments'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [0 1], zeros(0, 2), {true}, 1}, 'argument 11 (wantMap)'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [0 1], zeros(0, 2), struct('a', 1), 1}, 'argument 11 (wantMap)'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [0 1], zeros(0, 2), @sin, 1}, 'argument 11 (wantMap)'
    {r.energyMap, 4, 1, 1, 1, [1 0 0 1], 1, 0, [0 1], zeros(0, 2), [], 1}, 'argument 11 (wantMap)'
  };
  for k = 1:size(moduleErrors, 1)
    try
      sketchscore(moduleErrors{k, 1}{:});
      error('test:noError', 'module call %d raised no error', k);
    catch err
      assert(strncmp(err.identifier, 'sketchscore:badArgument', 23), 'module call %d: id %s', ...
             k, err.identifier);
      assert(~isempty(strfind(err.message, moduleErrors{k, 2})), 'module call %d: %s', k, err.message);
    end
  end
  assert(isequal(before, r), 'a bad module call changed the responses');

  % orientShift may be nOrient (4), as in learning: every orientation of the
  % scale is tried, so the values are those of orientShift 2, which already
  % reaches all four; nOrient + 1 is refused (above).
  el = [1 0 0 1; 3 2 -1 1; 4 -3 3 1; 5 1 1 1];
  places = [8 9; 2 3; 16 18];
  [~, v4] = sketchscore(r.energyMap, 4, 1, 1, 4, el, ones(4, 1), zeros(4, 1), [0 1], places, false, 1);
  [~, v2] = sketchscore(r.energyMap, 4, 1, 1, 2, el, ones(4, 1), zeros(4, 1), [0 1], places, false, 1);
  assert(isequal(v4, v2) && any(v4(:) ~= 0), 'orientShift = nOrient: the values differ');

  % The maps as one sx-by-sy-by-nImage-by-nFilter array give every result
  % the cell gives; arrays of another shape or class are refused.
  for resp = {two, holes}
    E = resp{1}.energyMap;
    whole = cat(4, E{:});
    whole = reshape(whole, [size(E{1}), size(E)]);
    args = {4, 1, 1, 1, el, (1:4)', [0; 1; 0; 2], [1 3], places, true, 1};
    fromCells = cell(1, 6);
    fromArray = cell(1, 6);
    [fromCells{:}] = sketchscore(E, args{:});
    [fromArray{:}] = sketchscore(whole, args{:});
    assert(isequal(fromArray, fromCells), 'energies as one array: results differ from the cell''s');
  end
  badMaps = {zeros([16 18 1 size(E, 2) 2]), complex(whole), single(whole), zeros(16, 18, 0, size(E, 2)), ...
             int8(whole)};
  for k = 1:numel(badMaps)
    try
      sketchscore(badMaps{k}, args{:});
      error('test:noError', 'energy array %d raised no error', k);
    catch err
      assert(strcmp(err.identifier, 'sketchscore:badArgument') && ...
             ~isempty(strfind(err.message, 'sx-by-sy-by-nImage-by-nFilter array')), ...
             'energy array %d: %s (%s)', k, err.identifier, err.message);
    end
  end

  % Results that cannot fit are refused before they are made: from a few MB
  % of input, four K-by-nElem results of 46341 x 46340 doubles (64 GB).
  % Seen only where the machine has less than that in all.
  K = 46341;
  nE = 46340;
  if memoryTotal() < 4 * K * nE * 8
    el = [ones(nE, 1), zeros(nE, 2), ones(nE, 1)];
    try
      [~, ~, ~, ~, ~, ~] = sketchscore({1}, 1, 0, 0, 0, el, ones(nE, 1), zeros(nE, 1), [0 1], ...
                                       ones(K, 2), false, 1);
      error('test:noError', 'results of 64 GB were not refused');
    catch err
      assert(strcmp(err.identifier, 'sketchscore:outOfMemory'), 'results of 64 GB: id %s (%s)', ...
             err.identifier, err.message);
      assert(~isempty(regexp(err.message, 'needs \d+ bytes .* but \d+ bytes .* are available', 'once')), ...
             'results of 64 GB: %s', err.message);
    end
  end
end

function b = memoryTotal()
% MemTotal of /proc/meminfo in bytes; Inf where it is not known.
  b = Inf;
  fid = fopen('/proc/meminfo', 'r');
  if fid >= 0
    text = fread(fid, Inf, '*char')';
    fclose(fid);
    tok = regexp(text, 'MemTotal:\s*(\d+)\s*kB', 'tokens', 'once');
    if ~isempty(tok)
      b = str2double(tok{1}) * 1024;
    end
  end
end

function t = smallTemplate()
% A learned template on a small bank: elements of every kind, some near the
% frame's borders, positional filters too.
  imgs = zeros(13, 13, 4);
  for k = 1:4
    imgs(3:11, 6 + mod(k, 2), k) = 1;
    imgs(10, 3:10, k) = 1;
  end
  t = sketchlearn(imgs, 'nOrient', 4, 'halfSizes', 2, 'isoHalfSizes', 1, 'locShift', 1, ...
                  'orientShift', 1, 'numElements', 6, 'threshold', 0);
  assert(t.count >= 3, 'the fixture learned %d elements', t.count);
end
