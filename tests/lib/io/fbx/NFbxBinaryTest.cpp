/*
 * Checks that binary FBX documents survive a write and a read, and that broken files end in an
 * exception. Good documents come from the fixtures or from EveryTypeDocument, pass through
 * NFbxBinary::Write and Read, and are compared by CFbxNode::FirstDifference, where an empty string
 * means equal trees. Bad files are made by patching or cutting a good one, or by OneArrayFile,
 * which lets a test lie about an array's count and encoding. The last test damages the fixtures at
 * random and also loads the result into a scene.
 */
#include "lib/io/fbx/NFbxBinary.h"

#include "lib/io/fbx/CExFbxFile.h"
#include "lib/io/fbx/FbxScene.h"
#include "lib/io/fbx/FbxManager.h"
#include "tests/lib/SharedFixtures.h"
#include "tests/lib/io/fbx/FbxTestTools.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace NJIX;
using NFbxTestTools::FixtureDir;
using NFbxTestTools::ReadFile;
using NFbxTestTools::SmallFixtures;

namespace {

// A record of every property type, arrays both below and above the compression threshold.
CFbxDocument EveryTypeDocument(unsigned version) {
  CFbxDocument document;
  document.m_Version = version;
  // The values sit where a narrower path would lose them: -70000 needs more than 16 bits, 1 << 40
  // more than 32, and -1e300 is out of float range. The string holds a zero byte, which is why its
  // length is given.
  CFbxNode& scalars = document.m_Root.AddChild("Scalars", {CFbxValue::Bool(true), CFbxValue::Int16(-12),
                                                           CFbxValue::Int32(-70000), CFbxValue::Int64(1ll << 40),
                                                           CFbxValue::Float(0.25f), CFbxValue::Double(-1e300),
                                                           CFbxValue::String(std::string("a\0b", 3)),
                                                           CFbxValue::Raw(std::string("\x01\x02\xff", 3))});
  scalars.AddChild("Empty");
  CFbxNode& arrays = document.m_Root.AddChild("Arrays");
  for (const std::size_t n : {std::size_t(0), std::size_t(3), std::size_t(500)}) {
    std::vector<std::int32_t> ints(n);
    std::vector<std::int64_t> longs(n);
    std::vector<float> floats(n);
    std::vector<double> doubles(n);
    std::vector<std::uint8_t> bools(n);
    for (std::size_t i = 0; i < n; ++i) {
      ints[i] = std::int32_t(i * 7) - 100;
      longs[i] = std::int64_t(i) << 33;
      floats[i] = float(i) * 0.5f;
      doubles[i] = double(i) / 3.0;
      bools[i] = i % 3 == 0;
    }
    arrays.AddChild("A", {CFbxValue::Int32Array(ints), CFbxValue::Int64Array(longs), CFbxValue::FloatArray(floats),
                          CFbxValue::DoubleArray(doubles), CFbxValue::BoolArray(bools)});
  }
  CFbxNode* deep = &document.m_Root.AddChild("Deep");
  for (int depth = 0; depth < 20; ++depth)
    deep = &deep->AddChild("Level", {CFbxValue::Int32(depth)});
  return document;
}

// Overwrites four bytes that must already exist, in the host's byte order, so the result suits the
// little-endian format on a little-endian host.
void PutU32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// A file holding one record "N" with one array property given as raw bytes.
std::string OneArrayFile(char type, std::uint32_t count, std::uint32_t encoding, const std::string& payload) {
  // The record header is 13 bytes: end offset, property count and property length as 32-bit
  // numbers, then one byte for the name's length. For type 'd' with an 8-byte payload the record
  // starts at 27, its property at 41, and it ends at 62, with a property length of 21.
  std::string bytes(NFbxBinary::Magic);
  bytes.append(4, '\0');
  PutU32(bytes, bytes.size() - 4, 7400);
  const std::size_t start = bytes.size();
  bytes.append(13, '\0');
  bytes[start + 12] = 1;
  bytes += "N";
  const std::size_t propStart = bytes.size();
  bytes += type;
  bytes.append(12, '\0');
  PutU32(bytes, propStart + 1, count);
  PutU32(bytes, propStart + 5, encoding);
  PutU32(bytes, propStart + 9, std::uint32_t(payload.size()));
  bytes += payload;
  // The end offset counts from the start of the file and is known only once the payload is in, so
  // these fields are filled last.
  PutU32(bytes, start, std::uint32_t(bytes.size()));
  PutU32(bytes, start + 4, 1);
  PutU32(bytes, start + 8, std::uint32_t(bytes.size() - propStart));
  bytes.append(13, '\0');
  return bytes;
}

// Byte offsets where the top-level records of a file of version below 7500 start, and where the
// last one ends.
std::vector<std::size_t> TopLevelStarts(const std::string& bytes) {
  std::vector<std::size_t> starts;
  std::size_t at = NFbxBinary::Magic.size() + 4;
  // Follows the end offsets from record to record until a zero one marks the closing null record,
  // whose own start is included. The offsets are used unchecked, so the file must be well formed.
  for (;;) {
    std::uint32_t end = 0;
    std::memcpy(&end, bytes.data() + at, 4);
    starts.push_back(at);
    if (end == 0)
      return starts;
    at = end;
  }
}

std::string Deflate(const std::string& raw) {
  // zlib takes the buffer's capacity in size and returns the packed length there, so the string is
  // cut to it afterwards. compressBound gives room for the worst case.
  uLongf size = compressBound(uLong(raw.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
  packed.resize(size);
  return packed;
}

} // namespace

TEST(NFbxBinaryTest, EveryFixtureWritesBackRecordForRecordInEveryVersion) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  for (const std::string& name : SmallFixtures()) {
    SCOPED_TRACE(name);
    const std::string bytes = ReadFile(FixtureDir() + name);
    ASSERT_FALSE(bytes.empty());
    CFbxDocument document = NFbxBinary::Read(bytes);
    EXPECT_EQ(7400u, document.m_Version);
    // Our writer compresses the way the fixtures' writer did, so even the bytes agree.
    EXPECT_EQ(bytes.size(), NFbxBinary::Write(document).size());
    for (const unsigned version : {7100u, 7300u, 7400u, 7500u}) {
      // The tree stays the same and the version alone changes, so a difference points to how that
      // version is laid out. From 7500 on, record headers use 64-bit fields.
      document.m_Version = version;
      const CFbxDocument again = NFbxBinary::Read(NFbxBinary::Write(document));
      EXPECT_EQ(version, again.m_Version);
      EXPECT_EQ("", CFbxNode::FirstDifference(document.m_Root, again.m_Root)) << version;
    }
  }
}

TEST(NFbxBinaryTest, EveryPropertyTypeSurvivesRawAndCompressed) {
  for (const unsigned version : {7100u, 7500u}) {
    const CFbxDocument document = EveryTypeDocument(version);
    const CFbxDocument again = NFbxBinary::Read(NFbxBinary::Write(document));
    EXPECT_EQ("", CFbxNode::FirstDifference(document.m_Root, again.m_Root)) << version;
  }
  EXPECT_THROW(NFbxBinary::Write(EveryTypeDocument(7600)), CEx);
}

TEST(NFbxBinaryTest, MalformedFilesFailWithTheirCode) {
  const std::string good = NFbxBinary::Write(EveryTypeDocument(7400));
  const std::string zeros(8000, '\0');
  struct SCase {
    const char* name;
    std::string bytes;
    CExFbxFile::ECode code;
  };
  // The 8000 zero bytes are 1000 doubles, so a count of 2000 asks for too many and 100 for too
  // few. The huge counts probe the size arithmetic: 0x20000000 * 8 is 4 GiB, which wraps to 0 in
  // 32 bits and is far more than deflate can expand so short a stream to.
  std::vector<SCase> cases = {
      {"empty", "", CExFbxFile::InvalidFile},
      {"text file", "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n}", CExFbxFile::InvalidFile},
      {"header only", std::string(NFbxBinary::Magic), CExFbxFile::InvalidFile},
      {"cut in a record", good.substr(0, 60), CExFbxFile::InvalidFile},
      {"raw array longer than its data", OneArrayFile('d', 1000, 0, std::string(16, '\0')), CExFbxFile::InvalidFile},
      {"raw array count times size overflow", OneArrayFile('d', 0xffffffffu, 0, std::string(8, '\0')),
       CExFbxFile::InvalidFile},
      {"zlib bomb beyond zlib's ratio", OneArrayFile('d', 0x20000000u, 1, Deflate(zeros)), CExFbxFile::InvalidFile},
      {"zlib stream shorter than its count", OneArrayFile('d', 2000, 1, Deflate(zeros)), CExFbxFile::InvalidFile},
      {"zlib stream longer than its count", OneArrayFile('d', 100, 1, Deflate(zeros)), CExFbxFile::InvalidFile},
      {"zlib garbage", OneArrayFile('i', 4, 1, "not zlib at all"), CExFbxFile::InvalidFile},
      {"unknown encoding", OneArrayFile('i', 1, 7, std::string(4, '\0')), CExFbxFile::InvalidFile},
      {"unknown type", OneArrayFile('Q', 1, 0, std::string(4, '\0')), CExFbxFile::InvalidFile},
  };
  std::string oldVersion = good;
  PutU32(oldVersion, NFbxBinary::Magic.size(), 6100);
  cases.push_back({"version 6100", oldVersion, CExFbxFile::InvalidFileVersion});
  std::string badEnd = good;
  PutU32(badEnd, NFbxBinary::Magic.size() + 4, 0x7fffffff);
  cases.push_back({"end offset past the file", badEnd, CExFbxFile::InvalidFile});
  std::string backwards = good;
  // The first record's end offset comes right after the 4-byte version. The value 5 lies inside
  // the magic, so a reader that followed it would go backwards.
  PutU32(backwards, NFbxBinary::Magic.size() + 4, 5);
  cases.push_back({"end offset before the record", backwards, CExFbxFile::InvalidFile});
  // Cuts and zeroed headers at top-level record boundaries: the records after them would be lost.
  const std::vector<std::size_t> starts = TopLevelStarts(good);
  ASSERT_EQ(starts.size(), 4u);  // Scalars, Arrays, Deep, the closing null record
  cases.push_back({"only the header and version", good.substr(0, starts[0]), CExFbxFile::InvalidFile});
  cases.push_back({"cut before the last record", good.substr(0, starts[2]), CExFbxFile::InvalidFile});
  cases.push_back({"cut before the closing record", good.substr(0, starts[3]), CExFbxFile::InvalidFile});
  cases.push_back({"cut inside the closing record", good.substr(0, starts[3] + 5), CExFbxFile::InvalidFile});
  std::string zeroed = good;
  // Thirteen zero bytes look just like the closing null record, so the list seems to end after
  // Scalars, with Arrays and Deep still behind it.
  std::fill(zeroed.begin() + std::ptrdiff_t(starts[1]), zeroed.begin() + std::ptrdiff_t(starts[1] + 13), '\0');
  cases.push_back({"zeroed header of a middle record", zeroed, CExFbxFile::InvalidFile});
  // 100 nested records, each closed by a null record.
  CFbxDocument deep;
  CFbxNode* at = &deep.m_Root;
  for (int i = 0; i < 100; ++i)
    at = &at->AddChild("D", {CFbxValue::Int32(i)});
  // Write accepts this depth and Read must refuse it. EveryTypeDocument nests 21 levels and must
  // still read, so the limit lies between the two.
  cases.push_back({"nesting beyond the limit", NFbxBinary::Write(deep), CExFbxFile::InvalidFile});

  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      NFbxBinary::Read(c.bytes);
      ADD_FAILURE() << "read without error";
    } catch (const CExFbxFile& error) {
      EXPECT_EQ(c.code, error.GetCode());
      EXPECT_NE(std::string::npos, std::string(error.what()).find("FBX")) << error.what();
    }
  }
  // The footer carries nothing: a file without it, or with only part of it, reads whole.
  for (const std::size_t keep : {starts[3] + 13, starts[3] + 13 + 40}) {
    const CFbxDocument read = NFbxBinary::Read(good.substr(0, keep));
    EXPECT_EQ("", CFbxNode::FirstDifference(EveryTypeDocument(7400).m_Root, read.m_Root)) << keep;
  }
  // A legitimately well-compressed array within zlib's reach is read.
  const CFbxDocument zerosRead = NFbxBinary::Read(OneArrayFile('d', 1000, 1, Deflate(zeros)));
  EXPECT_EQ(1000u, zerosRead.m_Root.m_Children.at(0).m_Props.at(0).ArraySize());
}

// Thousands of damaged copies of the fixtures: every read ends in a result or a CEx, under the
// sanitizers, never in a crash, a hang or a huge allocation.
TEST(NFbxBinaryTest, DamagedFixturesNeverCrash) {
  TALVO_SKIP_WITHOUT_SHARED(FixtureDir());
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "fuzz");
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(24);
  int readWhole = 0, rejected = 0;
  for (const std::string& name : SmallFixtures()) {
    const std::string original = ReadFile(FixtureDir() + name);
    ASSERT_FALSE(original.empty()) << name;
    // The five kinds of damage take turns, 100 rounds each per fixture, which makes 3500 copies
    // over the seven fixtures.
    for (int round = 0; round < 500; ++round) {
      std::string bytes = original;
      const auto pick = [&](std::size_t n) { return std::size_t(random() % std::max<std::size_t>(n, 1)); };
      switch (round % 5) {
      case 0: bytes.resize(pick(bytes.size())); break;
      // The mask is 1 to 255, never 0, so every flip changes its byte.
      case 1:
        for (int flips = 1 + int(pick(8)); flips > 0; --flips)
          bytes[pick(bytes.size())] ^= char(1 + pick(255));
        break;
      case 2: {
        const std::uint32_t huge[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, 0x10000u, 0u};
        // Starting at 27 spares the magic and the version, so the damage lands in the records; the
        // range leaves room for the four bytes.
        PutU32(bytes, 27 + pick(bytes.size() - 31), huge[pick(5)]);
        break;
      }
      case 3: {
        // Aim at array headers: the count or the stored length right after an array type letter.
        std::size_t at = 27 + pick(bytes.size() - 40);
        while (at + 13 < bytes.size() && std::strchr("dfilb", bytes[at]) == nullptr)
          ++at;
        // Offsets 1, 5 and 9 past at are where OneArrayFile puts count, encoding and stored
        // length. The furthest write ends at at + 12, which this bound keeps inside the file.
        if (at + 13 < bytes.size())
          PutU32(bytes, at + 1 + 4 * pick(3), std::uint32_t(random()));
        break;
      }
      default: {
        // Swap two stretches, moving records and offsets apart.
        const std::size_t a = 27 + pick(bytes.size() - 60), b = 27 + pick(bytes.size() - 60);
        for (std::size_t i = 0; i < 16; ++i)
          std::swap(bytes[a + i], bytes[b + i]);
        break;
      }
      }
      try {
        // One scene takes all copies in turn, so it also has to accept a new document after a
        // failed load.
        scene->ReadDocument(NFbxBinary::Read(bytes));
        ++readWhole;
        // A scene read from a damaged file must still write and read back.
        NFbxBinary::Read(NFbxBinary::Write(scene->WriteDocument(7400)));
      } catch (const CEx&) {
        ++rejected;
      }
    }
  }
  // Both outcomes must be common: if nearly all copies were refused the scene code would go
  // untried, and if nearly all were accepted the error paths would.
  EXPECT_GT(rejected, 100);
  EXPECT_GT(readWhole, 100);
  manager->Destroy();
}
