// A problem of each student's own: the seed of every random option drawn from the
// student's ID and a secret the teacher keeps, by HMAC-SHA-256 (RFC 2104, FIPS 180-4), so
// that each ID gives other numbers, one ID the same on every machine, and nobody without
// the secret can make another's key. The seed is the first 8 bytes of
// HMAC-SHA-256(secret, "os-experiments/" PROGRAM "/" ID), read big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using sha256_digest = std::array<uint8_t, 32>;

inline sha256_digest sha256(std::string_view message) {
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The message, a 1 bit, zeros, and its length in bits: whole blocks of 64 bytes.
    std::string padded(message);
    padded += (char)0x80;
    while (padded.size() % 64 != 56) padded += '\0';
    const uint64_t bits = (uint64_t)message.size() * 8;
    for (int shift = 56; shift >= 0; shift -= 8) padded += (char)(bits >> shift);
    auto rotate = [](uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (size_t block = 0; block < padded.size(); block += 64) {
        uint32_t w[64];
        for (int t = 0; t < 16; t++) {
            const unsigned char *b = (const unsigned char *)padded.data() + block + 4 * t;
            w[t] = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
        }
        for (int t = 16; t < 64; t++) {
            uint32_t s0 = rotate(w[t - 15], 7) ^ rotate(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = rotate(w[t - 2], 17) ^ rotate(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], x = h[7];
        for (int t = 0; t < 64; t++) {
            uint32_t t1 = x + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) +
                          ((e & f) ^ (~e & g)) + k[t] + w[t];
            uint32_t t2 =
                (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            x = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += x;
    }
    sha256_digest digest;
    for (int i = 0; i < 32; i++) digest[i] = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

inline sha256_digest hmac_sha256(std::string_view key, std::string_view message) {
    std::string block(64, '\0');
    if (key.size() > 64) {
        sha256_digest hashed = sha256(key);
        memcpy(block.data(), hashed.data(), hashed.size());
    } else {
        memcpy(block.data(), key.data(), key.size());
    }
    std::string inner = block, outer = block;
    for (size_t i = 0; i < 64; i++) inner[i] ^= 0x36, outer[i] ^= 0x5c;
    sha256_digest inner_hash = sha256(inner.append(message));
    return sha256(outer.append((const char *)inner_hash.data(), inner_hash.size()));
}

// The seed of `program`'s random options for the student `id`, under the class's `secret`.
inline uint64_t student_seed(std::string_view secret, std::string_view program,
                             std::string_view id) {
    std::string message = "os-experiments/";
    message.append(program).append("/").append(id);
    sha256_digest mac = hmac_sha256(secret, message);
    uint64_t seed = 0;
    for (int i = 0; i < 8; i++) seed = seed << 8 | mac[i];
    return seed;
}
