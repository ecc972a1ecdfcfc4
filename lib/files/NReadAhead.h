#pragma once

#include "lib/geometry/GeoTools.h"
#include "lib/io/CMeshIO.h"
#include "lib/mesh/CMeshUV.h"

#include <memory>
#include <string>

namespace NJIX::NReadAhead {

// An OBJ file named at start-up is read on a thread of its own while the program builds its
// windows; the import task takes that read instead of reading the file again. Only plain data
// is filled there (a CMeshIO of its own), never the library.

// Starts reading `path` as the import reads an OBJ file with that up axis; a read already started
// is dropped first. Nothing for a path that does not name an OBJ file.
void Start(const std::string& path, NGeo::UP_AXIS upAxis);

// When a read of `path` with that up axis was started, waits for it and, if it succeeded and the
// file is the one it read (same device, inode, size and modification time before and after the
// read), copies it into io and answers true. Any other case answers false and leaves io as it
// was. A read is taken at most once: the started one is gone after this call, whatever it answers.
// With the read comes, in plan when given, the import's plan of the mesh made from the read's
// points and polygons (CMeshUV::PlanImport), worked out on the same thread after the read.
bool Take(const std::string& path, NGeo::UP_AXIS upAxis, CMeshIO& io,
          std::shared_ptr<CMeshUV::SImportPlan>* plan = nullptr);

// Waits for a started read and forgets it.
void Drop();

namespace Testing {
// How many reads Take has handed over since the program started.
unsigned int Taken();
}

}
