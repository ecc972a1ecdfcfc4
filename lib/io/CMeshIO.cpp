/*
 * Copies, assigns and frees the combined mesh object, handling the shared base data before the
 * format parts; self-assignment changes nothing.
 */
#include "lib/io/CMeshIO.h"

namespace NJIX {

CMeshIO::CMeshIO(const CMeshIO& other) : CMeshIOBase(other), CMeshIOFBX(other), CMeshIOOBJ(other) {}

CMeshIO& CMeshIO::operator=(const CMeshIO& other) {
  if (this != &other) {
    CMeshIOBase::operator=(other);
    CMeshIOFBX::operator=(other);
  }
  return *this;
}

CMeshIO::~CMeshIO() = default;

void CMeshIO::FreeData() {
  CMeshIOBase::FreeClassData();
  CMeshIOFBX::FreeClassData();
}

}
