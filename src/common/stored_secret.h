// Stored secrets: passwords and communities that other server components
// keep in encrypted form. A prefix names the scheme ("!CRYPT!",
// "!CRYPTEX!", "!CRYPTEX3!", "!CRYPTCSTEX!", "!CRYPTNG!", "!CRYPTNGS!");
// a text without one is the hexadecimal of a machine data-protection blob.
// This library only decrypts; `zelctl secret encrypt` writes them.
//
// Key material: the key settings file (common/key_settings.h), the machine
// key (platform/data_protection.h), the per-server keys in the registry
// (common/key_helper.h) and the install-time key (common/secret_key_table.h,
// which must have been loaded). Thread-safe: no shared mutable state.
// Nothing here puts a secret, a key or a plain text into a trace.
#pragma once

// Decrypts the NUL-terminated text in `text` in place; the result is never
// longer than the stored text, so the caller's buffer always holds it.
// Returns -1 for a null or empty text, and for an unprefixed text that
// cannot be unprotected (the text is then emptied); 1 otherwise, including
// a prefixed text whose decryption failed, which then stays as it was
// (a "!CRYPTNG!"/"!CRYPTNGS!" text whose AES step failed keeps its
// hexadecimal without prefix and count). One pass decrypts what
// `zelctl secret encrypt` writes.
int DecryptStoredSecret(char* text);

// True when `text` starts with one of the six prefixes, letter case
// ignored; false for a null pointer or any other text.
bool IsStoredSecretEncrypted(const char* text);
