#pragma once

// Stage marks for measuring where a launch or a load spends its time. Off unless the environment
// variable TALVO_STAGE_TIMES is set; then every mark writes one line to standard error:
//   stage <ms> <name>
// where <ms> counts from TALVO_STAGE_T0 (seconds since the epoch, as a launcher saw the start) when
// that is given, else from the first mark. Safe from any thread; costs one atomic read when off.
namespace NJIX::NStageClock {

bool Enabled();
void Mark(const char* name);

}
