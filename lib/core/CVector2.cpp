#include "lib/CVector2.h"
