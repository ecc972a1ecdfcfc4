/*
 * Turns the bytes of a binary FBX file into a tree of CFbxNode records and back. Read checks the
 * version, which also decides the header width, then a CReader descends recursively through record
 * lists, properties and arrays, each step returning the position where the next one starts. Write
 * mirrors this with a CWriter that appends to one string and fills in each record header once the
 * record's length is known. Numbers are copied exactly as they lie in memory, so both directions
 * rely on a little-endian host.
 */
#include "lib/io/fbx/NFbxBinary.h"

#include "lib/io/fbx/CExFbxFile.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace NJIX::NFbxBinary {

namespace {

// zlib cannot inflate more than about 1032 bytes per compressed byte; a claimed size beyond that
// is a lie, whatever the stream holds.
constexpr std::uint64_t MaxInflateRatio = 1032;

// Bytes of the footer after the closing null record: id, zeros, alignment, version, zeros, magic.
constexpr unsigned char FooterId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                        0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
// Longest footer: id, 4 zeros, up to 16 bytes of alignment, version, 120 zeros, magic.
constexpr std::size_t MaxFooter = 16 + 4 + 16 + 4 + 120 + 16;
constexpr unsigned char FooterMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                           0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

// Being noreturn, it lets callers such as the default case of ReadProp end without a return value.
[[noreturn]] void Fail(std::size_t offset, const std::string& what) {
  throw CExFbxFile(CExFbxFile::InvalidFile,
                   "The FBX file is damaged: " + what + " at byte " + std::to_string(offset) + ".");
}

// Fields in the file have no alignment, so the value is copied out instead of read through a cast
// pointer. The caller must already have checked that sizeof(T) bytes are there.
template <class T> T Load(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Reads one file in one pass. Record end offsets count from the start of the file, so the view
// must cover the whole file and not just its records. The inflate budget is used up along the way,
// so each file needs a new reader.
class CReader {
public:
  CReader(std::string_view bytes, bool wide) : m_Bytes(bytes), m_Wide(wide) {
    // Inflated arrays may take a few dozen times the file: enough for any real file, bounded for
    // a hostile one.
    m_InflateBudget = std::uint64_t(256) << 20;
    // A 1 MiB file gets 256 + 64 = 320 MiB, shared by all its compressed arrays together.
    m_InflateBudget += std::uint64_t(bytes.size()) * 64;
  }

  // Reads the records from pos up to the null record that closes a list (or the end bound);
  // answers the position after it.
  std::size_t ReadList(std::size_t pos, std::size_t end, CFbxNode& parent, int depth, bool topLevel) {
    // The top level is depth 0, so children down to depth 64 are read and depth 65 fails; this
    // bounds the recursion and with it the stack.
    if (depth > MaxDepth)
      Fail(pos, "records nested deeper than " + std::to_string(MaxDepth));
    while (pos < end) {
      // Three fields of 8 or 4 bytes (end offset, property count, property bytes) and one byte of
      // name length: 3 * 8 + 1 = 25 or 3 * 4 + 1 = 13.
      const std::size_t header = m_Wide ? 25 : 13;
      if (end - pos < header)
        Fail(pos, topLevel ? "the file ends inside a record header: it is cut short"
                           : "a record header that runs past its parent");
      const std::uint64_t recordEnd = m_Wide ? Load<std::uint64_t>(m_Bytes.data() + pos)
                                             : Load<std::uint32_t>(m_Bytes.data() + pos);
      const std::uint64_t propCount = m_Wide ? Load<std::uint64_t>(m_Bytes.data() + pos + 8)
                                             : Load<std::uint32_t>(m_Bytes.data() + pos + 4);
      const std::uint64_t propBytes = m_Wide ? Load<std::uint64_t>(m_Bytes.data() + pos + 16)
                                             : Load<std::uint32_t>(m_Bytes.data() + pos + 8);
      const std::size_t nameLength = std::uint8_t(m_Bytes[pos + header - 1]);
      // The null record ends this list wherever it stands. The caller compares the returned
      // position with the end it expected, so bytes left over after the null record are noticed
      // there.
      if (recordEnd == 0 && propCount == 0 && propBytes == 0 && nameLength == 0)
        return pos + header;  // null record
      if (recordEnd <= pos || recordEnd > end)
        Fail(pos, "a record whose end offset lies outside its parent");
      const std::size_t recordStop = std::size_t(recordEnd);
      std::size_t at = pos + header;
      if (recordStop - at < nameLength)
        Fail(pos, "a record name longer than its record");
      // The reference stays valid through the recursion below, which adds children to this node
      // and not to its parent; the next sibling is added only in the next round.
      CFbxNode& node = parent.AddChild(std::string(m_Bytes.substr(at, nameLength)));
      at += nameLength;
      if (propBytes > recordStop - at || propCount > propBytes)
        Fail(pos, "a property list longer than its record");
      const std::size_t propStop = at + std::size_t(propBytes);
      node.m_Props.reserve(std::size_t(propCount));
      for (std::uint64_t i = 0; i < propCount; ++i)
        at = ReadProp(at, propStop, node);
      // Properties carry their own sizes, so reading them one by one must land exactly on the end
      // that the header gave.
      if (at != propStop)
        Fail(at, "a property list whose length does not match its properties");
      // Whatever follows the properties is the child list. A record that ends right here has none,
      // and no null record is expected for it.
      if (at < recordStop)
        at = ReadList(at, recordStop, node, depth + 1, false);
      if (at != recordStop)
        Fail(at, "child records that do not fill their parent");
      pos = recordStop;
    }
    // Every list ends with a null record, the top level too: a file that stops at a record
    // boundary has lost the records after it.
    if (topLevel)
      Fail(pos, "the file ends without its closing record: it is cut short");
    // Reached by nested lists only: one that fills its parent exactly is accepted without a
    // closing null record.
    return pos;
  }

private:
  // Reads a one-byte type code and the value after it, and returns the position behind the value.
  // The stop is the end of the property list, not of the record, so a value cannot reach into the
  // children.
  std::size_t ReadProp(std::size_t at, std::size_t stop, CFbxNode& node) {
    if (at >= stop)
      Fail(at, "a missing property");
    const char type = m_Bytes[at++];
    // Captures the position by reference: once the string case has moved past its length field,
    // the same check measures from the first character.
    const auto need = [&](std::size_t n) {
      if (stop - at < n)
        Fail(at, std::string("a property of type '") + type + "' that runs past its record");
    };
    const char* data = m_Bytes.data() + at;
    switch (type) {
    case 'C': need(1); node.m_Props.push_back(CFbxValue::Bool(data[0] != 0)); return at + 1;
    case 'Y': need(2); node.m_Props.push_back(CFbxValue::Int16(Load<std::int16_t>(data))); return at + 2;
    case 'I': need(4); node.m_Props.push_back(CFbxValue::Int32(Load<std::int32_t>(data))); return at + 4;
    case 'L': need(8); node.m_Props.push_back(CFbxValue::Int64(Load<std::int64_t>(data))); return at + 8;
    case 'F': need(4); node.m_Props.push_back(CFbxValue::Float(Load<float>(data))); return at + 4;
    case 'D': need(8); node.m_Props.push_back(CFbxValue::Double(Load<double>(data))); return at + 8;
    case 'S':
    case 'R': {
      need(4);
      const std::uint32_t length = Load<std::uint32_t>(data);
      at += 4;
      need(length);
      std::string bytes(m_Bytes.substr(at, length));
      node.m_Props.push_back(type == 'S' ? CFbxValue::String(std::move(bytes)) : CFbxValue::Raw(std::move(bytes)));
      return at + length;
    }
    case 'b': return ReadArray<std::uint8_t>(at, stop, node);
    case 'i': return ReadArray<std::int32_t>(at, stop, node);
    case 'l': return ReadArray<std::int64_t>(at, stop, node);
    case 'f': return ReadArray<float>(at, stop, node);
    case 'd': return ReadArray<double>(at, stop, node);
    default: Fail(at - 1, std::string("an unknown property type (byte ") + std::to_string(int(std::uint8_t(type))) + ")");
    }
  }

  // An array is a 12-byte header (element count, encoding, stored byte length) and then the stored
  // bytes. The checks on the claimed size all come before the resize, so a false count fails
  // before memory is taken for it.
  template <class T> std::size_t ReadArray(std::size_t at, std::size_t stop, CFbxNode& node) {
    if (stop - at < 12)
      Fail(at, "an array header that runs past its record");
    const std::uint32_t count = Load<std::uint32_t>(m_Bytes.data() + at);
    const std::uint32_t encoding = Load<std::uint32_t>(m_Bytes.data() + at + 4);
    const std::uint32_t stored = Load<std::uint32_t>(m_Bytes.data() + at + 8);
    at += 12;
    if (stored > stop - at)
      Fail(at, "array data that runs past its record");
    // Computed in 64 bits because the count alone can fill 32: 4294967295 doubles come to
    // 34359738360 bytes.
    const std::uint64_t size = std::uint64_t(count) * sizeof(T);
    std::vector<T> values;
    if (encoding == 0) {
      if (size != stored)
        Fail(at, "a raw array whose length does not match its element count");
      values.resize(count);
      if (count)
        std::memcpy(values.data(), m_Bytes.data() + at, std::size_t(size));
    } else if (encoding == 1) {
      // Ten stored bytes may claim at most 10 * 1032 + 64 = 10384 bytes, which is 1298 doubles.
      if (size > std::uint64_t(stored) * MaxInflateRatio + 64)
        Fail(at, "a compressed array that claims more data than its stream can hold");
      if (size > m_InflateBudget)
        Fail(at, "compressed arrays that inflate far beyond the size of the file");
      // Charged for every compressed array, so that many arrays which each pass the ratio check
      // still cannot add up without limit.
      m_InflateBudget -= size;
      values.resize(count);
      Inflate(at, stored, reinterpret_cast<unsigned char*>(values.data()), std::size_t(size));
    } else {
      // The position is already past the 12-byte header, and the encoding field starts 4 bytes
      // into it, hence 8 back.
      Fail(at - 8, "an array with unknown encoding " + std::to_string(encoding));
    }
    if constexpr (std::is_same_v<T, std::int32_t>)
      node.m_Props.push_back(CFbxValue::Int32Array(std::move(values)));
    else if constexpr (std::is_same_v<T, std::int64_t>)
      node.m_Props.push_back(CFbxValue::Int64Array(std::move(values)));
    else if constexpr (std::is_same_v<T, float>)
      node.m_Props.push_back(CFbxValue::FloatArray(std::move(values)));
    else if constexpr (std::is_same_v<T, double>)
      node.m_Props.push_back(CFbxValue::DoubleArray(std::move(values)));
    else
      node.m_Props.push_back(CFbxValue::BoolArray(std::move(values)));
    // Advances by the stored length, since for a compressed array the element size says nothing
    // about the bytes in the file.
    return at + stored;
  }

  // Inflates exactly `size` bytes; a stream that ends early, holds more or is broken fails.
  void Inflate(std::size_t at, std::uint32_t stored, unsigned char* out, std::size_t size) {
    z_stream stream {};
    if (inflateInit(&stream) != Z_OK)
      Fail(at, "a compressed array that zlib cannot start on");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_Bytes.data() + at));
    stream.avail_in = stored;
    stream.next_out = out;
    stream.avail_out = uInt(size);
    // One spare byte of output tells a stream that holds too much from one that fits exactly.
    unsigned char spare = 0;
    // Input and output are both complete in memory, so a single call with Z_FINISH is meant to
    // decode the whole stream.
    int status = inflate(&stream, Z_FINISH);
    // The output can be full before zlib has seen the end of the stream, so a second call gets one
    // byte of room. If four int32 values are due and the stream holds 17 bytes, the 17th lands in
    // the spare byte and the array is refused; if it holds 16, the call just reaches the end.
    if (status != Z_STREAM_END && stream.avail_out == 0 && status != Z_DATA_ERROR) {
      stream.next_out = &spare;
      stream.avail_out = 1;
      status = inflate(&stream, Z_FINISH);
      if (stream.avail_out == 0)
        status = Z_BUF_ERROR;
    }
    // The total catches a stream that ends properly but too soon, such as 12 bytes where 16 are
    // due.
    const bool complete = status == Z_STREAM_END && stream.total_out == size;
    // Comes before the throw below, so zlib's state is released on failure too.
    inflateEnd(&stream);
    if (!complete)
      Fail(at, "a compressed array whose stream is broken or does not hold its element count");
  }

  // Only a view: the caller's bytes must outlive the reader.
  std::string_view m_Bytes;
  bool m_Wide;
  std::uint64_t m_InflateBudget;
};

void Put(std::string& out, const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); }
// The number of bytes written is the size of T, so callers name the type explicitly where the
// format fixes the width.
template <class T> void PutValue(std::string& out, T value) { Put(out, &value, sizeof value); }

class CWriter {
public:
  CWriter(std::string& out, bool wide) : m_Out(out), m_Wide(wide) {}

  // Appends the record and, recursively, its children. The header goes out as zeros first because
  // its end offset and property length are known only afterwards; just the name length, its last
  // byte, is set at once.
  void WriteRecord(const CFbxNode& node) {
    if (node.m_Name.size() > 255)
      throw CEx("FBX record name '" + node.m_Name.substr(0, 40) + "...' is longer than 255 bytes.");
    const std::size_t start = m_Out.size();
    const std::size_t header = m_Wide ? 25 : 13;
    m_Out.append(header, '\0');
    m_Out[start + header - 1] = char(node.m_Name.size());
    m_Out += node.m_Name;
    const std::size_t propStart = m_Out.size();
    for (const CFbxValue& prop : node.m_Props)
      WriteProp(prop);
    const std::size_t propBytes = m_Out.size() - propStart;
    // Readers expect a null record after a child list, and after a record with nothing in it.
    if (!node.m_Children.empty() || node.m_Props.empty()) {
      for (const CFbxNode& child : node.m_Children)
        WriteRecord(child);
      m_Out.append(header, '\0');
    }
    // The start is kept as an index because the string may have moved while it grew. The end
    // includes the null record, if one was written.
    PatchHeader(start, m_Out.size(), node.m_Props.size(), propBytes);
  }

private:
  // The end is a position in the whole output, not a length. A first record "Version" with one
  // Int32 starts at byte 27 and takes 13 + 7 + 5 bytes in the narrow form, giving the fields 52, 1
  // and 5.
  void PatchHeader(std::size_t start, std::size_t end, std::size_t propCount, std::size_t propBytes) {
    if (m_Wide) {
      const std::uint64_t fields[3] = {end, propCount, propBytes};
      std::memcpy(m_Out.data() + start, fields, sizeof fields);
      return;
    }
    // Checking the end is enough: the property count and byte length are never larger than it.
    if (end > std::numeric_limits<std::uint32_t>::max())
      throw CEx("The FBX file is larger than 4 GB, beyond what versions before 7500 can address.");
    const std::uint32_t fields[3] = {std::uint32_t(end), std::uint32_t(propCount), std::uint32_t(propBytes)};
    std::memcpy(m_Out.data() + start, fields, sizeof fields);
  }

  void WriteProp(const CFbxValue& prop) {
    using EType = CFbxValue::EType;
    // The enum value itself is the type code in the file, so it has to agree with the letters that
    // ReadProp switches on.
    m_Out += char(prop.GetType());
    switch (prop.GetType()) {
    case EType::Bool: PutValue<std::uint8_t>(m_Out, prop.AsInt() ? 1 : 0); break;
    case EType::Int16: PutValue<std::int16_t>(m_Out, std::int16_t(prop.AsInt())); break;
    case EType::Int32: PutValue<std::int32_t>(m_Out, std::int32_t(prop.AsInt())); break;
    case EType::Int64: PutValue<std::int64_t>(m_Out, prop.AsInt()); break;
    case EType::Float: PutValue<float>(m_Out, float(prop.AsDouble())); break;
    case EType::Double: PutValue<double>(m_Out, prop.AsDouble()); break;
    case EType::String:
    case EType::Raw:
      if (prop.AsString().size() > std::numeric_limits<std::uint32_t>::max())
        throw CEx("An FBX string property is longer than 4 GB.");
      PutValue<std::uint32_t>(m_Out, std::uint32_t(prop.AsString().size()));
      m_Out += prop.AsString();
      break;
    case EType::BoolArray: WriteArray(prop.Bools()); break;
    case EType::Int32Array: WriteArray(prop.Int32s()); break;
    case EType::Int64Array: WriteArray(prop.Int64s()); break;
    case EType::FloatArray: WriteArray(prop.Floats()); break;
    case EType::DoubleArray: WriteArray(prop.Doubles()); break;
    }
  }

  template <class T> void WriteArray(const std::vector<T>& values) {
    const std::size_t size = values.size() * sizeof(T);
    // uLong is 32 bits on some platforms; the halved limit leaves room for compressBound, which
    // returns somewhat more than it is given.
    if (values.size() > std::numeric_limits<std::uint32_t>::max() || size > std::numeric_limits<uLong>::max() / 2)
      throw CEx("An FBX array holds more elements than the format can store.");
    PutValue<std::uint32_t>(m_Out, std::uint32_t(values.size()));
    // 16 doubles are 128 bytes and stay raw; 17 make 136 and are compressed. A raw array stores
    // its plain byte size as the stored length, which ReadArray insists on.
    if (size <= CompressAbove) {
      PutValue<std::uint32_t>(m_Out, 0);
      PutValue<std::uint32_t>(m_Out, std::uint32_t(size));
      Put(m_Out, values.data(), size);
      return;
    }
    uLongf packed = compressBound(uLong(size));
    // The stored length comes after the 4-byte encoding. It is written as 0 below and patched when
    // the compressed size is known.
    const std::size_t lengthAt = m_Out.size() + 4;
    PutValue<std::uint32_t>(m_Out, 1);
    PutValue<std::uint32_t>(m_Out, 0);
    const std::size_t dataAt = m_Out.size();
    // Makes room for the worst case; compress2 then sets packed to the real size and the second
    // resize cuts off the rest.
    m_Out.resize(dataAt + packed);
    // Level 1: arrays of coordinates barely shrink further at higher levels, and writing stays fast.
    if (compress2(reinterpret_cast<Bytef*>(m_Out.data() + dataAt), &packed,
                  reinterpret_cast<const Bytef*>(values.data()), uLong(size), 1) != Z_OK)
      throw CEx("zlib could not compress an FBX array.");
    m_Out.resize(dataAt + packed);
    const std::uint32_t packed32 = std::uint32_t(packed);
    std::memcpy(m_Out.data() + lengthAt, &packed32, 4);
  }

  std::string& m_Out;
  bool m_Wide;
};

} // namespace

bool IsBinaryFbx(std::string_view bytes) { return bytes.size() >= Magic.size() && bytes.substr(0, Magic.size()) == Magic; }

unsigned ReadVersion(std::string_view bytes) {
  // The version takes the 4 bytes right after the magic, so at least 27 bytes are needed.
  if (!IsBinaryFbx(bytes) || bytes.size() < Magic.size() + 4)
    throw CExFbxFile(CExFbxFile::InvalidFile, "The file is not a binary FBX file (its header is missing).");
  return Load<std::uint32_t>(bytes.data() + Magic.size());
}

CFbxDocument Read(std::string_view bytes) {
  const unsigned version = ReadVersion(bytes);
  if (version < 7100 || version > 7700)
    throw CExFbxFile(CExFbxFile::InvalidFileVersion,
                     "FBX file version " + std::to_string(version) + " is not supported (7100 to 7700 are read).");
  CFbxDocument document;
  document.m_Version = version;
  CReader reader(bytes, version >= 7500);
  // Records start at byte 27. The result is the position after the closing null record, from which
  // the footer is measured.
  const std::size_t stop = reader.ReadList(Magic.size() + 4, bytes.size(), document.m_Root, 0, true);
  // The footer carries nothing the records need, so a missing or odd footer is accepted; but more
  // bytes than any footer holds mean a record header read as the closing record, and the records
  // after it would be lost.
  if (bytes.size() - stop > MaxFooter)
    Fail(stop, "records after the closing record (a zeroed record header?)");
  return document;
}

std::string Write(const CFbxDocument& document) {
  const unsigned version = document.m_Version;
  if (version < 7100 || version > 7500)
    throw CEx("FBX file version " + std::to_string(version) + " cannot be written (7100 to 7500 can).");
  const bool wide = version >= 7500;
  std::string out;
  out.reserve(1 << 16);
  out.append(Magic.data(), Magic.size());
  PutValue<std::uint32_t>(out, version);
  CWriter writer(out, wide);
  // The root only holds the top-level records and is not written as a record itself.
  for (const CFbxNode& node : document.m_Root.m_Children)
    writer.WriteRecord(node);
  out.append(wide ? 25 : 13, '\0');
  Put(out, FooterId, sizeof FooterId);
  out.append(4, '\0');
  // Gives 1 to 16 bytes, never 0: at size 1000 the padding is 8, at 1008, already a multiple of
  // 16, it is a full 16.
  const std::size_t pad = 16 - out.size() % 16;
  out.append(pad, '\0');
  PutValue<std::uint32_t>(out, version);
  out.append(120, '\0');
  Put(out, FooterMagic, sizeof FooterMagic);
  return out;
}

} // namespace NJIX::NFbxBinary
