#pragma once

// Names of the primitive kinds and of the working-set filters, shared by the
// library and the application. Each constant has internal linkage: every unit
// that includes this header builds its own copy during its static
// initialisation, before the unit's own later static objects, so they are safe
// to use from those.

#include <string>

namespace NJIX {

// Kind of mesh primitive a parameter, a map or a selection talks about.
// Plain enumeration stored as 32 bits; values outside 0..6 read as "Default".
enum PRIMTYPES : int {
  PRIMTYPE_DEFAULT = 0,
  PRIMTYPE_VERT = 1,
  PRIMTYPE_EDGE = 2,
  PRIMTYPE_TRI = 3,
  PRIMTYPE_POLY = 4,
  PRIMTYPE_ISLAND = 5,
  PRIMTYPE_ISLAND_GROUP = 6,
};

// Primitive kinds (the values 0 to 6 of PRIMTYPES in order).
static const std::string sPRIMTYPE_DEFAULT = "Default";
static const std::string sPRIMTYPE_VERT = "Vertex";
static const std::string sPRIMTYPE_EDGE = "Edge";
static const std::string sPRIMTYPE_TRI = "Triangle";
static const std::string sPRIMTYPE_POLY = "Polygon";
static const std::string sPRIMTYPE_ISLAND = "Island";
static const std::string sPRIMTYPE_ISLAND_GROUP = "IslandGroup";

// Working sets, the names of the working-set bits of NJIX::IWS.
static const std::string sWORKING_SET_VISIBLE = "Visible";
static const std::string sWORKING_SET_SELECTED = "Selected";
static const std::string sWORKING_SET_FLAT = "Flat";
static const std::string sWORKING_SET_NOTFLAT = "NotFlat";
static const std::string sWORKING_SET_LOCKED = "Locked";
static const std::string sWORKING_SET_UNLOCKED = "UnLocked";

}  // namespace NJIX
