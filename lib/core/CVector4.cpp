#include "lib/CVector4.h"
