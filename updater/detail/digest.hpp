/*
 * Two hash objects that take their input in pieces, so a file need not be in memory whole. State
 * keeps the library types out of this header.
 */
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Streaming SHA-256 (OpenSSL) and BLAKE2b-512 (libsodium).
namespace updater::detail {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    // Deleting the copy also leaves the class without a move.
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    /// Lower-case hexadecimal digest; ends the hash.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Blake2b512 {
public:
    Blake2b512();
    ~Blake2b512();
    Blake2b512(const Blake2b512&) = delete;
    Blake2b512& operator=(const Blake2b512&) = delete;
    void update(std::string_view bytes);
    std::array<std::uint8_t, 64> digest();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace updater::detail
