/*
 * Builds the C&C alert listing and writes it to a file. CCCAExportHeader picks resource titles by
 * the message option's bits in kHeaderTitles order, and AppendCCCAExportLine pads or cuts each
 * column that the item has. WriteCCCAExportFile streams the header and the lines to the file,
 * flushing whenever the buffer reaches about 1 MiB so that the whole listing is not held in memory
 * at once.
 */
#include "ccca/ccca_export.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/trace.h"
#include "consoleres/consoleres.h"
#include "platform/codepage.h"
#include "platform/unique_fd.h"

namespace {

constexpr size_t kHeaderBytes = 4096;
constexpr size_t kTitleUnits = 4096;
constexpr size_t kWriteChunk = 1 << 20;

struct HeaderTitle {
  uint32_t bit;
  int title;
};
// Entries are in header column order, not bit order, so bit 0x08 comes first.
constexpr HeaderTitle kHeaderTitles[] = {
    {0x08, 11975}, {0x01, 11977}, {0x02, 11978}, {0x04, 11979},
    {0x10, 11980}, {0x40, 11981}, {0x20, 11982}, {0x80, 11985},
};

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    // A write interrupted by a signal is retried. A zero-byte write counts as a failure like an
    // error, since retrying it could loop forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::vector<std::pair<int32_t, size_t>> GetCCCAExportColumns() {
  return {{1, 19}, {3, 26}, {4, 32}, {5, 32}, {6, 512}, {7, 32}, {8, 32}, {11, 32}};
}

namespace zel::ccca {

std::string CCCAExportHeader(uint32_t messageOption) {
  std::string line;
  for (const HeaderTitle& t : kHeaderTitles) {
    if ((messageOption & t.bit) == 0) continue;
    std::u16string buffer(kTitleUnits, u'\0');
    const char16_t* wide = cgi_GetUnicodeString(t.title, buffer.data(), static_cast<int>(kTitleUnits));
    std::string title;
    zel::platform::FromWide(zel::platform::kCodePageAnsi, wide != nullptr ? wide : u"", &title);
    line += title;
    line += '\t';
  }
  // The whole line is cut to 4095 bytes at a character boundary, so the last title may be partial
  // and may lose its TAB.
  line.resize(zel::platform::CutAtCharBoundary(line.data(), line.size(), kHeaderBytes - 1));
  return line;
}

void AppendCCCAExportLine(const CCCAOutAlertLogItem& item, std::string* out) {
  // The column list is built on the first call and shared by every later call.
  static const std::vector<std::pair<int32_t, size_t>> columns = GetCCCAExportColumns();
  for (const auto& [key, width] : columns) {
    auto it = item.find(key);
    if (it == item.end()) continue;
    const std::string& text = it->second;
    // Exactly `width` bytes, as the fixed-width listing has always been.
    size_t keep = std::min(text.size(), width);
    out->append(text, 0, keep);
    out->append(width - keep, ' ');
  }
  out->append("\r\n");
}

}  // namespace zel::ccca

bool WriteCCCAExportFile(const CCCAOutAlertLogCache& cache, const char* fileName,
                         uint32_t messageOption) {
  if (fileName == nullptr || *fileName == '\0') return false;
  // O_NOFOLLOW makes open fail when the last path component is a symbolic link, and O_TRUNC drops
  // any earlier content.
  zel::platform::UniqueFd fd(open(fileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    ZEL_TRACE(5, "%s - cannot create %s, err = %d", "WriteCCCAExportFile", fileName, errno);
    return false;
  }
  bool written = true;
  try {
    std::string out = zel::ccca::CCCAExportHeader(messageOption) + "\r\n";
    for (const CCCAOutAlertLogItem& item : cache) {
      zel::ccca::AppendCCCAExportLine(item, &out);
      if (out.size() >= kWriteChunk) {
        written = WriteAll(fd.get(), out);
        if (!written) break;
        out.clear();
      }
    }
    if (written) written = WriteAll(fd.get(), out);
  } catch (const std::bad_alloc&) {
    written = false;
  }
  if (!written)
    ZEL_TRACE(5, "%s - writing %s failed, err = %d", "WriteCCCAExportFile", fileName, errno);
  return written;
}
