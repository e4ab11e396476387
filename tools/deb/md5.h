// MD5 (RFC 1321) for a package's md5sums file, with which dpkg --verify and debsums check the
// installed files. A checksum of damage, not a security measure.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace lvrpack {

class CMd5 {
public:
    CMd5();
    void Update(const void* data, size_t n);
    /// The digest of everything given, as 32 lower-case hex digits; the object is spent.
    std::string HexDigest();

private:
    void Block(const unsigned char* block);

    uint32_t state_[4];
    uint64_t length_ = 0;  // bytes given
    unsigned char buffer_[64];
    size_t buffered_ = 0;
};

/// The MD5 digest of the file at path, as 32 hex digits; throws CPackError when it cannot be read.
std::string FileMd5(const std::string& path);

}  // namespace lvrpack
