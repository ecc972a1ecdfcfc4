#pragma once

#include "lib/core/CVector2.h"
#include "lib/core/CVector3.h"
#include "lib/flatten/CFastVector.h"

// A growable array of vertex data (float positions, packed RGBA colours) with the growth rule of
// NJIX::CFastVector. The display sets keep their arrays in it and copy them to GPU buffers.
template <class T>
class CVBO : public NJIX::CFastVector<T>
{
public:
  // --- filling (positions: three floats per point)
  // Appends x, y, z.
  void Push(const NJIX::CVector3& p)
  {
    this->push_back(T(p.x));
    this->push_back(T(p.y));
    this->push_back(T(p.z));
  }
  // Appends x, y and 0.
  void Push(const NJIX::CVector2& p)
  {
    this->push_back(T(p.x));
    this->push_back(T(p.y));
    this->push_back(T(0));
  }
};
