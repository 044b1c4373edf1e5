// End-to-end crypto of the voice payload, loaded by name ("CryptoDataEx",
// "Free"). Cipher 1 is AES-256-GCM under the SHA-256 digest of the session
// key, with a fresh random 96-bit nonce per call; an encrypted block is
// nonce | ciphertext | tag (28 bytes longer than its plaintext). Decryption
// refuses a block of which any byte was changed.
#pragma once

#if defined(LOCKWEN_BUILD)
#define LOCKWEN_API __declspec(dllexport)
#else
#define LOCKWEN_API __declspec(dllimport)
#endif

enum : int {
    LOCKWEN_DECRYPT = 0,
    LOCKWEN_ENCRYPT = 1,
};

enum : int {
    LOCKWEN_CIPHER_AES_GCM = 1,
};

// Results of CryptoDataEx.
enum : int {
    LOCKWEN_OK = 0,
    LOCKWEN_BAD_ARGUMENT = 1,     // null pointers, negative or too long input, unknown mode or cipher
    LOCKWEN_NOT_AUTHENTIC = 2,    // a changed block, or the wrong key
    LOCKWEN_CRYPTO_FAILED = 3,    // the system's crypto provider refused
    LOCKWEN_NO_MEMORY = 4,
};

constexpr int kLockwenNonceBytes = 12;
constexpr int kLockwenTagBytes = 16;

extern "C" {
// Encrypts (mode 1) or decrypts (mode 0) length bytes with the key. The
// plaintext may hold at most maxLength bytes. On success *output is a block
// for Free and *outputLength its size; on failure they are null and 0.
LOCKWEN_API int __cdecl CryptoDataEx(const unsigned char* data, int length, const unsigned char* key, int keyLength,
                                     int mode, unsigned char** output, int* outputLength, int cipher, int maxLength);
// Releases a block of CryptoDataEx; null is ignored.
LOCKWEN_API void __cdecl Free(void* block);
}
