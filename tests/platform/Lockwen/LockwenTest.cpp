// The crypto stand-in: a real authenticated round trip, and refusal of any
// changed byte, a wrong key and malformed calls.
#include "Lockwen.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The zero byte in the middle matters: a key read as a C string would end after 11 of its 14
// bytes. The wrong-key test changes the last byte, beyond that zero, and so would notice.
const Bytes kKey = {'s', 'e', 's', 's', 'i', 'o', 'n', '-', 'k', 'e', 'y', 0x00, 0xFF, 0x10};
constexpr int kMax = 512;

struct Answer {
    int result;
    Bytes output;
};

// Runs one call and copies the result out, so tests need not free anything. It also checks the
// rule for all outcomes: success gives a block and its length, a refusal gives null and 0.
Answer Crypt(const Bytes& data, const Bytes& key, int mode, int cipher = LOCKWEN_CIPHER_AES_GCM, int max = kMax)
{
    // Neither start value is a valid answer, so the checks below fail if the call returns without
    // setting both outputs, even when it refuses.
    unsigned char* output = reinterpret_cast<unsigned char*>(1);
    int length = -1;
    int result = CryptoDataEx(data.data(), static_cast<int>(data.size()), key.data(), static_cast<int>(key.size()),
                              mode, &output, &length, cipher, max);
    Answer answer{result, {}};
    if (output && length > 0)
        answer.output.assign(output, output + length);
    EXPECT_EQ(result == LOCKWEN_OK, output != nullptr) << "a block exactly when the call succeeded";
    EXPECT_EQ(result == LOCKWEN_OK ? static_cast<int>(answer.output.size()) : 0, length);
    Free(output);
    return answer;
}

// Repeatable bytes in which neighbours differ: 3, 10, 17 and so on, wrapping after 255 at index 36
// to 6 at index 37.
Bytes Payload(size_t size)
{
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = static_cast<unsigned char>(i * 7 + 3);
    return payload;
}

TEST(Lockwen, RoundTripGivesThePayloadBackFromAnUnreadableBlock)
{
    const Bytes payload = Payload(227);
    Answer sealed = Crypt(payload, kKey, LOCKWEN_ENCRYPT);
    ASSERT_EQ(LOCKWEN_OK, sealed.result);
    // A sealed block is the nonce, then the encrypted payload at its own length, then the tag. The
    // body compared below is what remains without the two ends.
    ASSERT_EQ(payload.size() + kLockwenNonceBytes + kLockwenTagBytes, sealed.output.size());
    Bytes body(sealed.output.begin() + kLockwenNonceBytes, sealed.output.end() - kLockwenTagBytes);
    EXPECT_NE(payload, body) << "the payload is not carried in clear";

    Answer opened = Crypt(sealed.output, kKey, LOCKWEN_DECRYPT);
    ASSERT_EQ(LOCKWEN_OK, opened.result);
    EXPECT_EQ(payload, opened.output);
}

TEST(Lockwen, EachBlockHasAFreshNonce)
{
    const Bytes payload = Payload(40);
    Answer first = Crypt(payload, kKey, LOCKWEN_ENCRYPT);
    Answer second = Crypt(payload, kKey, LOCKWEN_ENCRYPT);
    // The nonces are compared on their own, because whole blocks that differ would not show which
    // part had changed.
    EXPECT_NE(Bytes(first.output.begin(), first.output.begin() + kLockwenNonceBytes),
              Bytes(second.output.begin(), second.output.begin() + kLockwenNonceBytes));
    EXPECT_NE(first.output, second.output);
}

TEST(Lockwen, AnyChangedByteIsRefused)
{
    Answer sealed = Crypt(Payload(30), kKey, LOCKWEN_ENCRYPT);
    ASSERT_EQ(LOCKWEN_OK, sealed.result);
    // Flips one bit at each position in turn, which covers the nonce, the encrypted bytes and the
    // tag.
    for (size_t i = 0; i < sealed.output.size(); ++i) {
        Bytes changed = sealed.output;
        changed[i] ^= 0x01;
        Answer opened = Crypt(changed, kKey, LOCKWEN_DECRYPT);
        EXPECT_EQ(LOCKWEN_NOT_AUTHENTIC, opened.result) << "byte " << i;
        EXPECT_TRUE(opened.output.empty()) << "byte " << i;
    }
}

TEST(Lockwen, WrongKeyOrCutBlockIsRefused)
{
    Answer sealed = Crypt(Payload(30), kKey, LOCKWEN_ENCRYPT);
    Bytes otherKey = kKey;
    otherKey.back() ^= 0x80;
    EXPECT_EQ(LOCKWEN_NOT_AUTHENTIC, Crypt(sealed.output, otherKey, LOCKWEN_DECRYPT).result);
    // One byte short still leaves room for nonce and tag, so this block gets as far as
    // authentication and fails there. The stub below is too short to hold both and is refused as
    // malformed.
    Bytes cut(sealed.output.begin(), sealed.output.end() - 1);
    EXPECT_EQ(LOCKWEN_NOT_AUTHENTIC, Crypt(cut, kKey, LOCKWEN_DECRYPT).result);
    Bytes stub(sealed.output.begin(), sealed.output.begin() + kLockwenNonceBytes + kLockwenTagBytes - 1);
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT, Crypt(stub, kKey, LOCKWEN_DECRYPT).result);
}

TEST(Lockwen, PlaintextUpToTheLimitIsTaken)
{
    EXPECT_EQ(LOCKWEN_OK, Crypt(Payload(kMax), kKey, LOCKWEN_ENCRYPT).result);
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT, Crypt(Payload(kMax + 1), kKey, LOCKWEN_ENCRYPT).result);
    // The limit counts plaintext, not the block: sealing 512 bytes gives a block longer than 512,
    // which still opens with a limit of 512 and is refused with 511.
    Answer sealed = Crypt(Payload(kMax), kKey, LOCKWEN_ENCRYPT);
    EXPECT_EQ(LOCKWEN_OK, Crypt(sealed.output, kKey, LOCKWEN_DECRYPT, LOCKWEN_CIPHER_AES_GCM, kMax).result);
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT, Crypt(sealed.output, kKey, LOCKWEN_DECRYPT, LOCKWEN_CIPHER_AES_GCM, kMax - 1).result);
}

TEST(Lockwen, MalformedCallsAreRefused)
{
    const Bytes payload = Payload(20);
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT, Crypt(payload, kKey, 2).result) << "unknown mode";
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT, Crypt(payload, kKey, LOCKWEN_ENCRYPT, 2).result) << "unknown cipher";
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT, Crypt(payload, Bytes{}, LOCKWEN_ENCRYPT).result) << "no key";
    // These calls bypass Crypt, which passes a matching size and a length pointer and so cannot
    // produce a negative size, a missing length pointer or null data.
    unsigned char* output = nullptr;
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT,
              CryptoDataEx(payload.data(), -1, kKey.data(), 4, LOCKWEN_ENCRYPT, &output, nullptr, 1, kMax));
    // Starts at 5 so that the 0 expected below must have been written by the refused call.
    int length = 5;
    EXPECT_EQ(LOCKWEN_BAD_ARGUMENT,
              CryptoDataEx(nullptr, 4, kKey.data(), 4, LOCKWEN_ENCRYPT, &output, &length, 1, kMax));
    EXPECT_EQ(nullptr, output);
    EXPECT_EQ(0, length);
    Free(nullptr);
}

} // namespace
