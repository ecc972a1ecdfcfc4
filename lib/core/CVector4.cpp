#include "lib/core/CVector4.h"
