/*
 * Loads a file in two stages. Initialize reads all bytes into m_Bytes and checks the signature and
 * length; Import parses those bytes, turns away encrypted or incomplete documents and moves the
 * rest into the scene. m_Ready ties the stages together: it is set only at the end of a successful
 * Initialize, and Import refuses to run without it.
 */
#include "lib/io/fbx/FbxImporter.h"

#include "lib/io/fbx/CExFbxFile.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/NFbxBinary.h"

#include <fstream>
#include <new>

namespace NJIX {

FbxImporter* FbxImporter::Create(FbxManager* manager, const std::string& name) {
  return manager ? manager->AdoptImporter(std::make_unique<FbxImporter>(manager, name)) : nullptr;
}

void FbxImporter::Destroy() {
  if (m_Manager)
    m_Manager->DestroyImporter(this);
}

bool FbxImporter::Initialize(const std::string& path, int format, FbxIOSettings*) {
  // Everything from an earlier file is dropped first, so after a failed call the version is 0 and
  // Import cannot pick up old bytes.
  m_Ready = false;
  m_Bytes.clear();
  m_Version = 0;
  m_Status.Clear();
  if (format > 0) {
    m_Status.SetCode(FbxStatus::eInvalidParameter, "Only binary FBX files can be read.");
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    m_Status.SetCode(FbxStatus::eFailure, "The file '" + path + "' cannot be opened.");
    return false;
  }
  try {
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    // tellg gives -1 on failure, which becomes 0 here instead of a huge size_t. An empty file
    // reads its zero bytes successfully and is then turned away by the length check below.
    m_Bytes.resize(size > 0 ? std::size_t(size) : 0);
    if (!file.read(m_Bytes.data(), std::streamsize(m_Bytes.size()))) {
      m_Status.SetCode(FbxStatus::eFailure, "The file '" + path + "' cannot be read.");
      m_Bytes.clear();
      return false;
    }
  } catch (const std::bad_alloc&) {
    m_Status.SetCode(FbxStatus::eInsufficientMemory, "The file '" + path + "' is too large to read.");
    return false;
  }
  // The 4 bytes past the signature hold the version number, so they must be there before
  // ReadVersion is called.
  if (!NFbxBinary::IsBinaryFbx(m_Bytes) || m_Bytes.size() < NFbxBinary::Magic.size() + 4) {
    // The search only picks the message; both cases report eInvalidFile.
    const bool text = m_Bytes.find("FBXHeaderExtension") != std::string::npos;
    m_Status.SetCode(FbxStatus::eInvalidFile, text ? "'" + path + "' is a text FBX file; only binary FBX files are read."
                                                   : "'" + path + "' is not an FBX file.");
    m_Bytes.clear();
    return false;
  }
  m_Version = NFbxBinary::ReadVersion(m_Bytes);
  m_Ready = true;
  return true;
}

bool FbxImporter::Import(FbxScene* scene) {
  if (!scene || !m_Ready) {
    m_Status.SetCode(FbxStatus::eInvalidParameter, "No file was opened for import, or no scene was given.");
    return false;
  }
  try {
    CFbxDocument document = NFbxBinary::Read(m_Bytes);
    const CFbxValue* encryption = nullptr;
    // The pointer stays null when the header or its entry is absent, and the file then counts as
    // unencrypted; an absent header is caught by the loop below.
    if (const CFbxNode* header = document.m_Root.FindChild("FBXHeaderExtension"))
      encryption = header->ChildProp("EncryptionType");
    if (encryption && encryption->IsInteger() && encryption->AsInt() != 0) {
      // No password can open what we cannot decrypt.
      m_Status.SetCode(FbxStatus::ePasswordError, "The FBX file is encrypted; encrypted files cannot be read.");
      return false;
    }
    // Every writer puts these at the top; without one of them the file has lost its scene.
    for (const char* name : {"FBXHeaderExtension", "Definitions", "Objects", "Connections"})
      if (!document.m_Root.FindChild(name))
        throw CExFbxFile(CExFbxFile::InvalidFile,
                         std::string("The FBX file is damaged: its top-level record \"") + name + "\" is missing.");
    // The encryption pointer refers into the document, so it must not be used after this move.
    scene->ReadDocument(std::move(document));
  } catch (const CExFbxFile& error) {
    // The cast relies on both enums using the same numbers, so a code added or moved in one must
    // be matched in the other.
    m_Status.SetCode(FbxStatus::EStatusCode(error.GetCode()), error.Msg());
    return false;
  } catch (const CEx& error) {
    m_Status.SetCode(FbxStatus::eInvalidFile, "The FBX file is damaged: " + error.Msg());
    return false;
  } catch (const std::bad_alloc&) {
    m_Status.SetCode(FbxStatus::eInsufficientMemory, "Not enough memory to read the FBX file.");
    return false;
  }
  m_Status.Clear();
  return true;
}

} // namespace NJIX
