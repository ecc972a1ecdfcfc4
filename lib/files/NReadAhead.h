#pragma once

#include "lib/core/CRef.h"
#include "lib/files/CTaskImportExport.h"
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
// is dropped first. Nothing for a path that does not name an OBJ file. With importParams (those
// of the import task that will load it), the same thread then builds the meshes that import would
// build from the read (CTaskImport::BuildAside), below no library.
// With paramsLater the thread waits, once it has planned, for BuildFor to give them (or for Take
// or Drop), so that a read may start before the parameters can be made.
void Start(const std::string& path, NGeo::UP_AXIS upAxis, const CRef& importParams = CRef(),
           bool paramsLater = false);

// Gives the read started with paramsLater the import parameters its meshes are built for; an
// empty handle builds nothing. Nothing when no such read waits.
void BuildFor(const CRef& importParams);

// When a read of `path` with that up axis was started, waits for it and, if it succeeded and the
// file is the one it read (same device, inode, size and modification time before and after the
// read), copies it into io and answers true. Any other case answers false and leaves io as it
// was. A read is taken at most once: the started one is gone after this call, whatever it answers.
// With the read comes, in plan when given, the import's plan of the mesh made from the read's
// points and polygons (CMeshUV::PlanImport), worked out on the same thread after the read.
// With the plan, in built when given, come the meshes built ahead, only when the params the read
// was started with equal importParams (the taking task's own); otherwise built is left empty.
bool Take(const std::string& path, NGeo::UP_AXIS upAxis, CMeshIO& io,
          std::shared_ptr<CMeshUV::SImportPlan>* plan = nullptr, const CVal* importParams = nullptr,
          std::shared_ptr<CTaskImport::SBuilt>* built = nullptr);

// Waits for a started read and forgets it.
void Drop();

namespace Testing {
// How many reads Take has handed over since the program started.
unsigned int Taken();
// How many of those came with their meshes built ahead.
unsigned int TakenBuilt();
// Waits until the started read (and build) has ended, keeping it for Take (a read started with
// paramsLater must have had BuildFor).
void Finish();
}

}
