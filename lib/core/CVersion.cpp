#include "lib/core/CVersion.h"

// CVersion and CHash are defined inline in the header: stamps are stepped on
// every write of the value tree.
