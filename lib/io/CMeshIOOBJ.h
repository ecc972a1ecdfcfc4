#pragma once

#include "lib/core/CBox3D.h"
#include "lib/core/CMVector.h"
#include "lib/core/NMiscTools.h"
#include "lib/io/CMeshIOBase.h"
#include "lib/core/CRef.h"
#include "lib/geometry/GeoTools.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace NJIX {

// The OBJ reader and writers over the shared mesh IO data. Besides the standard statements, the
// files carry the system's own comment lines: a UV set's properties tree as a property block
// ("#JIXPROPERTIES_03 {" ... "#JIXPROPERTIES_03 }", the one-line "#JIXPROPERTIES_02 " form is
// still read), section brackets and error-vertex lists.
//
// Numbers are read and written in the "C" form without touching the process locale, and the reader
// keeps no state outside the call (no shared tokenizer), so a read may run on a worker thread. The
// property values it creates are value-tree nodes and follow the tree's one-thread rule. A large
// file is read in blocks of lines on worker threads of its own (plain numbers and faces only; the
// rest line by line on the calling thread), with the same data, messages and line numbers.
class CMeshIOOBJ : public virtual CMeshIOBase {
public:
  // One face node as written in the file: 1-based indices, negative ones counting back from the
  // end of what was read so far, 0 for none.
  struct SNodeVTNID {
    // Node layouts; the first node of a face line decides for the whole line.
    enum EFORMAT : int {
      FORMAT_V_VT_VN = 0,   // "v/vt/vn"
      FORMAT_V_VN = 1,      // "v//vn"
      FORMAT_V_VT = 2,      // "v/vt"
      FORMAT_V = 3,         // "v"
      FORMAT_UNSUPPORTED = 5 // more than two slashes
    };

    int m_V = 0;
    int m_VT = 0;
    int m_VN = 0;

    // Layout of a face line from its first node (after the leading 'f' and blanks); an empty line
    // or one without node gives FORMAT_V.
    static EFORMAT DetectFormat(const std::string& line);
    // Zeroes the node and reads one node text in the layout, as scanf would: fields that cannot be
    // read, and those after them, stay 0; a number that does not fit an int is not read. Answers
    // the number of fields read (0 for FORMAT_UNSUPPORTED).
    int Read(const char* text, EFORMAT format);
  };
  using CNodes = CMVector<4u, SNodeVTNID>;

  // Where and why the last read stopped.
  struct SReadReport {
    // The answer of LoadOBJFile.
    int m_Code = 0;
    // 1-based line of the statement that ended the read (its first line when joined); 0 for none.
    std::size_t m_Line = 0;
    // Text for the user; empty after a successful read.
    std::string m_Message;
  };

  // Chunk length of the property block lines the writer uses.
  static constexpr unsigned PropertyChunkLength = 100;

  ~CMeshIOOBJ() override = default;

  // --- reading
  // Replaces the IO data by the file's (FreeData first), converting positions and normals from
  // upAxis to y-up, and remembers upAxis for the writer. Answers 0 read; 1 the file cannot be
  // opened or read (data empty); 2 / 3 / 4 a face index outside the positions / UVWs / normals read
  // so far, or one that does not fit an int (position index 0 included), and 2 also for a face
  // without corner; 5 a face whose first node has more than two slashes; 8 a position or texture
  // coordinate that is not finite (infinite, NaN, or too large for a double). With codes 2 to 5
  // and 8 the data holds what was read before the failing line. The
  // property text goes through the tree's reader, whose errors (CEx family) reach the caller.
  // When report is given it receives the code, the line and a message.
  int LoadOBJFile(const char* path, NGeo::UP_AXIS upAxis, SReadReport* report = nullptr);
  // Reads the lines after an opening "#JIXPROPERTIES_03 {" up to and including the closing line and
  // answers the value they hold. A block that ends without closing line (end of the stream, or a
  // line that is not a property line, which is left unread) answers a value of type "none".
  static CRef ReadProperties(std::istream& stream);
  // Cuts a face line ("f " then nodes separated by blanks or tabs) into its nodes, read with the
  // layout. Always answers 1.
  static int SplitOBJLineToVertexVector(const std::string& line, CNodes& nodes, SNodeVTNID::EFORMAT format);

  // --- writing: the whole text is built in memory, written to a temporary file beside the target
  // and renamed over it, so a failure never leaves a partial or truncated file.
  // The mesh with UV set s, its name statements, its property block (when its properties are a
  // table) and the error-vertex lists; positions and normals converted back to the up axis of the
  // last read; numbers in the shortest text that reads back to the same double. Answers 0 written, 3 when the file cannot be
  // written (why in `failure` when given: a read-only file or a full disk). CCodeEx when s is not below
  // the set count.
  int SaveToObjFile(const char* path, unsigned long s, NJIXTools::EWriteFailure* failure = nullptr) const;
  // UV set s as a flat mesh whose vertices are its UVWs (20 significant digits), with a quad for
  // the cropping box when none of its bounds is NaN. s must be a valid set index (CCodeEx
  // otherwise). Answers 0 or 3 as SaveToObjFile.
  int SaveToObjFileUVin3DSpace(const char* path, CBox2D croppingBox, unsigned long s,
                               NJIXTools::EWriteFailure* failure = nullptr) const;
  // The property block text of a value: the opening line, then the value's text form (doubles with
  // 17 significant digits, so they read back exactly) cut into lines of at most chunkLength
  // characters after the keyword ((length / chunkLength) + 1 of them), then the closing line.
  static std::string WriteProperties(CRef value, unsigned chunkLength);

  // The header comment line (without '#' and line feed): program version and build date and time.
  static std::string HeaderText();
};

}
