#pragma once

#include "lib/io/CMeshIOBase.h"
#include "lib/io/CMeshIOFBX.h"
#include "lib/io/CMeshIOOBJ.h"

namespace NJIX {

// The library's mesh IO object: one shared CMeshIOBase that every reader fills and every writer
// reads. The library owns one and keeps in it the data of the last successful load; the export
// task works on a copy.
class CMeshIO : public CMeshIOFBX, public CMeshIOOBJ {
public:
  CMeshIO() = default;
  // The shared base data is copied once, then each format part (the kept FBX scene as a deep
  // clone).
  CMeshIO(const CMeshIO& other);
  CMeshIO& operator=(const CMeshIO& other);
  ~CMeshIO() override;

  // Frees the base data and what each format part keeps.
  void FreeData() override;
};

}
