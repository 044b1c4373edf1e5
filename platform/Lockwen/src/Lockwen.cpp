// Crypto stand-in over Windows CNG. Each call opens its own algorithm and key
// handles, so calls from any thread need no lock.
#include "Lockwen.h"

#include <windows.h>
#include <bcrypt.h>
#include <cstdlib>
#include <cstring>

namespace {

// Encrypts and decrypts single blocks. CryptoDataEx checks the arguments, works out the sizes and
// allocates the result; Encrypt or Decrypt finds the places of nonce, ciphertext and tag; both end
// in RunGcm, which derives the key and makes one pass. Nothing is kept between calls, so the key
// is hashed anew each time. The caller receives a block only on success; after a failed pass it is
// wiped and freed here.
constexpr int kKeyBytes = 32;

// Owns one algorithm handle for the length of a scope. Ask Ok before using Handle; after a failed
// open nothing is closed.
class CAlgorithm
{
public:
    explicit CAlgorithm(const wchar_t* name) { m_ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_handle, name, nullptr, 0)); }
    ~CAlgorithm()
    {
        if (m_ok)
            BCryptCloseAlgorithmProvider(m_handle, 0);
    }
    // A copy would close the same handle a second time.
    CAlgorithm(const CAlgorithm&) = delete;
    CAlgorithm& operator=(const CAlgorithm&) = delete;
    bool Ok() const { return m_ok; }
    BCRYPT_ALG_HANDLE Handle() const { return m_handle; }

private:
    BCRYPT_ALG_HANDLE m_handle = nullptr;
    bool m_ok = false;
};

// The AES key is the SHA-256 digest of the session key, whatever its length.
bool DeriveKey(const unsigned char* key, int keyLength, unsigned char (&derived)[kKeyBytes])
{
    CAlgorithm sha(BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!sha.Ok() || !BCRYPT_SUCCESS(BCryptCreateHash(sha.Handle(), &hash, nullptr, 0, nullptr, 0, 0)))
        return false;
    bool ok = BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(key), static_cast<ULONG>(keyLength), 0)) &&
              BCRYPT_SUCCESS(BCryptFinishHash(hash, derived, kKeyBytes, 0));
    // Reached whether hashing worked or not, and before sha closes the provider the hash came
    // from.
    BCryptDestroyHash(hash);
    return ok;
}

// One GCM pass: encrypt plain into cipher + tag, or decrypt cipher and check the tag.
int RunGcm(bool encrypt, const unsigned char* key, int keyLength, unsigned char* nonce, const unsigned char* in,
           int length, unsigned char* out, unsigned char* tag)
{
    unsigned char derived[kKeyBytes];
    if (!DeriveKey(key, keyLength, derived))
        return LOCKWEN_CRYPTO_FAILED;
    CAlgorithm aes(BCRYPT_AES_ALGORITHM);
    if (!aes.Ok() || !BCRYPT_SUCCESS(BCryptSetProperty(aes.Handle(), BCRYPT_CHAINING_MODE,
                                                       reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                                       sizeof(BCRYPT_CHAIN_MODE_GCM), 0)))
        return LOCKWEN_CRYPTO_FAILED;
    BCRYPT_KEY_HANDLE handle = nullptr;
    NTSTATUS status = BCryptGenerateSymmetricKey(aes.Handle(), &handle, nullptr, 0, derived, kKeyBytes, 0);
    // The key object holds its own copy by now, so the digest is wiped from the stack whether or
    // not the key was made.
    SecureZeroMemory(derived, sizeof derived);
    if (!BCRYPT_SUCCESS(status))
        return LOCKWEN_CRYPTO_FAILED;
    BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
    BCRYPT_INIT_AUTH_MODE_INFO(info);
    info.pbNonce = nonce;
    info.cbNonce = kLockwenNonceBytes;
    // Encryption writes the tag through this pointer, decryption reads the expected tag from it.
    info.pbTag = tag;
    info.cbTag = kLockwenTagBytes;
    ULONG written = 0;
    PUCHAR input = const_cast<PUCHAR>(in);
    // GCM adds no padding, so the output is as long as the input and length serves for both
    // buffers.
    status = encrypt ? BCryptEncrypt(handle, input, length, &info, nullptr, 0, out, length, &written, 0)
                     : BCryptDecrypt(handle, input, length, &info, nullptr, 0, out, length, &written, 0);
    BCryptDestroyKey(handle);
    if (status == static_cast<NTSTATUS>(0xC000A002L)) // STATUS_AUTH_TAG_MISMATCH
        return LOCKWEN_NOT_AUTHENTIC;
    return BCRYPT_SUCCESS(status) && written == static_cast<ULONG>(length) ? LOCKWEN_OK : LOCKWEN_CRYPTO_FAILED;
}

int Encrypt(const unsigned char* data, int length, const unsigned char* key, int keyLength, unsigned char* block)
{
    // The nonce is drawn straight into the head of the block. It must differ for each call, as GCM
    // loses its protection when a nonce repeats under one key.
    unsigned char* nonce = block;
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, nonce, kLockwenNonceBytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return LOCKWEN_CRYPTO_FAILED;
    // For 100 bytes of data the nonce takes offsets 0 to 11, the ciphertext 12 to 111 and the tag
    // 112 to 127.
    return RunGcm(true, key, keyLength, nonce, data, length, block + kLockwenNonceBytes,
                  block + kLockwenNonceBytes + length);
}

int Decrypt(const unsigned char* block, int plainLength, const unsigned char* key, int keyLength,
            unsigned char* plain)
{
    unsigned char nonce[kLockwenNonceBytes];
    unsigned char tag[kLockwenTagBytes];
    // Nonce and tag are copied out because CNG takes them through non-const pointers, while the
    // block is const.
    std::memcpy(nonce, block, sizeof nonce);
    std::memcpy(tag, block + kLockwenNonceBytes + plainLength, sizeof tag);
    return RunGcm(false, key, keyLength, nonce, block + kLockwenNonceBytes, plainLength, plain, tag);
}

} // namespace

int __cdecl CryptoDataEx(const unsigned char* data, int length, const unsigned char* key, int keyLength, int mode,
                         unsigned char** output, int* outputLength, int cipher, int maxLength)
{
    if (!output || !outputLength)
        return LOCKWEN_BAD_ARGUMENT;
    *output = nullptr;
    *outputLength = 0;
    constexpr int kOverhead = kLockwenNonceBytes + kLockwenTagBytes;
    bool encrypt = mode == LOCKWEN_ENCRYPT;
    // A block of 128 bytes holds 100 of plaintext; one of 20 gives -8 and is refused below.
    int plainLength = encrypt ? length : length - kOverhead;
    if ((mode != LOCKWEN_ENCRYPT && mode != LOCKWEN_DECRYPT) || cipher != LOCKWEN_CIPHER_AES_GCM || !key ||
        keyLength <= 0 || (!data && length > 0) || plainLength < 0 || plainLength > maxLength)
        return LOCKWEN_BAD_ARGUMENT;
    int size = encrypt ? length + kOverhead : plainLength;
    // One spare byte, so an empty plaintext still gets a block of its own.
    auto* block = static_cast<unsigned char*>(std::malloc(size + 1));
    if (!block)
        return LOCKWEN_NO_MEMORY;
    int result = encrypt ? Encrypt(data, length, key, keyLength, block)
                         : Decrypt(data, plainLength, key, keyLength, block);
    if (result != LOCKWEN_OK) {
        // A failed decryption may have left unverified plaintext here, so the block is wiped
        // before it goes back to the heap.
        SecureZeroMemory(block, size + 1);
        std::free(block);
        return result;
    }
    *output = block;
    *outputLength = size;
    return LOCKWEN_OK;
}

// Blocks come from this module's malloc and must go back to the same heap, so callers use this
// instead of their own free.
void __cdecl Free(void* block)
{
    std::free(block);
}
