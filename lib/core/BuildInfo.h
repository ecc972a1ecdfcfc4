#pragma once

// Identity of this build, shown in internal-error reports.
namespace NJIX::NBuildInfo {

// Compiler's build date, "Mmm dd yyyy" (day padded with a blank).
const char* Date();
// Compiler's build time, "hh:mm:ss".
const char* Time();
// Commit id of the sources (40 hex digits); 40 zeros outside a git checkout.
const char* CommitId();

}
