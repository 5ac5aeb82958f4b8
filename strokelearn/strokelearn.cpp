// Placeholder until the pursuit lands.
#include "mexhost.h"
extern "C" void mexFunction(int, mxArray *[], int, const mxArray *[]) {
    mexErrMsgIdAndTxt("strokelearn:notBuilt", "not built yet");
}
