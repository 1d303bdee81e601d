// What an outbreak alert leaves behind for the console and the
// administrator: the stamps of the current and previous alert attempt, the
// row count of the last mailed list, and per kind the record files with the
// raw detection list of the current and previous alert. Nothing in this
// library reads them back. Every failure here is silent (the alert goes on)
// apart from the traces named below. Called on the outbreak check's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outbreak/utf16_pieces.h"

// Alert kinds as sendNotify and the record files know them.
enum OutbreakKind : int { kOutbreakVirus = 1, kOutbreakSpyware = 2 };

// Moves the stamps one generation on: kind 2 in zelscan.ini, section
// "INI_OUTBREAK_ALERT_SPYWARE_SECTION" (keys "Stamp_Current"/"Stamp_Last",
// decimal text); any other kind in the Outbreak_Alert key (DWORDs of the
// same names; nothing when the key is missing). Stamp_Last gets the old
// Stamp_Current only when that was set.
void rotateAlertStamps(int kind);

// Sets the DWORD "Count_Current" of the Outbreak_Alert key (not created
// when missing).
void storeDetectionCount(uint32_t count);

// Writes the list query's answer (UTF-16LE bytes) to Local_Path +
// "Log/Outbreak_Current.log" (spyware: "Log/Spyware_Outbreak_Current.log")
// in the ANSI code page with CR LF line ends, after renaming the current
// file to the "_Last" name (an older one is replaced). Without Local_Path
// it traces "[LogOutbreakEvent] RegOpenKeyEx Failed. err = %d" (or
// "[LogSpywareOutbreakEvent] ...") and writes nothing.
void LogOutbreakEvent(const std::string& answer);
void LogSpywareOutbreakEvent(const std::string& answer);
// The spyware records from the answer's text as units (what a CCmdProtocol
// reading it holds). Safe to run on another thread while that reader reads
// fields.
void LogSpywareOutbreakEvent(std::u16string_view answer);

// The text of a record file made from a list answer's bytes (UTF-16LE) as
// they arrive, in pieces cut anywhere: the ANSI code page with CR LF line
// ends, as LogOutbreakEvent writes it. A unit or a surrogate pair cut
// between two pieces is joined; an odd last byte is left out. When a piece
// cannot be converted the text is empty and stays so. The text is kept in
// chunks of about a megabyte, so that a long one is never copied to grow.
// One thread.
class RecordText {
 public:
  void Add(std::string_view bytes);
  // The text, in order; the object is empty afterwards.
  std::vector<std::string> Take();

 private:
  static constexpr size_t kChunkBytes = size_t{1} << 20;
  void Convert(std::u16string_view units);

  std::vector<std::string> chunks_;
  Utf16Pieces units_;
  std::u16string wide_;    // the units being converted
  std::string narrow_;     // their conversion
  char16_t high_ = 0;      // a high surrogate waiting for its partner, or 0
  bool failed_ = false;
};

// Writes a text made by RecordText as the virus record file, rotating the
// older one as LogOutbreakEvent does.
void LogOutbreakEventText(const std::vector<std::string>& text);

// LF line ends as CR LF; a CR LF already there stays as it is.
std::string ToCrLf(std::string_view text);
// The same, appended to *out: an LF at the start of `text` after a CR at
// the end of *out stays as it is, so a text converted in pieces comes out
// as if whole.
void AppendCrLf(std::string* out, std::string_view text);
