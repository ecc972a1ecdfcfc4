#pragma once

// File helpers of the table-printing benchmarks.

#include "tests/lib/XzFiles.h"

namespace NBenchFiles {

using NXzFiles::Decompress;

}
