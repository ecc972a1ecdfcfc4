// Compiled into every program that links the library (an interface source of njix), so the
// automatic seam pipeline is installed behind the selection task's "Auto" source before main runs,
// even though no code of the program names this layer: a static archive would otherwise leave the
// pipeline's objects out of the link.
#include "lib/seams/NAutoSelect.h"

namespace {

const bool kAutoSelectInstalled = (NJIX::NAutoSelect::Install(), true);

}
