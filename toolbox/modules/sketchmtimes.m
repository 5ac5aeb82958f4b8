% SKETCHMTIMES  Matrix product summed in one fixed order (compiled module).
%   C = SKETCHMTIMES(A, B) returns A * B for an M-by-K matrix A and a
%   K-by-N matrix B (real, full, double), with every element summed in the
%   same order whatever the sizes, the machine or its BLAS:
%       C(i, j) = (...((0 + A(i,1)*B(1,j)) + A(i,2)*B(2,j)) + ...) + A(i,K)*B(K,j)
%   each multiply and each add rounded on its own (no fused multiply-add).
%   So row i of C depends only on row i of A and on B: a product of 7 rows
%   and of 3 give the same bits for the rows they share, on one thread or
%   many, with OpenBLAS, the reference BLAS or MKL. A BLAS product (A * B)
%   splits and reorders its sums by size, thread count and processor, and
%   may differ from this in the last bit.
%
%   The toolbox's read-out (SKETCHTRAIN, SKETCHCLASSIFY) forms its products
%   and sums with it, so that models and scores are the same on every
%   engine, block size and machine. A fixed-order sum of a column x is
%   SKETCHMTIMES(ONES(1, NUMEL(x)), x); a dot product SKETCHMTIMES(a', b).
%
%   Arguments:
%     A  M-by-K real full double matrix.
%     B  K-by-N real full double matrix; K may be 0 (C is then zeros).
%
%   Cost: M*K*N multiplies and adds; large products are split by rows over
%   the threads (OMP_NUM_THREADS, read at every call; unset, up to 4), which
%   changes no bit. Several times a tuned BLAS for large products, and the
%   same for the small ones of a read-out.
%
%   Errors: sketchmtimes:badArgument (not a real full double matrix, inner
%   sizes that disagree, a result of 2^31 or more elements),
%   sketchmtimes:badArgumentCount, sketchmtimes:outOfMemory.
%
%   Example:
%     a = [1 2^-53 2^-53];
%     sketchmtimes(a, [1; 1; 1]) == 1     % true: (1 + 2^-53) + 2^-53, in order
%     c = sketchmtimes(magic(4), eye(4)); % magic(4), exactly
%
%   See also: mtimes, sketchtrain, sketchclassify.
