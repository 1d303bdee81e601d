/*
 * Covers the binary message layer: CSerializer's length-prefixed items, CAccBuffer growth and its
 * spill into a temp file, CMsgSerializer's opening items and its file-backed and mapped modes, and
 * CDbApiHeaderContent round trips. An item is a four-byte little-endian length followed by the
 * bytes, as Item builds it, and Bytes snapshots the used part of a serializer. The SerializerFiles
 * fixture installs an in-memory registry whose Local_Path holds a temp folder, where result files
 * are accepted and outside of which they are refused, and it clears the registry again in
 * TearDown.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "dbclient/acc_buffer.h"
#include "dbclient/db_api_header.h"
#include "dbclient/exceptions.h"
#include "dbclient/msg_serializer.h"
#include "dbclient/wire.h"
#include "platform/registry.h"
#include "support/test_root.h"

namespace {

namespace fs = std::filesystem;
using zel::dbclient::PutU32Le;

// For example, Item("abcd") gives 04 00 00 00 followed by "abcd".
std::string Item(std::string_view bytes) {
  std::string out(4, '\0');
  PutU32Le(reinterpret_cast<uint8_t*>(out.data()), static_cast<uint32_t>(bytes.size()));
  return out.append(bytes);
}

// Copies exactly GetUsedBytes bytes, so any spare capacity is left out.
std::string Bytes(const CSerializer& s) {
  return std::string(reinterpret_cast<const char*>(s.GetData()), s.GetUsedBytes());
}

// A machine root whose Local_Path has a temp folder, in an in-memory registry.
class SerializerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The in-memory registry is installed first, so the Local_Path write below lands in it. The
    // value size counts the terminating NUL.
    zel::platform::SetRegistryForTesting(registry_.get());
    local_ = root_.path() + "/opt/zel/";
    temp_ = local_ + "temp";
    fs::create_directories(temp_);
    ASSERT_EQ(zel::platform::RegSetValueA("SOFTWARE\\Quillon\\Corvane\\service\\Information",
                                          "Local_Path", zel::platform::kRegSz, local_.c_str(),
                                          static_cast<uint32_t>(local_.size() + 1)),
              zel::platform::RegStatus::kOk);
  }
  // Clears the global pointer before registry_ is destroyed along with the fixture.
  void TearDown() override { zel::platform::SetRegistryForTesting(nullptr); }

  // The stream of a CMsgSerializer holding one text item, padded with zero
  // bytes to `size` (a sparse file), in the temp folder.
  std::string WriteResultFile(const std::string& name, off_t size, std::u16string_view text) {
    CMsgSerializer s(u"RESULT");
    s.WriteText(text);
    std::string path = temp_ + "/" + name;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(write(fd, s.GetData(), s.GetUsedBytes()), static_cast<ssize_t>(s.GetUsedBytes()));
    // ftruncate pads the file with zeros without writing them, so even a file at the mapping
    // threshold costs little disk space.
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  }

  zel::test::TestRoot root_;
  std::unique_ptr<zel::platform::Registry> registry_ = zel::platform::NewMemRegistry();
  std::string local_, temp_;
};

TEST(CSerializer, EmptyTextIsLengthTwoAndOneNul) {
  CSerializer s;
  ASSERT_TRUE(s.WriteText(u""));
  std::string bytes = Bytes(s);
  // The bytes after the first 8 hold the empty text: a length of 2 and one UTF-16 NUL.
  EXPECT_EQ(bytes.substr(8), std::string("\x02\0\0\0\0\0", 6));
  CSerializer r;
  ASSERT_TRUE(r.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(r.ReadText(), u"");
}

// When data no longer fits, the new size is the next multiple of the unit strictly above the old
// allocation plus the count. For example, 1500 bytes give 2048; appending 600 gives 2048 + 600 =
// 2648, which rounds up to 3072.
TEST(CAccBuffer, GrowsToTheNextUnitBeyondAllocatedPlusCount) {
  struct Case {
    std::vector<uint32_t> appends;
    uint32_t allocated;
  } cases[] = {
      {{1}, 1024},
      {{1000}, 1024},
      {{1024}, 2048},        // a sum that is a multiple gets a whole unit more
      {{1024, 1024}, 2048},  // the second fits
      {{1500, 600}, 3072},   // 2048 + 600 rounded up
      {{2048, 1}, 3072},     // 2048 gives 3072; one more byte fits
  };
  for (const Case& c : cases) {
    CAccBuffer b(1024);
    uint32_t total = 0;
    for (uint32_t n : c.appends) {
      std::string data(n, 'x');
      ASSERT_TRUE(b.Append(data.data(), n));
      total += n;
    }
    EXPECT_EQ(b.GetAllocatedSize(), c.allocated) << c.appends.size() << " appends";
    EXPECT_EQ(b.GetBytesUsed(), total);
  }
}

TEST_F(SerializerFiles, BufferContinuesInAPrivateTempFileFromTwoMiB) {
  CAccBuffer b(1024);
  // Exactly kFileModeThreshold bytes still stay in memory.
  std::string first(CAccBuffer::kFileModeThreshold, 'a');
  ASSERT_TRUE(b.Append(first.data(), static_cast<uint32_t>(first.size())));
  EXPECT_FALSE(b.IsFileMode()) << "the switch comes with the next append";
  ASSERT_TRUE(b.Append("xyz", 3));
  ASSERT_TRUE(b.IsFileMode());
  std::string name = b.GetFileName();
  // The spill file sits in the configured temp folder, has mode 0600 and holds every byte in
  // append order.
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(temp_));
  std::string base = fs::path(name).filename();
  EXPECT_EQ(base.substr(0, 3), "mst") << "GetTempFileName keeps three prefix characters";
  EXPECT_EQ(base.substr(base.size() - 4), ".tmp");
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(zel::test::ReadWholeFile(name), first + "xyz");
}

TEST_F(SerializerFiles, FileModeStreamIsFinishedIntoAFileNameAndReadBack) {
  // Three MiB of payload are written through the file-mode serializer.
  std::string payload(3 << 20, 'p');
  std::string name;
  std::string stream;
  {
    CMsgSerializer w(u"BIG", CMsgSerializer::kModeFile);
    ASSERT_TRUE(w.IsFileMode());
    ASSERT_TRUE(w.WriteRaw(payload.data(), static_cast<uint32_t>(payload.size())));
    ASSERT_TRUE(w.WriteNumber(77));
    // Finish leaves file mode and records the file's name in the stream, with the low two bits of
    // the mode word set to 2.
    ASSERT_TRUE(w.Finish());
    EXPECT_FALSE(w.IsFileMode());
    EXPECT_EQ(w.GetModeWord() & 3u, 2u) << "bit 1 set, bit 0 cleared";
    name = w.GetResultFileName();
    stream = Bytes(w);
  }
  // Destroying the writer leaves the file in place; the reader's Reset is what deletes it.
  ASSERT_TRUE(fs::exists(name)) << "a finished file belongs to its reader";
  CMsgSerializer r;
  ASSERT_TRUE(r.Load(stream.data(), static_cast<uint32_t>(stream.size())));
  EXPECT_EQ(r.GetName(), u"BIG");
  EXPECT_EQ(r.ReadRawItem(), payload);
  EXPECT_EQ(r.ReadNumber(), 77u);
  r.Reset();
  EXPECT_FALSE(fs::exists(name)) << "the reader deletes the result file";
}

TEST_F(SerializerFiles, StreamNamingAFileOutsideTheTempFolderIsRefused) {
  std::string outside = root_.path() + "/precious";
  std::string link = temp_ + "/link";
  for (const std::string& target : {outside, link}) {
    CMsgSerializer inner(u"X");
    // The target holds a valid stream, so the refusal can only come from where it lies and not
    // from its content.
    root_.WriteFile("/precious", Bytes(inner));
    fs::remove(link);
    fs::create_symlink(outside, link);
    CMsgSerializer w(u"X");
    w.Reset();
    std::string bytes = Bytes(w);
    std::u16string wide(target.begin(), target.end());
    bytes += Item(zel::dbclient::Utf16LeBytes(wide, true));
    // The flags item's data starts at 12, after the version item and its own length, so byte 16 is
    // the low byte of its second word.
    bytes[12 + 4] = 2;  // mode word: the payload lies in a file
    CMsgSerializer r;
    EXPECT_FALSE(r.Load(bytes.data(), static_cast<uint32_t>(bytes.size()))) << target;
    EXPECT_TRUE(fs::exists(outside));
  }
}

TEST_F(SerializerFiles, FilesFromFiftyMiBOnAreMapped) {
  struct Case {
    off_t size;
    bool mapped;
  } cases[] = {{CMsgSerializer::kMappedThreshold, true}, {CMsgSerializer::kMappedThreshold - 1, false}};
  for (const Case& c : cases) {
    std::string path = WriteResultFile("r" + std::to_string(c.size), c.size, u"rows");
    {
      CMsgSerializer r;
      ASSERT_TRUE(r.ReadFile(path)) << c.size;
      EXPECT_EQ(r.IsMapped(), c.mapped) << c.size;
      EXPECT_EQ(r.GetName(), u"RESULT");
      EXPECT_EQ(r.ReadText(), u"rows");
      // The used size includes the zero padding, so it equals the file size.
      EXPECT_EQ(r.GetUsedBytes(), static_cast<uint32_t>(c.size));
    }
    EXPECT_FALSE(fs::exists(path)) << "deleted with the serializer";
  }
}

TEST_F(SerializerFiles, UnmappableResultFileSetsTheStatusCode) {
  // A link to a large file passes stat but is never opened for mapping.
  std::string target = WriteResultFile("target", CMsgSerializer::kMappedThreshold, u"rows");
  std::string link = temp_ + "/link";
  fs::create_symlink(target, link);
  CMsgSerializer r;
  EXPECT_FALSE(r.ReadFile(link));
  EXPECT_FALSE(r.IsMapped());
  EXPECT_EQ(r.GetStatusCode(), CMsgSerializer::kStatusMapFailed);
  std::string bytes = Bytes(r);
  // Bytes 20..23 are the third word of the flags item, which holds the status code that was just
  // set.
  EXPECT_EQ(bytes.substr(20, 4), std::string("\x0E\0\x09\x80", 4)) << "the flags item is refreshed";
  // The target stays on disk because only the link was named to the reader.
  EXPECT_TRUE(fs::exists(target));
}

TEST_F(SerializerFiles, ReadingBeyondTheCapContinuesFromTheFile) {
  CMsgSerializer w(u"LONG");
  for (uint32_t i = 0; i < 200; ++i) w.WriteNumber(i * 3);
  std::string path = temp_ + "/long";
  root_.WriteFile("/opt/zel/temp/long", Bytes(w));
  uint32_t opening = w.GetCurPos();
  CMsgSerializer r;
  // Only the opening items and 10 more bytes are loaded at first; later reads fetch the rest from
  // the file, and the read after the 200 numbers throws.
  ASSERT_TRUE(r.InternalReadFile(path, opening + 10));  // the opening items and a bit
  for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(r.ReadNumber(), i * 3) << i;
  EXPECT_THROW(r.ReadNumber(), CIPCMsgBufferException);
}

TEST(CIPCMsgBuffer, ItemsRunningPastTheDataThrowOutOfRange) {
  CMsgSerializer w;
  std::string good = Bytes(w);
  struct Case {
    const char* what;
    std::string tail;
  } cases[] = {
      {"length past the end", Item("abcd").substr(0, 6)},
      {"length near 4 GiB", std::string("\xFC\xFF\xFF\xFF", 4) + "abcd"},
      {"length 4 GiB - 1", std::string("\xFF\xFF\xFF\xFF", 4)},
      {"half a length", std::string("\x02\0", 2)},
  };
  for (const Case& c : cases) {
    std::string bytes = good + c.tail;
    CMsgSerializer r;
    ASSERT_TRUE(r.Load(bytes.data(), static_cast<uint32_t>(bytes.size()))) << c.what;
    try {
      r.ReadText();
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const CIPCMsgBufferException& e) {
      EXPECT_EQ(e.GetCode(), 0u) << c.what;
      EXPECT_EQ(e.GetText(), "Out of range");
    }
  }
  CSerializer none;
  // Without data, any read throws with code 1 rather than code 0.
  EXPECT_FALSE(none.Attach(nullptr, 0));
  try {
    none.ReadNumber();
    ADD_FAILURE() << "no exception without data";
  } catch (const CIPCMsgBufferException& e) {
    EXPECT_EQ(e.GetCode(), 1u);
    EXPECT_EQ(std::string(e.what()).rfind("Invalid buffer, (1), [", 0), 0u) << e.what();
  }
}

TEST(CSerializer, RawReadReportsTheNeededSizeAndKeepsTheCursor) {
  CSerializer s;
  s.WriteRaw("123456", 6);
  std::string bytes = Bytes(s);
  CSerializer r;
  ASSERT_TRUE(r.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  char buf[6];
  // The return value is always the size needed, 6. A buffer that is too small leaves the cursor
  // where it was, so the second call reads the same item.
  EXPECT_EQ(r.ReadRaw(buf, 4), 6u);
  EXPECT_EQ(r.ReadRaw(buf, 6), 6u);
  EXPECT_EQ(std::string(buf, 6), "123456");
}

TEST(CMsgSerializer, OpeningItemsAndTheirReadBack) {
  CMsgSerializer s;
  std::string bytes = Bytes(s);
  std::string flags("\x20\xAC\0\0\x01\0\0\0\0\0\0\0\0\0\0\0", 16);
  // The opening items are a four-byte version item and a 16-byte flags item, taking bytes 0..27,
  // followed by the name "NULL" in UTF-16 with its NUL in bytes 28..41.
  EXPECT_EQ(bytes.substr(0, 28), Item(std::string("\x01\0\0\0", 4)) + Item(flags));
  EXPECT_EQ(bytes.substr(28, 14), Item(zel::dbclient::Utf16LeBytes(u"NULL", true)));
  EXPECT_EQ(s.GetId().substr(0, 8), u"0105NULL");
  EXPECT_EQ(s.GetCurPos(), s.GetUsedBytes()) << "a reader starts at the payload";
  CMsgSerializer r;
  ASSERT_TRUE(r.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(r.GetName(), u"NULL");
  EXPECT_EQ(r.GetId(), s.GetId());
  EXPECT_EQ(r.GetFlags(), s.GetFlags());
  // Load fails when the flags item is only five bytes long.
  std::string broken = bytes.substr(0, 8) + Item("short");
  EXPECT_FALSE(r.Load(broken.data(), static_cast<uint32_t>(broken.size())));
}

TEST(CDbApiHeaderContent, VersionZeroCarriesNothingElse) {
  CDbApiHeaderContent full;
  full.m_dwVersion = 1;
  full.m_dwProcessId = 10;
  full.m_dwThreadId = 20;
  full.m_strModulePath = u"/usr/sbin/masterd";
  full.m_strExtra = u"x";
  CDbApiHeaderContent zero;
  for (CDbApiHeaderContent* in : {&full, &zero}) {
    CMsgSerializer w;
    ASSERT_TRUE(w.Write(*in));
    std::string bytes = Bytes(w);
    CMsgSerializer r;
    ASSERT_TRUE(r.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
    CDbApiHeaderContent out;
    // "stale" must come out empty for the zero header, so Read sets every field it compares even
    // when the version carries nothing else.
    out.m_strExtra = u"stale";
    r.Read(out);
    EXPECT_EQ(out.m_dwVersion, in->m_dwVersion);
    EXPECT_EQ(out.m_dwProcessId, in->m_dwProcessId);
    EXPECT_EQ(out.m_strModulePath, in->m_strModulePath);
    EXPECT_EQ(out.m_strExtra, in->m_strExtra);
  }
}

}  // namespace
