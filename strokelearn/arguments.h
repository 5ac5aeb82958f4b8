// arguments.h - the argument checks of a strokelearn call.
//
// checkArguments runs before the entry reads, allocates or writes anything. It
// returns when the 32 arguments are a call the pursuit can run; otherwise it
// raises a host error and does not return:
//   strokelearn:badArgumentCount  not exactly 32 inputs;
//   strokelearn:badArgument       an argument of the wrong class, too small, or
//                                 with a value the pursuit cannot work with;
//   strokelearn:sharedStorage     an array the call writes in place shares
//                                 storage with another array of the call;
//   strokelearn:outOfMemory       the checks themselves ran out of memory.
// The message names the argument by number and role (cell elements by their
// 1-based linear index), what was expected and what came.
#ifndef STROKELEARN_ARGUMENTS_H
#define STROKELEARN_ARGUMENTS_H

#include "mexhost.h"

void checkArguments(int nlhs, int nrhs, const mxArray *prhs[]);

#endif  // STROKELEARN_ARGUMENTS_H
