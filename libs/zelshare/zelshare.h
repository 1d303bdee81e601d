/*
 * ZelShare: charset work on the texts of a notification mail.
 *
 * Both functions take a NUL-terminated narrow text in the system's ANSI
 * code page, in a writable buffer of `capacity` bytes (NUL included), and
 * convert it in place. They never write past the capacity, always leave
 * the buffer terminated (a text without a NUL inside the capacity is first
 * cut at a character boundary), return nothing and never throw. A null
 * buffer or capacity 0 does nothing. Thread-safe: no shared state.
 */
#ifndef ZELSHARE_ZELSHARE_H
#define ZELSHARE_ZELSHARE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Turns a mail subject into RFC 2047 encoded-words ("=?UTF-8?B?...?=", or
 * "=?ISO-2022-JP?B?...?=" when the system language is Japanese), each at
 * most 75 characters, folded with CR LF SP between words. A character is
 * never split across words; an ISO-2022-JP word always ends in ASCII. A
 * subject of ASCII only is left as it is. When the encoded subject would
 * not fit, the subject is cut at a character boundary first, so the result
 * holds whole encoded-words only. */
void zel_Rfc2047SubjectConvert(char* buffer, size_t capacity);

/* Converts a text from the ANSI code page (UTF-8, CP932 or any other) to
 * ISO-2022-JP: ASCII and JIS X 0208 (with the NEC additions of CP932);
 * half-width katakana become their full-width forms, characters that
 * ISO-2022-JP cannot hold become '?'. When the result would not fit it is
 * cut at a character boundary of the text; it always ends in ASCII. */
void zel_ConvertSJIStoJIS(char* buffer, size_t capacity);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZELSHARE_ZELSHARE_H */
