#pragma once

#include "lib/core/CEx.h"

namespace NJIX {

// A file that is not a readable FBX file: broken structure, wrong magic or a version we do not
// read. The code is the FBX status it stands for (FbxStatus: invalid file or invalid file
// version), so the importer can report it.
class CExFbxFile : public CEx {
public:
  enum ECode { InvalidFileVersion = 6, InvalidFile = 7 };

  CExFbxFile(ECode code, const std::string& message) : CEx(message), m_Code(code) {}
  ECode GetCode() const { return m_Code; }

private:
  ECode m_Code;
};

} // namespace NJIX
