#include "lib/core/CVector2.h"
