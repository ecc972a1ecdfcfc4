/*
 * Keeps a batch of primitives in CPU arrays and draws it with fixed-function OpenGL, either from
 * buffers refreshed on demand or straight from the arrays. A write accessor stamps its array with
 * a fresh revision; a draw from buffers compares that stamp with the one kept at the last upload,
 * so an unchanged array is not sent again. Display draws labels first, then goes through
 * DisplayArray, which checks array sizes, sets the GL pointers and hands over to DrawCorners. The
 * results of scanning indices, normals and colours are cached under the same revisions, so an
 * array has to be fetched through its Set accessor for each round of changes.
 */
#include "app/gl/CDispPrimSet.h"

#include "app/base/CAppException.h"
#include "lib/core/CBox3D.h"
#include "lib/core/NParallel.h"

// Has to precede the first GL header: glext.h declares functions such as glGenBuffers and
// glBufferData only when this is defined, and freeglut.h already pulls in gl.h.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// The three floats of corner k.
NJIX::CVector3 Corner(const CVBO<float>& positions, unsigned k)
{
  return NJIX::CVector3(positions[3 * k], positions[3 * k + 1], positions[3 * k + 2]);
}

bool GlutReady()
{
  // freeglut answers this query even before glutInit, whereas its bitmap font calls treat a
  // missing glutInit as a fatal error. The text functions therefore ask here first.
  return glutGet(GLUT_INIT_STATE) != 0;
}

// The client-array setting and, once asked, whether the renderer draws on the processor: 0 not
// asked, 1 no, 2 yes.
std::atomic<bool> clientArraysOnSoftware{false};
std::atomic<int> softwareRenderer{0};

}

CDispPrimSet::CDispPrimSet() = default;

// Buffer names, the upload count and the cached scans are left at their defaults. Copying a buffer
// name would make two sets delete the same buffer. The revisions can be carried over because the
// copy holds the same content, and its next write takes a new number.
CDispPrimSet::CDispPrimSet(const CDispPrimSet& other)
    : m_colourSets(other.m_colourSets), m_labelSets(other.m_labelSets), m_xyz(other.m_xyz), m_uvw(other.m_uvw),
      m_normals(other.m_normals), m_indices(other.m_indices), m_coloursPerPrimitive(other.m_coloursPerPrimitive),
      m_listType(other.m_listType), m_kind(other.m_kind), m_count(other.m_count),
      m_changeCounter(other.m_changeCounter), m_colourRevision(other.m_colourRevision),
      m_setRevisions(other.m_setRevisions)
{
}

CDispPrimSet& CDispPrimSet::operator=(const CDispPrimSet& other)
{
  // Assigning a set to itself would change no data, yet it would mark the GPU copies stale and
  // force new uploads.
  if (this == &other)
    return *this;
  m_colourSets = other.m_colourSets;
  m_labelSets = other.m_labelSets;
  m_xyz = other.m_xyz;
  m_uvw = other.m_uvw;
  m_normals = other.m_normals;
  m_indices = other.m_indices;
  m_coloursPerPrimitive = other.m_coloursPerPrimitive;
  m_listType = other.m_listType;
  m_kind = other.m_kind;
  m_count = other.m_count;
  m_changeCounter = other.m_changeCounter;
  m_colourRevision = other.m_colourRevision;
  m_setRevisions = other.m_setRevisions;
  // This set keeps its own colour buffers, whose content now belongs to the replaced arrays. The
  // all-ones stamp forces an upload at the next use; the four CBuffer members do the same in their
  // own assignment.
  for (CGpuColours& colours : m_gpuColours)
    colours.uploaded = ~std::uint64_t(0);
  return *this;
}

void CDispPrimSet::ShareXYZAndUVW(const CDispPrimSet& from)
{
  // The source's revision comes along with its array, so a buffer here that was already uploaded
  // at that revision is not uploaded again.
  m_xyz.ShareFrom(from.m_xyz);
  m_uvw.ShareFrom(from.m_uvw);
}

void CDispPrimSet::DropSharedXYZAndUVW(const CDispPrimSet& other)
{
  // The two arrays are judged separately, so one that this set has meanwhile made its own is kept.
  for (auto [mine, theirs] : {std::pair{&m_xyz, &other.m_xyz}, std::pair{&m_uvw, &other.m_uvw}})
    if (mine->store != nullptr && mine->store == theirs->store) {
      mine->store.reset();
      // The array has just become empty, so it needs a new name: under the old revision a GPU copy
      // or other derived data would still pass as current.
      mine->revision = NextRevision();
    }
}

CDispPrimSet::~CDispPrimSet()
{
  ReleaseGpu();
}

void CDispPrimSet::ReleaseGpu()
{
  // Buffers exist only once the set was drawn, that is with a context; the views share one
  // context that outlives every drawn set.
  std::vector<GLuint> ids;
  // An id of 0 means no buffer was ever made. A set that was never drawn therefore collects
  // nothing and makes no GL call, so it can be destroyed without a context.
  for (const unsigned id : {m_xyz.id, m_uvw.id, m_normals.id, m_indices.id})
    if (id != 0)
      ids.push_back(id);
  for (const CGpuColours& colours : m_gpuColours)
    if (colours.id != 0)
      ids.push_back(colours.id);
  if (!ids.empty())
    glDeleteBuffers(GLsizei(ids.size()), ids.data());
}

std::uint64_t CDispPrimSet::NextRevision()
{
  static std::atomic<std::uint64_t> last{0};
  // Only uniqueness matters here, not the order of other memory accesses, so relaxed ordering is
  // enough. Adding 1 makes the first revision 1, which leaves 0 for arrays that were never handed
  // out for writing.
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CDispPrimSet::SetClientArraysOnSoftware(bool on)
{
  clientArraysOnSoftware = on;
  // Forgets the cached answer, so that the next draw with the setting on asks the renderer again.
  softwareRenderer = 0;
}

bool CDispPrimSet::IsSoftwareRenderer(const std::string& renderer)
{
  // The names are searched for as case-sensitive substrings, because a renderer string usually
  // carries more text, such as a version, around the name.
  for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (renderer.find(name) != std::string::npos)
      return true;
  return false;
}

bool CDispPrimSet::DrawsFromClientArrays()
{
  if (!clientArraysOnSoftware)
    return false;
  if (softwareRenderer == 0) {
    const GLubyte* name = glGetString(GL_RENDERER);
    if (name == nullptr)
      return false; // no context yet: ask again at the next draw
    // The answer holds for the whole process: contexts made later are taken to have the same
    // renderer until SetClientArraysOnSoftware resets it.
    softwareRenderer = IsSoftwareRenderer(reinterpret_cast<const char*>(name)) ? 2 : 1;
  }
  return softwareRenderer == 2;
}

void CDispPrimSet::InternalError(int line)
{
  throw CAppException("src/CDispPrimSet", line, "linux");
}

void CDispPrimSet::Set(PRIMTYPES kind, GLLISTTYPE listType, unsigned count)
{
  // The comparisons have to come before the fields are overwritten. The counter rises by 0 to 3:
  // going from 10 triangles to 12 edges with the same list type adds 2.
  m_changeCounter += int(kind != m_kind) + int(listType != m_listType) + int(count != m_count);
  m_kind = kind;
  m_listType = listType;
  m_count = count;
}

unsigned CDispPrimSet::Valence() const
{
  switch (m_kind) {
  case PRIM_TRIANGLES:
    return 3;
  case PRIM_EDGES:
    return 2;
  case PRIM_VERTICES:
    return 1;
  default:
    // InternalError does not return, so this branch needs no value.
    InternalError(__LINE__);
  }
}

std::vector<CVBO<unsigned>>& CDispPrimSet::SetColourSets()
{
  // The stamp is taken when the reference is handed out, not when something is written through it.
  // Changes made through a reference kept past a draw would not reach the GPU, so fetch it anew
  // for each round of changes.
  m_colourRevision = NextRevision();
  return m_colourSets;
}

CVBO<unsigned>& CDispPrimSet::SetColourSet(unsigned k)
{
  // Growing the vector can move the sets, which invalidates references to other colour sets
  // obtained earlier. Sets created in between stay empty, and drawing treats an empty set as no
  // colours.
  if (m_colourSets.size() <= k)
    m_colourSets.resize(k + 1);
  if (m_setRevisions.size() <= k)
    m_setRevisions.resize(k + 1, 0);
  m_setRevisions[k] = NextRevision();
  return m_colourSets[k];
}

std::uint64_t CDispPrimSet::ColourRevision(unsigned set) const
{
  // Both stamps come from the same rising counter, so the larger is the later. If SetColourSets
  // gave 7 and SetColourSet(1) then gave 9, set 1 is at 9 and set 0 stays at 7. A set without a
  // stamp of its own counts as 0.
  const std::uint64_t own = set < m_setRevisions.size() ? m_setRevisions[set] : 0;
  return std::max(m_colourRevision, own);
}

void CDispPrimSet::SetRectangle2D(PRIMTYPES kind, const NJIX::CBox2D& box)
{
  static constexpr unsigned kTriangleCorners[] = {0, 1, 2, 0, 2, 3};
  static constexpr unsigned kEdgeCorners[] = {0, 1, 1, 2, 2, 3, 3, 0};
  // The count follows from the floats pushed, three per corner: six triangle corners give 18 / 9 =
  // 2 triangles, and eight edge corners give 24 / 6 = 4 edges.
  const auto fill = [&](const unsigned* corners, unsigned n, unsigned valence) {
    CVBO<float>& uvw = SetUVW();
    uvw.resize(0);
    for (unsigned k = 0; k < n; ++k)
      uvw.Push(box.GetCorner(corners[k]));
    Set(kind, 0, uvw.size() / (3 * valence));
  };
  if (kind == PRIM_TRIANGLES)
    fill(kTriangleCorners, 6, 3);
  else if (kind == PRIM_EDGES)
    fill(kEdgeCorners, 8, 2);
}

NJIX::CVector3 CDispPrimSet::LabelAnchor(unsigned i, unsigned modes) const
{
  const CVBO<float>& array = (modes & DM_UVW) ? m_uvw.Array() : m_xyz.Array();
  // Neither the index nor the position is range-checked here. DisplayText tests the array sizes
  // before asking for anchors, and any other caller has to do the same.
  const auto at = [&](std::size_t k) { return Corner(array, CornerVertex(k)); };
  switch (m_kind) {
  case PRIM_VERTICES:
    return at(i);
  case PRIM_EDGES: {
    // Staggered along the edge so that the labels of a chain of edges do not line up.
    const double x = 0.25 + 0.5 * double(i % 10) / 10.0;
    // The weight of the first end runs from 0.25 at i mod 10 = 0 to 0.70 at 9, so the label stays
    // clear of both ends.
    return at(2 * std::size_t(i)) * x + at(2 * std::size_t(i) + 1) * (1.0 - x);
  }
  case PRIM_TRIANGLES: {
    // The weights in single precision, their sum kept at most 0.66666 in double.
    double a = 0.33333333f + 0.33333f * float(i % 10) / 10.0f;
    // The five-step offset makes a and b differ. For i = 0 they start at about 0.333 and 0.5; the
    // sum 0.833 exceeds the cap by 0.167, half of which comes off each, leaving 0.25 and 0.417
    // with 0.333 for the third corner. For i = 5 the first two weights are swapped.
    double b = 0.33333333f + 0.33333f * float((i + 5) % 10) / 10.0f;
    if (a + b > 0.66666) {
      const double excess = (a + b - 0.66666) / 2.0;
      a -= excess;
      b -= excess;
    }
    return at(3 * std::size_t(i)) * a + at(3 * std::size_t(i) + 1) * b + at(3 * std::size_t(i) + 2) * (1.0 - a - b);
  }
  default:
    InternalError(__LINE__);
  }
}

void CDispPrimSet::Display(unsigned modes, unsigned colours, unsigned labels)
{
  if (modes & (DM_LABELS | DM_LABELS_ONLY)) {
    switch (m_kind) {
    case PRIM_EDGES:
      DisplayEdgeArrayText(modes, labels);
      break;
    case PRIM_VERTICES:
      DisplayVertArrayText(modes, labels);
      break;
    case PRIM_TRIANGLES:
      DisplayTriArrayText(modes, labels);
      break;
    default:
      InternalError(__LINE__);
    }
    // DM_LABELS_ONLY wins when DM_LABELS is set as well.
    if (modes & DM_LABELS_ONLY)
      return;
  }
  switch (m_kind) {
  case PRIM_EDGES:
    DisplayEdgeArray(modes, colours);
    break;
  case PRIM_VERTICES:
    DisplayVertArray(modes, colours);
    break;
  case PRIM_TRIANGLES:
    DisplayTriArray(modes, colours);
    break;
  default:
    InternalError(__LINE__);
  }
}

void CDispPrimSet::DisplayVertArray(unsigned modes, unsigned colours)
{
  DisplayArray(GL_POINTS, m_count, modes, colours, false);
}

void CDispPrimSet::DisplayEdgeArray(unsigned modes, unsigned colours)
{
  DisplayArray(GL_LINES, 2 * m_count, modes, colours, false);
}

void CDispPrimSet::DisplayTriArray(unsigned modes, unsigned colours)
{
  // The last argument marks triangles, the only kind for which DisplayArray considers normals,
  // texture coordinates and flat shading.
  DisplayArray(GL_TRIANGLES, 3 * m_count, modes, colours, true);
}

void CDispPrimSet::DisplayVertArrayText(unsigned modes, unsigned labels) const
{
  DisplayText(modes, labels);
}

void CDispPrimSet::DisplayEdgeArrayText(unsigned modes, unsigned labels) const
{
  DisplayText(modes, labels);
}

void CDispPrimSet::DisplayTriArrayText(unsigned modes, unsigned labels) const
{
  DisplayText(modes, labels);
}

template <class T>
void CDispPrimSet::Bind(CBuffer<T>& buffer, unsigned target)
{
  if (buffer.id == 0)
    glGenBuffers(1, &buffer.id);
  // The buffer stays bound on return, because the gl...Pointer or draw call that follows takes its
  // null pointer as offset 0 into this buffer.
  glBindBuffer(target, buffer.id);
  // The uploaded stamp starts as all ones, so a new buffer is filled at its first use even when
  // the array's revision is still 0. glBufferData replaces the whole storage, so a changed array
  // size needs no separate handling.
  if (buffer.uploaded != buffer.revision) {
    glBufferData(target, GLsizeiptr(buffer.Array().size() * sizeof(T)), buffer.Array().data(), GL_STATIC_DRAW);
    buffer.uploaded = buffer.revision;
    ++m_uploads;
  }
}

bool CDispPrimSet::BindColours(unsigned set)
{
  // On false nothing has been bound or uploaded, and the caller draws without a colour array.
  if (set >= m_colourSets.size() || m_colourSets[set].empty())
    return false;
  // Has to come before the reference below is taken, since resizing can move the elements. The
  // vector only grows, so buffer names of colour sets removed later are still there for ReleaseGpu
  // to delete.
  if (m_gpuColours.size() < m_colourSets.size())
    m_gpuColours.resize(m_colourSets.size());
  CGpuColours& gpu = m_gpuColours[set];
  if (gpu.id == 0)
    glGenBuffers(1, &gpu.id);
  glBindBuffer(GL_ARRAY_BUFFER, gpu.id);
  const std::uint64_t revision = ColourRevision(set);
  if (gpu.uploaded != revision) {
    const CVBO<unsigned>& colours = m_colourSets[set];
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(colours.size() * sizeof(unsigned)), colours.data(), GL_STATIC_DRAW);
    gpu.uploaded = revision;
    ++m_uploads;
  }
  return true;
}

bool CDispPrimSet::CornersAlike(unsigned colours)
{
  if (m_kind != PRIM_TRIANGLES)
    return false;
  // An indexed set has one entry per vertex, so the per-corner scans below would not fit its
  // arrays.
  if (IsIndexed())
    return true;
  const std::size_t n = m_count;
  // The count is part of the key because Set can change how many triangles are covered without
  // touching the normals.
  if (m_normalsAlike.revision != m_normals.revision || m_normalsAlike.count != m_count) {
    const CVBO<float>& normals = m_normals.Array();
    bool alike = true;
    if (!normals.empty()) {
      // Each triangle takes nine floats, three per corner. An array too short for the count is
      // answered with false rather than read past its end, while an empty one counts as alike,
      // since no normal array is drawn then.
      alike = normals.size() >= 9 * n;
      for (std::size_t i = 0; alike && i < n; ++i) {
        const float* p = normals.data() + 9 * i;
        // Exact comparison is intended: flat shading replaces smooth shading only where the three
        // corners are equal. A normal that is not a number compares unequal and keeps the triangle
        // smooth.
        alike = p[0] == p[3] && p[0] == p[6] && p[1] == p[4] && p[1] == p[7] && p[2] == p[5] && p[2] == p[8];
      }
    }
    m_normalsAlike = {m_normals.revision, m_count, alike};
    ++m_alikeScans;
  }
  if (!m_normalsAlike.alike)
    return false;
  // Reached with the normals alike; without a colour array nothing else can differ between the
  // corners.
  if (colours >= m_colourSets.size() || m_colourSets[colours].empty())
    return true;
  if (m_coloursAlike.size() < m_colourSets.size())
    m_coloursAlike.resize(m_colourSets.size());
  SAlike& known = m_coloursAlike[colours];
  const std::uint64_t revision = ColourRevision(colours);
  // Each colour set has its own cached answer, so switching between sets from draw to draw causes
  // no new scan.
  if (known.revision != revision || known.count != m_count) {
    const CVBO<unsigned>& words = m_colourSets[colours];
    bool alike = words.size() >= 3 * n;
    for (std::size_t i = 0; alike && i < n; ++i)
      alike = words[3 * i] == words[3 * i + 1] && words[3 * i] == words[3 * i + 2];
    known = {revision, m_count, alike};
    ++m_alikeScans;
  }
  return known.alike;
}

template <class T>
const void* CDispPrimSet::Source(CBuffer<T>& buffer, bool client, unsigned target)
{
  // This is the address of the array itself, so the array must not be written or resized until the
  // draw call has been made.
  if (client)
    return buffer.Array().data();
  Bind(buffer, target);
  return nullptr;
}

bool CDispPrimSet::IndicesBelow(std::size_t vertices) const
{
  // Caches the end of the index range rather than a yes or no, so different vertex counts can be
  // tested after one scan. The method writes mutable fields although it is const, so it must not
  // run on several threads at once; CornersReaching makes its own range test instead.
  if (m_indicesChecked != m_indices.revision) {
    const CVBO<unsigned>& indices = m_indices.Array();
    unsigned largest = 0;
    for (std::size_t k = 0; k < indices.size(); ++k)
      largest = std::max(largest, indices[k]);
    // One past the largest index: indices 0, 4, 2 give 5, which fits five vertices but not four.
    // No indices give 0, which fits any count.
    m_indicesEnd = indices.empty() ? 0 : std::size_t(largest) + 1;
    m_indicesChecked = m_indices.revision;
  }
  return m_indicesEnd <= vertices;
}

void CDispPrimSet::CornersReaching(const SWindowClip& clip, unsigned modes, std::vector<unsigned>& corners) const
{
  corners.clear();
  // Valence would throw for a set without a kind; here such a set simply reaches nothing.
  if (m_kind == PRIM_NONE)
    return;
  const unsigned valence = Valence();
  const CVBO<float>& positions = (modes & DM_UVW) ? m_uvw.Array() : m_xyz.Array();
  const bool indexed = IsIndexed();
  // Limits the scan to whole primitives that the arrays hold, whatever the stored count says.
  const std::size_t n = indexed ? std::min<std::size_t>(m_count, m_indices.Array().size() / valence)
                                : std::min<std::size_t>(m_count, positions.size() / (3 * std::size_t(valence)));
  const double* m = clip.matrix;
  const double x0 = clip.x0 - kClipMargin, x1 = clip.x1 + kClipMargin;
  const double y0 = clip.y0 - kClipMargin, y1 = clip.y1 + kClipMargin;
  // Window x is the viewport's centre plus half its width times the normalised coordinate: in a
  // viewport at 0 that is 800 wide, 0.5 lands at 400 + 400 * 0.5 = 600.
  const double halfW = 0.5 * clip.viewport[2], halfH = 0.5 * clip.viewport[3];
  const double left = clip.viewport[0] + halfW, bottom = clip.viewport[1] + halfH;
  // The centre test applies to triangles only. A box from 10.6 to 11.4 in x lies between the
  // centres 10.5 and 11.5: with the slack, floor(10.93) = 10 is less than ceil(10.07) = 11, so the
  // triangle is dropped.
  const bool centres = clip.pixelCentres && m_kind == PRIM_TRIANGLES;
  const auto reaches = [&](std::size_t i) {
    double xMin = HUGE_VAL, xMax = -HUGE_VAL, yMin = HUGE_VAL, yMax = -HUGE_VAL;
    for (unsigned c = 0; c < valence; ++c) {
      const std::size_t vertex = indexed ? m_indices.Array()[valence * i + c] : valence * i + c;
      // A vertex the set does not hold: kept, the draw refuses such a set anyway.
      if (3 * vertex + 2 >= positions.size())
        return true;
      const float* p = positions.data() + 3 * vertex;
      const double x = p[0], y = p[1], z = p[2];
      // The matrix is column-major, so the fourth row is elements 3, 7, 11 and 15. The test below
      // is written as a negation so that a w that is not a number also keeps the primitive; it has
      // to precede the divisions by w.
      const double w = m[3] * x + m[7] * y + m[11] * z + m[15];
      // On or behind the eye's plane GL clips the primitive to shapes its corners do not bound.
      if (!(w > 1e-300))
        return true;
      const double wx = left + halfW * (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
      const double wy = bottom + halfH * (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
      xMin = std::min(xMin, wx);
      xMax = std::max(xMax, wx);
      yMin = std::min(yMin, wy);
      yMax = std::max(yMax, wy);
    }
    // Not a number compares false: such a primitive is kept.
    if (xMax < x0 || xMin > x1 || yMax < y0 || yMin > y1)
      return false;
    // Pixel centres lie at k + 0.5: none between the box's sides in x or in y, no fragment.
    if (centres && (std::floor(xMax + kCentreSlack - 0.5) < std::ceil(xMin - kCentreSlack - 0.5) ||
                    std::floor(yMax + kCentreSlack - 0.5) < std::ceil(yMin - kCentreSlack - 0.5)))
      return false;
    return true;
  };
  constexpr std::size_t kBlock = 16384;
  // Rounded up, so 16385 primitives make two blocks and an empty set makes none.
  const std::size_t blocks = (n + kBlock - 1) / kBlock;
  // Each block fills a list of its own, so the workers share no output, and joining the lists by
  // block number keeps the corners ascending however the blocks were scheduled.
  std::vector<std::vector<unsigned>> found(blocks);
  NJIX::NParallel::For(blocks, 1, [&](std::size_t first, std::size_t last) {
    for (std::size_t b = first; b < last; ++b)
      for (std::size_t i = b * kBlock, end = std::min(n, i + kBlock); i < end; ++i)
        if (reaches(i))
          for (unsigned c = 0; c < valence; ++c)
            found[b].push_back(unsigned(valence * i + c));
  });
  NJIX::NParallel::AppendInOrder(found, corners);
}

void CDispPrimSet::DisplayCorners(unsigned modes, unsigned colours, const std::vector<unsigned>& corners)
{
  // The full corner count is passed along with the list, so DisplayArray still checks the arrays
  // against the whole set.
  switch (m_kind) {
  case PRIM_EDGES:
    DisplayArray(GL_LINES, 2 * m_count, modes, colours, false, &corners);
    break;
  case PRIM_VERTICES:
    DisplayArray(GL_POINTS, m_count, modes, colours, false, &corners);
    break;
  case PRIM_TRIANGLES:
    DisplayArray(GL_TRIANGLES, 3 * m_count, modes, colours, true, &corners);
    break;
  default:
    InternalError(__LINE__);
  }
}

void CDispPrimSet::DisplayCornerRuns(unsigned modes, unsigned colours, const std::vector<SCornerRun>& runs)
{
  // The full corner count also serves as the limit to which DrawCorners cuts the runs.
  switch (m_kind) {
  case PRIM_EDGES:
    DisplayArray(GL_LINES, 2 * m_count, modes, colours, false, nullptr, &runs);
    break;
  case PRIM_VERTICES:
    DisplayArray(GL_POINTS, m_count, modes, colours, false, nullptr, &runs);
    break;
  case PRIM_TRIANGLES:
    DisplayArray(GL_TRIANGLES, 3 * m_count, modes, colours, true, nullptr, &runs);
    break;
  default:
    InternalError(__LINE__);
  }
}

void CDispPrimSet::DisplayArray(unsigned glMode, unsigned corners, unsigned modes, unsigned colours, bool triangles,
                                const std::vector<unsigned>* only, const std::vector<SCornerRun>* runs)
{
  CBuffer<float>& positions = (modes & DM_UVW) ? m_uvw : m_xyz;
  const bool indexed = IsIndexed();
  // The entries every drawn array must hold: one per corner, or one per vertex of an indexed set.
  const std::size_t entries = indexed ? positions.Array().size() / 3 : std::size_t(corners);
  // A set that holds only the other view's positions (a UV-only shape drawn in the 3D view) has
  // nothing to draw here: GL would read past the end of its buffer. Nor has an indexed set whose
  // indices do not match its corners or name vertices it does not hold.
  if (corners == 0 || positions.Array().size() < 3 * entries)
    return;
  if (indexed && (m_indices.Array().size() != std::size_t(corners) || !IndicesBelow(entries)))
    return;
  if (indexed && m_coloursPerPrimitive) {
    if (colours < m_colourSets.size() && !m_colourSets[colours].empty() && m_colourSets[colours].size() >= m_count) {
      DisplayLaidOut(glMode, modes, colours);
      return;
    }
    // The words are one per primitive, so when they cannot be used that way they must not reach
    // the colour pointer below, which reads one per vertex.
    colours = kNone;
  }
  const bool client = DrawsFromClientArrays();
  // GL reads client arrays where they lie: one shorter than the corners is left out.
  const auto holds = [&](std::size_t size, std::size_t perCorner) {
    return (!client && !indexed) || size >= perCorner * entries;
  };
  // GL takes a pointer as a memory address only while no buffer is bound to this target; otherwise
  // it would read it as an offset into that buffer.
  if (client)
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  bool colourArray = false;
  if (client) {
    colourArray = colours < m_colourSets.size() && !m_colourSets[colours].empty() &&
                  holds(m_colourSets[colours].size(), 1);
    if (colourArray) {
      glEnableClientState(GL_COLOR_ARRAY);
      // Each word is read as four bytes in memory order, so red in the low byte comes first on a
      // little-endian processor.
      glColorPointer(4, GL_UNSIGNED_BYTE, 0, m_colourSets[colours].data());
    }
  } else if ((!indexed || (colours < m_colourSets.size() && holds(m_colourSets[colours].size(), 1))) &&
             BindColours(colours)) {
    colourArray = true;
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
  }
  // The pointer call records the buffer bound at that moment. Source binds it while the arguments
  // are evaluated, so the order is right.
  glVertexPointer(3, GL_FLOAT, 0, Source(positions, client, GL_ARRAY_BUFFER));
  const bool texCoords = triangles && (modes & DM_TEXCOORDS) && holds(m_uvw.Array().size(), 3);
  if (texCoords) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // When positions are drawn at UVW too, this is the same buffer a second time; its stamp
    // already matches, so it is not uploaded twice.
    glTexCoordPointer(3, GL_FLOAT, 0, Source(m_uvw, client, GL_ARRAY_BUFFER));
  }
  const bool normals = triangles && !m_normals.Array().empty() && holds(m_normals.Array().size(), 3);
  if (normals) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, Source(m_normals, client, GL_ARRAY_BUFFER));
  }
  // The pointer calls have recorded their buffers, so unbinding does not disturb the draw, and
  // later code that passes plain addresses is not misread.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  GLint shading = GL_SMOOTH;
  const bool flat = triangles && CornersAlike(colours);
  if (flat) {
    // The shade model belongs to the context, not to this set, so the caller's setting is read and
    // put back after the draw.
    glGetIntegerv(GL_SHADE_MODEL, &shading);
    glShadeModel(GL_FLAT);
  }
  DrawCorners(glMode, corners, entries, client, only, runs);
  if (flat && shading != GL_FLAT)
    glShadeModel(GLenum(shading));
  // An array left enabled would make later draws read through a pointer whose memory or buffer may
  // be gone by then.
  if (normals)
    glDisableClientState(GL_NORMAL_ARRAY);
  if (texCoords)
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (colourArray)
    glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void CDispPrimSet::DrawCorners(unsigned glMode, unsigned corners, std::size_t entries, bool client,
                               const std::vector<unsigned>* only, const std::vector<SCornerRun>* runs)
{
  const bool indexed = IsIndexed();
  if (runs != nullptr) {
    if (indexed && client)
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // An address of client memory, or an offset into the element buffer.
    const std::uintptr_t indices =
        indexed ? reinterpret_cast<std::uintptr_t>(Source(m_indices, client, GL_ELEMENT_ARRAY_BUFFER)) : 0;
    for (const SCornerRun& run : *runs) {
      // Also keeps the subtraction below from wrapping, as both values are unsigned. With 12
      // corners, a run of 6 starting at 9 is cut to 3.
      if (run.first >= corners)
        continue;
      const GLsizei count = GLsizei(std::min(run.count, corners - run.first));
      if (indexed)
        glDrawRangeElements(glMode, 0, GLuint(entries - 1), count, GL_UNSIGNED_INT,
                            reinterpret_cast<const void*>(indices + std::size_t(run.first) * sizeof(unsigned)));
      else
        glDrawArrays(glMode, GLint(run.first), count);
    }
    if (indexed)
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else if (only != nullptr) {
    if (!only->empty() && indexed) {
      // Corner numbers to the vertices they draw.
      std::vector<unsigned> vertices(only->size());
      // The corner numbers are not range-checked, so the list has to be made from the set's
      // present indices, as CornersReaching does.
      for (std::size_t k = 0; k < only->size(); ++k)
        vertices[k] = m_indices.Array()[(*only)[k]];
      // The translated list lies in client memory, so no element buffer may be bound, or its
      // address would be taken as an offset.
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
      glDrawRangeElements(glMode, 0, GLuint(entries - 1), GLsizei(vertices.size()), GL_UNSIGNED_INT,
                          vertices.data());
    } else if (!only->empty()) {
      // Without indices corner k is vertex k, so the corner list serves directly as the index
      // list. This relies on no element buffer being bound, which is why the other branches unbind
      // theirs.
      glDrawElements(glMode, GLsizei(only->size()), GL_UNSIGNED_INT, only->data());
    }
  } else if (indexed) {
    if (client)
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const void* indices = Source(m_indices, client, GL_ELEMENT_ARRAY_BUFFER);
    // The last vertex, entries - 1, cannot wrap: DisplayArray lets an indexed set through only
    // when it has indices and each of them is below entries.
    glDrawRangeElements(glMode, 0, GLuint(entries - 1), GLsizei(corners), GL_UNSIGNED_INT, indices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    glDrawArrays(glMode, 0, GLsizei(corners));
  }
}

// Reads positions, indices and colour words without checks of its own; DisplayArray has already
// tested all three against the count before calling.
void CDispPrimSet::DisplayLaidOut(unsigned glMode, unsigned modes, unsigned colours)
{
  const CVBO<float>& positions = (modes & DM_UVW) ? m_uvw.Array() : m_xyz.Array();
  const CVBO<unsigned>& words = m_colourSets[colours];
  const CVBO<unsigned>& indices = m_indices.Array();
  const std::size_t valence = Valence();
  // Primitives of one draw: small enough to stay in the caches.
  constexpr std::size_t kPrimitives = 16384;
  std::vector<float> corners;
  std::vector<unsigned> rgba;
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  for (std::size_t first = 0; first < m_count; first += kPrimitives) {
    // The last chunk takes what is left: 20000 triangles are drawn as 16384 and then 3616.
    const std::size_t n = std::min<std::size_t>(kPrimitives, m_count - first);
    corners.resize(3 * valence * n);
    rgba.resize(valence * n);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t c = 0; c < valence; ++c) {
        const float* p = positions.data() + 3 * std::size_t(indices[unsigned((first + i) * valence + c)]);
        std::copy(p, p + 3, corners.data() + 3 * (valence * i + c));
        // Every corner of a primitive gets the same word, so the colour comes out uniform under
        // smooth shading too.
        rgba[valence * i + c] = words[unsigned(first + i)];
      }
    // The pointers are given again for each chunk because resizing may have moved the vectors.
    // glDrawArrays has finished with client memory when it returns, so both can then be refilled.
    glVertexPointer(3, GL_FLOAT, 0, corners.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba.data());
    glDrawArrays(glMode, 0, GLsizei(valence * n));
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void CDispPrimSet::DisplayText(unsigned modes, unsigned labels) const
{
  // A label set whose size differs from the primitive count is skipped whole, since its texts
  // could not be matched to primitives.
  if (labels >= m_labelSets.size() || m_labelSets[labels].size() != m_count)
    return;
  const CVBO<float>& positions = (modes & DM_UVW) ? m_uvw.Array() : m_xyz.Array();
  // Guards LabelAnchor, which reads without checks: an indexed set needs one index per corner, all
  // in range, and any other set needs three floats per corner.
  if (IsIndexed() ? m_indices.Array().size() != std::size_t(m_count) * Valence() || !IndicesBelow(positions.size() / 3)
                  : positions.size() < 3 * std::size_t(m_count) * Valence())
    return;
  const std::vector<std::string>& texts = m_labelSets[labels];
  for (unsigned i = 0; i < m_count; ++i) {
    const NJIX::CVector3 anchor = LabelAnchor(i, modes);
    DisplayBitmapString(float(anchor.x), float(anchor.y), float(anchor.z), LabelFont(), texts[i].c_str());
  }
}

void* CDispPrimSet::LabelFont()
{
  // A bitmap font has a fixed size in pixels, so labels do not scale with the view.
  return GLUT_BITMAP_HELVETICA_10;
}

void CDispPrimSet::DisplayBitmapString(float x, float y, float z, void* font, const char* text)
{
  if (!GlutReady())
    return;
  // GL takes the text's colour from the current colour at this call. If the point is clipped, the
  // raster position becomes invalid and the characters are not drawn.
  glRasterPos3f(x, y, z);
  // The cast keeps characters above 127 from becoming negative codes where char is signed.
  for (const char* c = text; *c != '\0'; ++c)
    glutBitmapCharacter(font, static_cast<unsigned char>(*c));
}

unsigned CDispPrimSet::BitmapStringWidth(void* font, const char* text)
{
  if (!GlutReady())
    return 0;
  // Adds up the advance of each character; an empty text gives 0.
  unsigned width = 0;
  for (const char* c = text; *c != '\0'; ++c)
    width += unsigned(glutBitmapWidth(font, static_cast<unsigned char>(*c)));
  return width;
}

unsigned CDispPrimSet::BitmapStringHeight(void*)
{
  return 10;
}
