/*
 * Out-of-line throws of CEx behind the index operators of both box classes.
 */
#include "lib/core/CBox3D.h"

#include "lib/core/CEx.h"

namespace NJIX {

void CBox3D::ThrowBadIndex() { throw CEx("Bad index when trying to read CBox3D value"); }

void CBox2D::ThrowBadIndex() { throw CEx("Bad index when trying to read CBox2D value"); }

}
