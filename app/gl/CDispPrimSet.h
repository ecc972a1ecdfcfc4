#pragma once

#include "app/gl/CVBO.h"
#include "lib/core/CVector3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NJIX {
class CBox2D;
}

// One batch of points, line segments or triangles drawn in a single call. Each corner has a 3D
// (XYZ) and a UV (UVW) position, so one set serves both views; optional per-corner normals,
// alternative per-corner colour arrays (colour sets) and per-primitive label lists (label sets) are
// chosen when drawing. Corners are flat in primitive order: triangle i uses corners 3i..3i+2, edge i
// 2i and 2i+1, point i corner i; the fillers keep every drawn array at count x valence corners.
// An indexed set holds vertices instead, and an index array names the vertex of each corner: then
// every drawn array holds one entry per vertex (see SetIndices).
//
// The arrays live on the CPU and are copied to GPU buffers when drawn: a buffer is uploaded again
// only when its array was handed out for writing since the last upload (Set... accessors), so a
// coordinate-only change re-uploads the UVW positions and nothing else. Sets are values: a copy
// takes every array and field, the change counter included, and makes its own GPU buffers.
// Under a software renderer the program may have draws read the CPU arrays themselves instead
// (SetClientArraysOnSoftware): there a buffer is a second copy in the same memory.
// UI thread; drawing needs the GL context current.
class CDispPrimSet {
public:
  enum PRIMTYPES : unsigned { PRIM_NONE = 0, PRIM_TRIANGLES = 1, PRIM_EDGES = 2, PRIM_VERTICES = 3 };
  // Bits of every draw call.
  enum DISPLAYMODES : unsigned {
    DM_DRAW = 0x1,        // an ordinary draw
    DM_UVW = 0x2,         // at the UVW positions instead of XYZ (positions and label anchors)
    DM_TEXCOORDS = 0x4,   // triangles: the UVW positions also as texture coordinates
    DM_LABELS = 0x8,      // the labels too
    DM_LABELS_ONLY = 0x10 // the labels only
  };
  // The draw list (0 to 11) a set plays in a displayed island; 0 outside the mesh display.
  using GLLISTTYPE = unsigned;
  // Colour-set or label-set index meaning none.
  static constexpr unsigned kNone = ~0u;

  // --- construction
  CDispPrimSet();
  CDispPrimSet(const CDispPrimSet& other);
  CDispPrimSet& operator=(const CDispPrimSet& other);
  virtual ~CDispPrimSet();

  // --- kind and count
  // Stores the three; each that differs from the stored value bumps the change counter.
  void Set(PRIMTYPES kind, GLLISTTYPE listType, unsigned count);
  unsigned GetPrimNB() const { return m_count; }
  PRIMTYPES GetPrimType() const { return m_kind; }
  GLLISTTYPE GetListType() const { return m_listType; }
  int GetChangeCounter() const { return m_changeCounter; }
  // Corners per primitive: 3, 2 or 1; CAppException for a set without a kind.
  unsigned Valence() const;

  // --- arrays (three floats per corner; one packed RGBA word per corner, red in the low byte;
  // one label per primitive). The Set forms mark the GPU copy stale.
  const CVBO<float>& GetXYZ() const { return m_xyz.Array(); }
  const CVBO<float>& GetUVW() const { return m_uvw.Array(); }
  const CVBO<float>& GetNormals() const { return m_normals.Array(); }
  CVBO<float>& SetXYZ() { return m_xyz.Touch(); }
  CVBO<float>& SetUVW() { return m_uvw.Touch(); }
  // Used only when not empty.
  CVBO<float>& SetNormals() { return m_normals.Touch(); }
  const std::vector<CVBO<unsigned>>& GetColourSets() const { return m_colourSets; }
  // Every colour set counts as changed.
  std::vector<CVBO<unsigned>>& SetColourSets();
  // Colour set k alone counts as changed; the vector grows to at least k + 1 sets.
  CVBO<unsigned>& SetColourSet(unsigned k);
  const std::vector<std::vector<std::string>>& GetLabelSets() const { return m_labelSets; }
  std::vector<std::vector<std::string>>& SetLabelSets() { return m_labelSets; }
  // Revisions of the arrays, stepped each time one is handed out for writing. Revisions are drawn
  // from one counter of the process, so that a revision names one content of one set: what was
  // made from a set (a GPU copy, a coarse copy of the faces) is known stale even when the set was
  // replaced by another one.
  std::uint64_t GetXYZRevision() const { return m_xyz.revision; }
  std::uint64_t GetUVWRevision() const { return m_uvw.revision; }
  std::uint64_t GetNormalsRevision() const { return m_normals.revision; }
  std::uint64_t GetColourSetRevision(unsigned k) const { return ColourRevision(k); }

  // Holds the XYZ and UVW arrays of `from` (a set of the same vertices) instead of arrays of its
  // own, until one of them is handed out for writing here; nothing changes where they are held
  // already. Sets sharing arrays are written on one thread at a time.
  void ShareXYZAndUVW(const CDispPrimSet& from);
  // Whether the set holds the XYZ and UVW arrays of `other` themselves.
  bool SharesXYZAndUVW(const CDispPrimSet& other) const
  {
    return m_xyz.store != nullptr && m_xyz.store == other.m_xyz.store && m_uvw.store == other.m_uvw.store;
  }
  // The XYZ and index arrays themselves, for a reader on another thread: the set writes its own
  // copies from then on while one is held (null for an array never written).
  std::shared_ptr<const CVBO<float>> HoldXYZ() const { return m_xyz.store; }
  std::shared_ptr<const CVBO<unsigned>> HoldIndices() const { return m_indices.store; }
  // Lets go of arrays held with `other`, leaving this set's empty: for a set about to take them
  // again, so that `other` writes its own in place.
  void DropSharedXYZAndUVW(const CDispPrimSet& other);

  // --- indexed sets
  // Corner k is drawn from vertex GetIndices()[k] of the arrays (count x valence entries, each
  // below the vertices the position arrays hold); with no indices corner k is vertex k. Indexed
  // triangles are always drawn flat-shaded: a triangle's normal and colour are those of its last
  // corner's vertex, and the other corners' normals and colours are not read.
  const CVBO<unsigned>& GetIndices() const { return m_indices.Array(); }
  CVBO<unsigned>& SetIndices() { return m_indices.Touch(); }
  std::uint64_t GetIndicesRevision() const { return m_indices.revision; }
  bool IsIndexed() const { return !m_indices.Array().empty(); }
  // The vertex of corner k.
  unsigned CornerVertex(std::size_t k) const { return IsIndexed() ? m_indices.Array()[k] : unsigned(k); }
  // The vertex a single colour or normal of triangle t is read from: the last corner's of an
  // indexed set (the one it is drawn with), else the first corner's.
  unsigned TriangleVertex(std::size_t t) const { return IsIndexed() ? m_indices.Array()[3 * t + 2] : unsigned(3 * t); }
  // With on, the colour sets of an indexed set hold one word per primitive rather than per
  // vertex: a draw with colours lays the corners out a chunk at a time (ids drawn seldom, such as
  // the edges' in the id pass, need no corners of their own held).
  void SetColoursPerPrimitive(bool on) { m_coloursPerPrimitive = on; }
  bool ColoursPerPrimitive() const { return m_coloursPerPrimitive; }
  // Uploads so far (each array counts once per upload); for the tests of the upload rule.
  unsigned GetUploadsNB() const { return m_uploads; }

  // --- where draws read the arrays
  // With on, draws under a software renderer (Mesa's llvmpipe or softpipe, a "Software
  // Rasterizer") read the CPU arrays as client arrays and make no buffer: such a renderer keeps a
  // buffer in main memory beside the array it was copied from, and reads either at the same speed.
  // Off (the default), every renderer draws from buffers. Process-wide; set before the first draw.
  static void SetClientArraysOnSoftware(bool on);
  // Whether draws in the current context read the CPU arrays (the renderer is asked at the first
  // draw after the setting changed).
  static bool DrawsFromClientArrays();
  // Whether a renderer of that name renders on the processor.
  static bool IsSoftwareRenderer(const std::string& renderer);

  // Whether each triangle's three corners hold one normal (or the set has no normals) and one word
  // of colour set `colours` (or that set is not drawn: an index out of range or an empty set).
  // Such triangles are drawn flat-shaded: each corner would give the same colour, so the picture
  // is the smooth one, at less setting-up per triangle. Known once per revision of the arrays.
  // Always true of an indexed triangle set, which is drawn flat by its layout.
  bool CornersAlike(unsigned colours);
  // How many times the arrays were looked through for CornersAlike; for the tests.
  unsigned GetAlikeScansNB() const { return m_alikeScans; }

  // --- geometry
  // The UVW array becomes an axis-aligned rectangle over the box at w = 0 (corners 0 (xmin, ymin),
  // 1 (xmax, ymin), 2 (xmax, ymax), 3 (xmin, ymax)): triangles 0 1 2 and 0 2 3, or the four sides
  // for edges; kind set, list type 0. Vertices: nothing changes. XYZ is left as it was.
  void SetRectangle2D(PRIMTYPES kind, const NJIX::CBox2D& box);
  // Where the label of primitive i sits, from the UVW positions when modes has DM_UVW: a vertex
  // itself; edge i at x P0 + (1 - x) P1 with x = 0.25 + 0.05 (i mod 10); a triangle at weights
  // staggered around its centroid, so that neighbouring labels do not sit on each other.
  NJIX::CVector3 LabelAnchor(unsigned i, unsigned modes) const;

  // --- drawing (GL context current)
  // The labels of label set `labels` when modes has DM_LABELS or DM_LABELS_ONLY, then, unless
  // DM_LABELS_ONLY, the primitives with colour set `colours`. An index out of range means no
  // colours (the current GL colour) or no labels. Nothing is drawn from a position array too short
  // for the primitives (a set of UV positions only, drawn at XYZ). CAppException for a set without
  // a kind.
  void Display(unsigned modes, unsigned colours, unsigned labels);
  void DisplayVertArray(unsigned modes, unsigned colours);
  void DisplayEdgeArray(unsigned modes, unsigned colours);
  void DisplayTriArray(unsigned modes, unsigned colours);
  // --- drawing a part: what a draw of the whole set puts inside a window rectangle
  // A rectangle of the window (pixels from the bottom left, [x0, x1) x [y0, y1)) under a
  // projection: the column-major product of the projection and model-view matrices, and the
  // viewport (x, y, width, height).
  struct SWindowClip {
    double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double viewport[4] = {0, 0, 1, 1};
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Triangles are filled by pixel centres (one sample a pixel, no smoothing): one whose corners'
    // box holds no pixel centre draws nothing.
    bool pixelCentres = false;
  };
  // How far the corners' window positions may lie from where GL puts them (its single precision,
  // its snapping to sub-pixels), in pixels.
  static constexpr double kCentreSlack = 1.0 / 32.0;
  // Pixels a point or a line may reach beyond its corners' positions: the widest points and lines
  // the views draw, rounded up.
  static constexpr double kClipMargin = 8.0;
  // The corners (ascending) of every primitive, in list order, whose corners at the positions of
  // `modes` lie within kClipMargin pixels of the rectangle, or one of which lies on or behind the
  // eye's plane (its footprint is then unbounded); with pixelCentres, but triangles whose box
  // (kCentreSlack wider) holds no pixel centre. Drawn alone, they put into the rectangle what the
  // whole set puts there. Any thread; the arrays are only read.
  void CornersReaching(const SWindowClip& clip, unsigned modes, std::vector<unsigned>& corners) const;
  // Draws the primitives of those corners only, in their order, as Display draws the set (without
  // labels).
  void DisplayCorners(unsigned modes, unsigned colours, const std::vector<unsigned>& corners);
  // Runs of consecutive corners: `first`, then `count` corners (whole primitives).
  struct SCornerRun {
    unsigned first = 0;
    unsigned count = 0;
  };
  // Draws the primitives of those runs only, in their order, as Display draws the set (without
  // labels); runs past the corners are cut to them.
  void DisplayCornerRuns(unsigned modes, unsigned colours, const std::vector<SCornerRun>& runs);
  void DisplayVertArrayText(unsigned modes, unsigned labels) const;
  void DisplayEdgeArrayText(unsigned modes, unsigned labels) const;
  void DisplayTriArrayText(unsigned modes, unsigned labels) const;

  // --- bitmap text (GLUT's 10-point Helvetica; GLUT must be initialised, else nothing is drawn
  // and widths are 0)
  static void* LabelFont();
  // Raster position (x, y, z), then each character of the text.
  static void DisplayBitmapString(float x, float y, float z, void* font, const char* text);
  // Sum of the character widths, in pixels.
  static unsigned BitmapStringWidth(void* font, const char* text);
  // 10 pixels, whatever the font.
  static unsigned BitmapStringHeight(void* font);

private:
  // One CPU array and its GPU buffer. The buffer is not copied: a copy uploads its own. The array
  // may be one that other sets hold too (ShareXYZAndUVW): handed out for writing, it becomes this
  // set's own first. A copy of a set holds arrays of its own.
  template <class T>
  struct CBuffer {
    CBuffer() = default;
    CBuffer(const CBuffer& other) : store(Own(other.store)), revision(other.revision) {}
    CBuffer& operator=(const CBuffer& other)
    {
      if (this != &other)
        store = Own(other.store);
      revision = other.revision;
      uploaded = ~std::uint64_t(0); // the GPU copy no longer matches, whatever the revisions say
      return *this;
    }
    const CVBO<T>& Array() const
    {
      static const CVBO<T> empty;
      return store ? *store : empty;
    }
    CVBO<T>& Touch()
    {
      revision = NextRevision();
      if (!store || store.use_count() > 1)
        store = Own(store);
      else
        // Another thread that held the array has let it go: its reads are over.
        std::atomic_thread_fence(std::memory_order_acquire);
      return *store;
    }
    // Holds the other buffer's array and revision: the same content under the same name.
    void ShareFrom(const CBuffer& other)
    {
      if (store == other.store && revision == other.revision)
        return;
      store = other.store;
      revision = other.revision;
    }
    static std::shared_ptr<CVBO<T>> Own(const std::shared_ptr<CVBO<T>>& from)
    {
      return from ? std::make_shared<CVBO<T>>(*from) : std::make_shared<CVBO<T>>();
    }
    std::shared_ptr<CVBO<T>> store;
    std::uint64_t revision = 0;
    unsigned id = 0;
    std::uint64_t uploaded = ~std::uint64_t(0);
  };
  struct CGpuColours {
    unsigned id = 0;
    std::uint64_t uploaded = ~std::uint64_t(0);
  };

  // `only`: the corners to draw (all when null).
  // `runs`: the runs of corners to draw instead (all when null).
  void DisplayArray(unsigned glMode, unsigned corners, unsigned modes, unsigned colours, bool triangles,
                    const std::vector<unsigned>* only = nullptr, const std::vector<SCornerRun>* runs = nullptr);
  // The draw call once the arrays are set: `entries` vertices of an indexed set, or the corners.
  void DrawCorners(unsigned glMode, unsigned corners, std::size_t entries, bool client,
                   const std::vector<unsigned>* only, const std::vector<SCornerRun>* runs);
  void DisplayText(unsigned modes, unsigned labels) const;
  // An indexed set with one colour word per primitive: corners laid out and drawn in chunks.
  void DisplayLaidOut(unsigned glMode, unsigned modes, unsigned colours);
  // Binds the buffer of `buffer` to `target`, uploading its array when it changed since the last
  // upload.
  template <class T>
  void Bind(CBuffer<T>& buffer, unsigned target);
  // The pointer a draw gives GL for the array: into its bound buffer, or the array itself.
  template <class T>
  const void* Source(CBuffer<T>& buffer, bool client, unsigned target);
  // Whether every index names one of `vertices` vertices (known once per revision).
  bool IndicesBelow(std::size_t vertices) const;
  bool BindColours(unsigned set);
  void ReleaseGpu();
  [[noreturn]] static void InternalError(int line);
  // A revision never handed out before (any thread).
  static std::uint64_t NextRevision();

  std::vector<CVBO<unsigned>> m_colourSets;
  std::vector<std::vector<std::string>> m_labelSets;
  CBuffer<float> m_xyz;
  CBuffer<float> m_uvw;
  CBuffer<float> m_normals;
  CBuffer<unsigned> m_indices;
  bool m_coloursPerPrimitive = false;
  // The largest index and the revision it is for.
  mutable std::uint64_t m_indicesChecked = ~std::uint64_t(0);
  mutable std::size_t m_indicesEnd = 0;
  GLLISTTYPE m_listType = 0;
  PRIMTYPES m_kind = PRIM_NONE;
  unsigned m_count = 0;
  int m_changeCounter = 0;
  std::uint64_t m_colourRevision = 0;
  // Per colour set, stamped by SetColourSet: the set's revision is the later of the two stamps.
  std::vector<std::uint64_t> m_setRevisions;
  std::uint64_t ColourRevision(unsigned set) const;
  std::vector<CGpuColours> m_gpuColours;
  unsigned m_uploads = 0;
  // CornersAlike's answers and the revisions they are for.
  struct SAlike {
    std::uint64_t revision = ~std::uint64_t(0);
    unsigned count = 0;
    bool alike = false;
  };
  SAlike m_normalsAlike;
  std::vector<SAlike> m_coloursAlike;
  unsigned m_alikeScans = 0;
};
