/*
 * Checks how the mapping and reference modes of a layer element are read from the names stored in
 * its record. The first test hands small UV records straight to ReadRecord and compares the
 * resulting modes, the spelling written back or the error text. The second takes the same kind of
 * misspelling through a whole file: a mesh is saved, the saved file is parsed, one name is
 * changed, and the result is written out and loaded through CMeshIO.
 */
#include "lib/io/fbx/FbxLayerElement.h"

#include "lib/io/CMeshIO.h"
#include "lib/io/fbx/FbxExporter.h"
#include "lib/io/fbx/FbxManager.h"
#include "lib/io/fbx/NFbxBinary.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace NJIX;

namespace {

// A UV element record with the given mapping and reference fields (null: left out).
CFbxNode UVRecord(const CFbxValue* mapping, const CFbxValue* reference) {
  CFbxNode record("LayerElementUV", {CFbxValue::Int32(0)});
  record.AddChild("Version", {CFbxValue::Int32(101)});
  record.AddChild("Name", {CFbxValue::String("uv")});
  // A null pointer leaves the field out altogether, which is how the case with default modes is
  // built; an empty string is a different case and is refused.
  if (mapping)
    record.AddChild("MappingInformationType", {*mapping});
  if (reference)
    record.AddChild("ReferenceInformationType", {*reference});
  // Six numbers make three UV pairs, and the indices 0 to 2 all point at one of them, so the two
  // mode fields are what a refused record is refused for.
  record.AddChild("UV", {CFbxValue::DoubleArray({0, 0, 1, 0, 1, 1})});
  record.AddChild("UVIndex", {CFbxValue::Int32Array({0, 1, 2})});
  return record;
}

} // namespace

// Every spelling files use is read, a missing field has its default, and a field that names no
// mode we know (a damaged byte, another type) is refused with the element and the name.
TEST(FbxLayerElementTest, MappingAndReferenceNamesAreReadOrRefused) {
  // One row of the table. An empty optional means the field is absent from the record. The two
  // expected modes are compared only when refusedName is null, so refused rows leave them as {}.
  struct SCase {
    const char* what;
    std::optional<CFbxValue> mapping, reference;
    FbxLayerElement::EMappingMode expectMapping;
    FbxLayerElement::EReferenceMode expectReference;
    const char* refusedName;  // in the message; null when read
  };
  const auto text = [](const char* value) { return std::optional<CFbxValue>(CFbxValue::String(value)); };
  // Three spellings (ByVertice, ByVertex, ByControlPoint) lead to the same mode, while Index and
  // IndexToDirect stay apart. The last two rows hold a value of the wrong type: raw bytes are
  // refused even though they spell a valid name.
  const std::vector<SCase> cases = {
      {"by corner", text("ByPolygonVertex"), text("IndexToDirect"), FbxLayerElement::eByPolygonVertex,
       FbxLayerElement::eIndexToDirect, nullptr},
      {"by vertice", text("ByVertice"), text("Direct"), FbxLayerElement::eByControlPoint, FbxLayerElement::eDirect,
       nullptr},
      {"by vertex", text("ByVertex"), text("Index"), FbxLayerElement::eByControlPoint, FbxLayerElement::eIndex, nullptr},
      {"by control point", text("ByControlPoint"), text("Direct"), FbxLayerElement::eByControlPoint,
       FbxLayerElement::eDirect, nullptr},
      {"by polygon", text("ByPolygon"), text("Direct"), FbxLayerElement::eByPolygon, FbxLayerElement::eDirect, nullptr},
      {"by edge", text("ByEdge"), text("Direct"), FbxLayerElement::eByEdge, FbxLayerElement::eDirect, nullptr},
      {"all same", text("AllSame"), text("Direct"), FbxLayerElement::eAllSame, FbxLayerElement::eDirect, nullptr},
      {"no mapping", text("NoMappingInformation"), text("Direct"), FbxLayerElement::eNone, FbxLayerElement::eDirect,
       nullptr},
      {"fields left out", std::nullopt, std::nullopt, FbxLayerElement::eNone, FbxLayerElement::eDirect, nullptr},
      {"mapping misspelt", text("ByPolygonVeetex"), text("IndexToDirect"), {}, {}, "ByPolygonVeetex"},
      {"reference misspelt", text("ByPolygonVertex"), text("IndexToDirekt"), {}, {}, "IndexToDirekt"},
      {"mapping in another case", text("bypolygonvertex"), text("IndexToDirect"), {}, {}, "bypolygonvertex"},
      {"empty mapping", text(""), text("Direct"), {}, {}, "MappingInformationType \"\""},
      {"mapping as a number", CFbxValue::Int32(2), text("Direct"), {}, {}, "MappingInformationType"},
      {"reference as raw bytes", text("ByPolygon"), CFbxValue::Raw("Direct"), {}, {}, "ReferenceInformationType"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CFbxNode record = UVRecord(c.mapping ? &*c.mapping : nullptr, c.reference ? &*c.reference : nullptr);
    FbxLayerElementUV element;
    if (!c.refusedName) {
      ASSERT_NO_THROW(element.ReadRecord(record));
      EXPECT_EQ(element.GetMappingMode(), c.expectMapping);
      EXPECT_EQ(element.GetReferenceMode(), c.expectReference);
      // The file's own spelling is written back.
      const CFbxNode written = element.WriteRecord(0);
      // The mode alone can't give this back: ByVertice is read as eByControlPoint but must be
      // written as ByVertice again. A field that was absent has no spelling to compare.
      if (c.mapping) {
        EXPECT_EQ(*written.ChildProp("MappingInformationType"), *c.mapping);
      }
      continue;
    }
    // Without the ADD_FAILURE a record that is wrongly accepted would pass unnoticed, since the
    // checks on the message run only in the handler.
    try {
      element.ReadRecord(record);
      ADD_FAILURE() << "read without error";
    } catch (const CEx& error) {
      EXPECT_NE(error.Msg().find(c.refusedName), std::string::npos) << error.Msg();
      EXPECT_NE(error.Msg().find("LayerElementUV 'uv'"), std::string::npos) << error.Msg();
    }
  }
}

// A file whose UV layer names an unknown mapping is refused as damaged, naming it; nothing is kept.
TEST(FbxLayerElementTest, FileWithAnUnknownMappingIsRefusedAsDamaged) {
  CMeshIO io;
  io.m_Positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  io.m_Polygons = {{0, 1, 2}};
  io.CreateUVSet("uv");
  io.CopyXYZToUVW(0);
  // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
  // and not a pointer to a literal.
  char folder[] = "/tmp/talvo_fbxlayer_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string good = std::string(folder) + "/good.fbx", bad = std::string(folder) + "/bad.fbx";
  ASSERT_EQ(io.SaveToFBXFile(good, CMeshIOFBX::CFBXSaveOptions()), 0);
  // The name is changed in the parsed document and not in the bytes, so the writer lays out a
  // well-formed file whose one oddity is the unknown mapping.
  CFbxDocument document = NFbxBinary::Read(NFbxTestTools::ReadFile(good));
  CFbxNode* uv = nullptr;
  for (CFbxNode& object : document.m_Root.FindChild("Objects")->m_Children)
    if (object.m_Name == "Geometry")
      uv = object.FindChild("LayerElementUV");
  ASSERT_NE(uv, nullptr);
  uv->SetChild("MappingInformationType", {CFbxValue::String("ByPolygonVeetex")});
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before it is loaded below.
  std::ofstream(bad, std::ios::binary) << NFbxBinary::Write(document);

  CMeshIO back;
  // Loading the unchanged file first shows that the changed name is what the second load refuses.
  // Both loads use the same object, so the null kept scene below also means that nothing of the
  // good file's scene remains.
  ASSERT_EQ(back.LoadFBXFile(good, false), 0);
  std::string message;
  EXPECT_EQ(back.LoadFBXFile(bad, false, &message), 8);
  EXPECT_NE(message.find("The FBX file is damaged"), std::string::npos) << message;
  EXPECT_NE(message.find("ByPolygonVeetex"), std::string::npos) << message;
  EXPECT_EQ(back.GetKeptScene(), nullptr);
  std::remove(good.c_str());
  std::remove(bad.c_str());
  // rmdir removes only an empty folder, so both files have to go first.
  rmdir(folder);
}
