// MBWC: conversions between narrow text in a code page and UTF-16LE, in the
// forms of MultiByteToWideChar and WideCharToMultiByte, built on the
// platform's iconv conversions (platform/codepage.h).
//
// Code pages are the Windows numbers: 0 = the system's ANSI code page (from
// the locale), 65001 = UTF-8, 1252, 932, ... Wide text is UTF-16LE in
// char16_t / std::u16string.
//
// Flags: kMbErrInvalidChars (MB_ERR_INVALID_CHARS, 8) makes a conversion fail
// on input it cannot convert, with error 1113. Without it, an invalid byte
// becomes U+FFFD when widening, and a character the target code page cannot
// hold (or an unpaired surrogate) becomes the code page's default character
// '?' when narrowing. When narrowing, Windows spells the same request
// WC_ERR_INVALID_CHARS (0x80); both bits are accepted there. Other bits are
// ignored.
//
// Error codes are the Windows numbers of platform/codepage.h: 8 no memory,
// 87 invalid parameter (null text, unknown code page), 1113 no translation.
// An error code is written only when the caller passes a place for it.
//
// A null input text fails (error 87). No function keeps state: every one may
// be called from any thread. None throws.
#pragma once

#include <cstdint>
#include <string>

namespace MBWC {

constexpr uint32_t kMbErrInvalidChars = 8;     // MB_ERR_INVALID_CHARS
constexpr uint32_t kWcErrInvalidChars = 0x80;  // WC_ERR_INVALID_CHARS

// Converts the whole text with its terminator into buffer (capacity in
// UTF-16 units). Returns the units written, terminator included, or 0 on
// failure. When the buffer is too small it traces and returns 0 without
// writing anything.
int MBToWC(const char* multiByte, char16_t* buffer, int capacity, uint32_t codePage,
           uint32_t flags);

// Converts the text into out. Returns the units converted, terminator
// included (an empty text gives 1), or 0 on failure; out is replaced only on
// success.
int MBToWString(const char* multiByte, std::u16string& out, uint32_t codePage, uint32_t flags,
                uint32_t* error = nullptr);

// Returning form: the converted text, or an empty string on failure.
std::u16string MBToWString(const char* multiByte, uint32_t* error, uint32_t codePage,
                           uint32_t flags);

// Converts the UTF-16 text into out. Returns the bytes converted, terminator
// included, or 0 on failure; out is replaced only on success.
int WCToMBString(const char16_t* wide, std::string& out, uint32_t codePage, uint32_t flags,
                 uint32_t* error = nullptr);

// Returning form: the converted text, or an empty string on failure.
std::string WCToMB(const char16_t* wide, uint32_t* error, uint32_t codePage, uint32_t flags);

}  // namespace MBWC
