// MD5, SHA-1 and base64 against the published test vectors, plus the
// incremental feeding and lenient decoding the callers rely on.
#include "base/Base64.h"
#include "base/MD5.h"
#include "base/SHA1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds the text in pieces of step bytes, where 0 means all at once. Empty text gets a step of 1,
// since a step of 0 would never advance; its loop does not run at all, so the digest is that of no
// input.
std::string Md5Hex(const std::string& text, size_t step = 0) {
    MD5Context ctx;
    if (step == 0) step = text.size() ? text.size() : 1;
    // The last piece may be shorter: 26 letters by 7 go in as 7, 7, 7 and 5.
    for (size_t i = 0; i < text.size(); i += step) MD5_Update(&ctx, text.data() + i, std::min(step, text.size() - i));
    MD5_Final(&ctx);
    // 16 digest bytes make 32 hex digits, plus the terminator.
    char hex[33];
    MD5_ToHex(&ctx, hex);
    return hex;
}

// Works like Md5Hex, but SHA1_Result can report failure, so success is checked before the digest
// is turned into text.
std::string Sha1Hex(const std::string& text, size_t step = 0) {
    SHA1Context ctx;
    if (step == 0) step = text.size() ? text.size() : 1;
    for (size_t i = 0; i < text.size(); i += step) SHA1_Input(&ctx, text.data() + i, std::min(step, text.size() - i));
    EXPECT_TRUE(SHA1_Result(&ctx));
    // 20 digest bytes make 40 hex digits, plus the terminator.
    char hex[41];
    SHA1_ToHex(&ctx, hex);
    return hex;
}

struct DigestCase {
    std::string input;
    const char* md5;
};

// RFC 1321, appendix A.5.
const DigestCase kMd5Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(MD5, Rfc1321SuiteWholeAndInPieces) {
    for (const auto& c : kMd5Suite) {
        EXPECT_EQ(Md5Hex(c.input), c.md5) << '"' << c.input << '"';
        // Odd piece sizes cross the 64-byte block boundary at every offset.
        EXPECT_EQ(Md5Hex(c.input, 1), c.md5) << '"' << c.input << "\" by 1";
        // 7 does not divide 64, so in the 80-byte text the tenth piece covers bytes 63 to 69 and
        // has to be split between two blocks.
        EXPECT_EQ(Md5Hex(c.input, 7), c.md5) << '"' << c.input << "\" by 7";
    }
}

TEST(MD5, PaddingBoundaryLengths) {
    // 55, 56 and 64 bytes take the one- and two-block padding paths.
    EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    // Padding needs at least 9 bytes, one marker and eight for the length. 55 + 9 fills one block
    // exactly, 56 + 9 spills into a second, and 64 bytes leave a final block that holds padding
    // alone.
    EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

struct ShaCase {
    std::string input;
    const char* sha1;
};

TEST(SHA1, Fips180Vectors) {
    // The 56-character text is the shortest length whose padding no longer fits into the same
    // block.
    const ShaCase cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sha1Hex(c.input), c.sha1) << '"' << c.input << '"';
        EXPECT_EQ(Sha1Hex(c.input, 3), c.sha1) << '"' << c.input << "\" by 3";
    }
}

TEST(SHA1, OneMillionA) {
    const std::string million(1000000, 'a');
    EXPECT_EQ(Sha1Hex(million), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // A piece of 1000 bytes is 15 blocks and 40 bytes, so the next call begins with a partly
    // filled block. The whole text is exactly 15625 blocks.
    EXPECT_EQ(Sha1Hex(million, 1000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(SHA1, ProcessorInstructionsGiveThePortableDigest) {
    std::string data(100000, '\0');
    uint32_t x = 12345;
    // A small generator with a fixed start fills the data. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    for (char& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    // Each call uses a fresh context, because one that has given its result accepts no more input.
    auto digest = [&](size_t length) {
        SHA1Context ctx;
        SHA1_Input(&ctx, data.data(), length);
        SHA1_Result(&ctx);
        char hex[41];
        SHA1_ToHex(&ctx, hex);
        return std::string(hex);
    };
    // The lengths cover no data, one block with its padding, an exact block, one byte more, and
    // long runs of blocks with a remainder.
    for (size_t length : {0, 55, 64, 65, 1000, 100000}) {
        SHA1_SetHardware(false);
        const std::string portable = digest(length);
        // Each pass ends with the hardware setting turned on, so the next one has to turn it off
        // again before it computes the portable digest.
        SHA1_SetHardware(true);
        EXPECT_EQ(digest(length), portable) << length;
    }
}

TEST(SHA1, InputAfterResultCorruptsAndResultIsStable) {
    SHA1Context ctx;
    SHA1_Input(&ctx, "abc", 3);
    SHA1_Input(&ctx, "x", 0);  // length 0 does nothing
    ASSERT_TRUE(SHA1_Result(&ctx));
    ASSERT_TRUE(SHA1_Result(&ctx));  // a second call keeps the digest
    char hex[41];
    SHA1_ToHex(&ctx, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Input after the result marks the context as corrupted, and from then on SHA1_Result answers
    // false instead of giving a digest.
    SHA1_Input(&ctx, "d", 1);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1_Result(&ctx));
}

TEST(SHA1, LengthOverflowCorrupts) {
    SHA1Context ctx;
    // The bit count is set by hand, since feeding that much data is out of reach. The two halves
    // together stand at 2^64 - 8, and the 8 bits of one byte would wrap them to 0.
    ctx.lengthHigh = 0xFFFFFFFFu;
    ctx.lengthLow = 0xFFFFFFF8u;  // one more byte passes 2^64 bits
    SHA1_Input(&ctx, "a", 1);
    EXPECT_FALSE(SHA1_Result(&ctx));
}

std::string Encode(const std::string& in) {
    // The size includes the terminator: "fo" becomes "Zm8=" and needs 5 bytes. The buffer is
    // filled with '#', so strlen + 1 equals the size only if the terminator stands in the very
    // last byte.
    std::vector<char> out(Base64_EncodedSize(in.size()), '#');
    Base64_Encode(in.data(), in.size(), out.data());
    EXPECT_EQ(strlen(out.data()) + 1, out.size()) << "exact size for \"" << in << '"';
    return out.data();
}

std::string Decode(const char* text, int64_t capacity = 64) {
    // Filled with a nonzero byte, so the result reads as a string only because the decoder itself
    // writes the terminator. Decoded data that contains a zero byte would appear cut off there.
    std::vector<uint8_t> out(static_cast<size_t>(capacity) + 1, 0xEE);
    Base64_Decode(text, capacity, out.data(), true);
    return reinterpret_cast<const char*>(out.data());
}

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(Encode(plain), coded);
        EXPECT_EQ(Decode(coded), plain) << coded;
    }
}

TEST(Base64, AllByteValuesRoundTrip) {
    std::string all;
    // Counts down from 255 to 0, so the input holds zero bytes and bytes above 127, which a signed
    // char could spoil.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(255 - i);
    const std::string text = Encode(all);
    EXPECT_EQ(text.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    std::vector<uint8_t> out(all.size() + 1);
    EXPECT_EQ(Base64_DecodeN(text.data(), text.size(), static_cast<int64_t>(out.size()), out.data(), false),
              static_cast<int64_t>(all.size()));
    // The data contains a zero byte, so it is compared by length and not as a string.
    EXPECT_EQ(memcmp(out.data(), all.data(), all.size()), 0);
}

TEST(Base64, LenientDecodingStopsAtForeignCharacters) {
    // Each character carries 6 bits. Two left over give 12 bits and so one whole byte, three give
    // two bytes, and a single one is too little for any.
    const std::pair<const char*, const char*> cases[] = {
        {"YWJj", "abc"}, {"YWI=", "ab"}, {"YW*j", "a"},     // "YW" left: one byte
        {"YWJjZ", "abc"},                                   // a single leftover gives nothing
        {"YWJjZA", "abcd"}, {"YWJj ZGVm", "abc"},           // a space ends the text
        {"=YWJj", ""},     {"YWJj\nZGVm", "abc"},
    };
    for (const auto& [coded, plain] : cases) EXPECT_EQ(Decode(coded), plain) << coded;
}

TEST(Base64, CapacityBoundsOutputAndTerminatorAlwaysFits) {
    // The capacity includes the terminator: 3 leaves room for "ab", 1 only for the terminator, and
    // all six characters need 7.
    struct {
        int64_t capacity;
        const char* expect;
    } cases[] = {{3, "ab"}, {1, ""}, {6, "abcde"}, {7, "abcdef"}};
    for (const auto& c : cases) {
        uint8_t out[10];
        memset(out, 0xEE, sizeof out);
        Base64_Decode("YWJjZGVm", c.capacity, out, true);  // decodes to "abcdef"
        EXPECT_STREQ(reinterpret_cast<char*>(out), c.expect) << c.capacity;
        EXPECT_EQ(out[c.capacity], 0xEE) << "wrote past capacity " << c.capacity;
    }
    uint8_t untouched = 0xEE;
    // With capacity 0 there is no room even for the terminator, so nothing may be written.
    Base64_Decode("YWJj", 0, &untouched, true);
    EXPECT_EQ(untouched, 0xEE);
}

TEST(Base64, BoundedInputIgnoresBytesPastTheLength) {
    // Starts zeroed, so a decoder that read past the fourth character would show up as a 'd' in
    // out[3].
    uint8_t out[8] = {};
    // Only "YWJj" may be read; the rest is not part of the input.
    EXPECT_EQ(Base64_DecodeN("YWJjZGVm", 4, sizeof out, out, false), 3);
    EXPECT_EQ(memcmp(out, "abc", 3), 0);
    EXPECT_EQ(out[3], 0);
}

}  // namespace
