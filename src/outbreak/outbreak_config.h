// Where the outbreak check keeps its settings and state: the registry keys,
// the zelscan.ini sections, and small typed reads and writes of the
// Outbreak_Alert key. Thread-safe (the registry is); nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel::outbreak {

inline constexpr char kOutbreakAlertKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Outbreak_Alert";
inline constexpr char kInformationKey[] = "SOFTWARE\\Quillon\\Corvane\\service\\Information";
inline constexpr char kVirusSection[] = "INI_OUTBREAK_ALERT_SECTION";
inline constexpr char kSpywareSection[] = "INI_OUTBREAK_ALERT_SPYWARE_SECTION";

// True when the Outbreak_Alert key exists (opening it succeeds).
bool OpenOutbreakKey();

// The REG_DWORD `name` of the Outbreak_Alert key into *value; false (and
// *value untouched) when the key or value is missing or not a DWORD.
bool ReadOutbreakDword(const char* name, uint32_t* value);

// Sets the REG_DWORD `name` of the Outbreak_Alert key; nothing when the key
// does not exist (the key is never created here). False when not written.
bool WriteOutbreakDword(const char* name, uint32_t value);

// The string value `name` of the Outbreak_Alert key into `field` (size
// bytes with the NUL). A value that is missing, not a string or does not
// fit leaves the field as it was. Returns whether the field was set.
bool ReadOutbreakString(const char* name, char* field, size_t size);

// Reads "Local_Path" of the Information key into buffer (size bytes),
// emptied first. Returns 0, or the registry's error number (2: missing,
// 234: too long for the buffer, 13: not a string).
int ReadLocalPath(char* buffer, size_t size);

// Width of the action column of the detection lists: the DWORD
// "Action_Length" of the Outbreak_Alert key, 40 when the key or value is
// missing; at most kMaxActionLength.
inline constexpr uint32_t kMaxActionLength = 4095;
uint32_t getActionLength();

}  // namespace zel::outbreak
